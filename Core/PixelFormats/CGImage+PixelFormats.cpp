#include "Core/ColorProfiles/ColorSyncProfile.h"
#include "Core/Image/CGImage.h"
#include "Core/Image/PixelLayout.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
namespace {

CGImage::Format argbFormat(CGColorSpaceRef space) {
    return {8, static_cast<std::uint32_t>(CGImageAlphaInfo::first), std::move(space)};
}

CGImageRef convert(const CGImageRef& from, const CGImage::Format& target) {
    if (!from)
        return nullptr;
    auto pixels = PixelLayout::conform(pixelsOf(*from), from->format(), target);
    if (!pixels)
        return nullptr;
    return imageWithPixels(*pixels, target);
}

std::vector<std::uint8_t> drawnBytes(const CGImage& image, const CGImage::Format& target) {
    std::vector<std::uint8_t> zeros(image.width() * image.height() * PixelLayout::storedComponents(target),
                                    0);
    if (!target.colorSpace)
        return zeros;
    auto pixels = PixelLayout::conform(pixelsOf(image), image.format(), target);
    if (!pixels)
        return zeros;
    auto bytes = PixelLayout::toBytes(*pixels, target);
    return bytes.size() == zeros.size() ? bytes : zeros;
}

} // namespace

CGImageRef CGImage::fastARGBImage(const CGImageRef& from) {
    if (!from)
        return nullptr;
    return convert(from, argbFormat(CGColorSpace::named(CGColorSpace::deviceRGB)));
}

CGImageRef CGImage::fastARGBImage(const CGImageRef& from, const CGColorSpaceRef& /*colorspace*/) {
    if (!from)
        return nullptr;
    // The destination is always the module's ProPhoto profile; the argument does not change it.
    auto profile = profileInModule("ProPhoto");
    auto space = profile ? CGColorSpace::withICCData(profile->iccData()) : nullptr;
    if (!space || space->model() != CGColorSpace::Model::rgb) {
        coreLogger()->logMessage(Platform::LogLevel::error, "Unable to initialize cgImage or colorSpace.");
        return nullptr;
    }
    auto image = convert(from, argbFormat(space));
    if (!image) {
        std::string text = "Failed to convert an image to ARGB because of error: conversion failed";
        std::printf("%s\n", text.c_str());
        coreLogger()->logMessage(Platform::LogLevel::error, text);
    }
    return image;
}

std::vector<std::uint8_t> CGImage::RGBA8888toGrayscaleAsUInt() const {
    auto logger = coreLogger();
    if (bitsPerComponent() != 8 || PixelLayout::storedComponents(format_) != 4) {
        logger->logMessage(Platform::LogLevel::error, "Unable to create format.");
        throw ConversionError();
    }
    auto bytes = this->bytes();
    if (bytes.size() != width_ * height_ * 4) {
        logger->logMessage(Platform::LogLevel::error, "Unable to create source buffers.");
        throw ConversionError();
    }
    std::vector<std::uint8_t> gray(width_ * height_);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = bytes.data() + i * 4;
        gray[i] = std::uint8_t(std::min<unsigned>(255, (870u * p[0] + 2929u * p[1] + 295u * p[2]) / 4096u));
    }
    return gray;
}

std::vector<double> CGImage::RGBA8888toGrayscaleAsDouble() const {
    auto bytes = RGBA8888toGrayscaleAsUInt();
    return std::vector<double>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> CGImage::displayP3RGBABytes() const {
    return drawnBytes(*this, {8, static_cast<std::uint32_t>(CGImageAlphaInfo::premultipliedLast),
                              CGColorSpace::named(CGColorSpace::displayP3)});
}

// One value per RGBA pixel of `bytes`, from `perPixel(r, g, b)`.
template <class PerPixel>
static std::vector<double> valuesPerRGBAPixel(const std::vector<std::uint8_t>& bytes, PerPixel perPixel) {
    std::vector<double> values;
    if (bytes.size() < 4)
        return values;
    values.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        values.push_back(perPixel(bytes[i], bytes[i + 1], bytes[i + 2]));
    return values;
}

std::vector<double> CGImage::luminanceValues() const {
    return valuesPerRGBAPixel(displayP3RGBABytes(), [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return 0.7152 * g + (0.2126 * r + 0.0722 * b);
    });
}

std::vector<double> CGImage::averageRGBValues() const {
    return valuesPerRGBAPixel(displayP3RGBABytes(), [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return (double(r) + double(b) + double(g)) / 3.0;
    });
}

std::vector<std::uint8_t> CGImage::grayscaleBytes() const {
    return drawnBytes(*this, {8, static_cast<std::uint32_t>(CGImageAlphaInfo::none),
                              CGColorSpace::named(CGColorSpace::deviceGray)});
}

std::optional<CGImage::BitmapBuffer> CGImage::argbBitmapContext() const {
    Format f{8, static_cast<std::uint32_t>(CGImageAlphaInfo::premultipliedFirst),
             CGColorSpace::named(CGColorSpace::deviceRGB)};
    auto pixels = PixelLayout::conform(pixelsOf(*this), format_, f);
    if (!pixels)
        return std::nullopt;
    auto bytes = PixelLayout::toBytes(*pixels, f);
    if (bytes.size() != width_ * height_ * 4)
        return std::nullopt;
    return BitmapBuffer{width_, height_, width_ * 4, f.bitmapInfo, std::move(bytes)};
}

std::optional<CGImage::PixelBuffer> CGImage::pixelBuffer(std::uint32_t pixelFormat) const {
    auto stored = bytes();
    if (stored.empty())
        return std::nullopt;
    return PixelBuffer{width_, height_, bytesPerRow(), pixelFormat, std::move(stored)};
}

std::optional<std::array<std::vector<std::uint32_t>, 4>> CGImage::histogram() const {
    Format f{8, static_cast<std::uint32_t>(CGImageAlphaInfo::noneSkipLast),
             CGColorSpace::named(CGColorSpace::deviceRGB)};
    auto pixels = PixelLayout::conform(pixelsOf(*this), format_, f);
    if (!pixels)
        return std::nullopt;
    auto bytes = PixelLayout::toBytes(*pixels, f);
    std::array<std::vector<std::uint32_t>, 4> bins;
    for (auto& b : bins)
        b.assign(256, 0);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            ++bins[c][bytes[i + c]];
    return bins;
}

} // namespace Core
