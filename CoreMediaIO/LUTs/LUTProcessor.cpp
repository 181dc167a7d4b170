#include "CoreMediaIO/LUTs/LUTProcessor.h"

#include <algorithm>
#include <cmath>

#include "CoreMediaIO/Utils/Extensions/CGImageConversion.h"

namespace CoreMediaIO {
namespace {

std::string describe(LUTProcessorError::Code code, const std::string& reason) {
    switch (code) {
    case LUTProcessorError::Code::MetalError:
        return "MetalError: " + reason;
    case LUTProcessorError::Code::MetalInitializationFailed:
        return "MetalInitializationFailed";
    case LUTProcessorError::Code::FailedToCreateTexture:
        return "FailedToCreateTexture";
    case LUTProcessorError::Code::FailedToProcessImage:
        return "FailedToProcessImage";
    case LUTProcessorError::Code::FailedToCreateImageDestination:
        return "FailedToCreateImageDestination";
    case LUTProcessorError::Code::FailedToCreateImage:
        return "FailedToCreateImage";
    case LUTProcessorError::Code::invalidSource:
        return "invalidSource";
    case LUTProcessorError::Code::invalidImageExtend:
        return "invalidImageExtend";
    }
    return "";
}

// Trilinear look-up of an RGBA8 colour in an RGBA8 cube; indices stay inside it.
void lookUp(const Texture& cube, const std::uint8_t in[3], std::uint8_t out[3]) {
    const std::size_t n = cube.width;
    std::size_t i0[3], i1[3];
    float t[3];
    for (int k = 0; k < 3; ++k) {
        const float x = in[k] / 255.0f * float(n - 1);
        i0[k] = std::min<std::size_t>(static_cast<std::size_t>(x), n - 1);
        i1[k] = std::min<std::size_t>(i0[k] + 1, n - 1);
        t[k] = x - float(i0[k]);
    }
    for (int c = 0; c < 3; ++c) {
        auto v = [&](std::size_t r, std::size_t g, std::size_t b) { return float(cube.texel(r, g, b)[c]); };
        const float c00 = v(i0[0], i0[1], i0[2]) * (1 - t[0]) + v(i1[0], i0[1], i0[2]) * t[0];
        const float c10 = v(i0[0], i1[1], i0[2]) * (1 - t[0]) + v(i1[0], i1[1], i0[2]) * t[0];
        const float c01 = v(i0[0], i0[1], i1[2]) * (1 - t[0]) + v(i1[0], i0[1], i1[2]) * t[0];
        const float c11 = v(i0[0], i1[1], i1[2]) * (1 - t[0]) + v(i1[0], i1[1], i1[2]) * t[0];
        const float value = (c00 * (1 - t[1]) + c10 * t[1]) * (1 - t[2]) + (c01 * (1 - t[1]) + c11 * t[1]) * t[2];
        out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
}

} // namespace

LUTProcessorError::LUTProcessorError(Code code, std::string reason)
    : QuilloError(describe(code, reason)), code_(code), reason_(std::move(reason)) {}

LUTProcessor::LUTProcessor(const std::shared_ptr<LUTFile>& lut, Core::CGColorSpaceRef colorspace)
    : colorspace_(std::move(colorspace)) {
    auto cube = lut ? lut->cubeTexture() : std::nullopt;
    if (!cube)
        throw LUTProcessorError(LUTProcessorError::Code::FailedToCreateTexture);
    lutTexture_ = std::move(*cube);
    ciFilter_ = lut->ciFilter();
    if (!ciFilter_)
        throw LUTProcessorError(LUTProcessorError::Code::FailedToCreateTexture);
}

Core::CGImageRef LUTProcessor::applyLUT(const std::filesystem::path& toImageAt) const {
    std::error_code ec;
    if (!std::filesystem::exists(toImageAt, ec))
        throw LUTProcessorError(LUTProcessorError::Code::invalidSource);
    auto texture = loadTexture(toImageAt, false);
    return makeCGImage(render(texture));
}

Texture LUTProcessor::render(const Texture& source) const {
    Texture output;
    if (source.pixelFormat == TexturePixelFormat::r16Unorm || source.pixelFormat == TexturePixelFormat::rg16Unorm ||
        source.pixelFormat == TexturePixelFormat::r32Uint ||
        !Texture::make(output, TexturePixelFormat::bgra8Unorm, source.width, source.height))
        throw LUTProcessorError(LUTProcessorError::Code::MetalError, "Failed to create output texture");
    const bool sourceBGRA = source.pixelFormat == TexturePixelFormat::bgra8Unorm;
    for (std::size_t y = 0; y < source.height; ++y)
        for (std::size_t x = 0; x < source.width; ++x) {
            const std::uint8_t* p = source.texel(x, y);
            const std::uint8_t a = p[3];
            // The cube is indexed by straight colour; the texture holds premultiplied colour.
            std::uint8_t rgb[3] = {sourceBGRA ? p[2] : p[0], p[1], sourceBGRA ? p[0] : p[2]};
            if (a > 0 && a < 255)
                for (auto& c : rgb)
                    c = static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
            std::uint8_t looked[3];
            lookUp(lutTexture_, rgb, looked);
            if (a < 255)
                for (auto& c : looked)
                    c = static_cast<std::uint8_t>((c * a + 127) / 255);
            std::uint8_t* o = output.texel(x, y);
            o[0] = looked[2];
            o[1] = looked[1];
            o[2] = looked[0];
            o[3] = a;
        }
    return output;
}

Core::CGImageRef LUTProcessor::makeCGImage(const Texture& from) const {
    auto image = imageFromTexture(from, colorspace_);
    if (!image)
        throw LUTProcessorError(LUTProcessorError::Code::FailedToCreateImage);
    return image;
}

} // namespace CoreMediaIO
