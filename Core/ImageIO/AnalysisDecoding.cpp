#include "Core/ImageIO/AnalysisDecoding.h"

#include <atomic>
#include <cstdio>

#include "Core/ImageIO/ImageSource.h"

namespace Core {
namespace {

std::atomic<std::uint64_t> gPixelLimit{AnalysisDecoding::defaultPixelLimit};

std::string errorText(AnalysisDecodingError::Code code, std::uint64_t w, std::uint64_t h,
                      std::uint64_t limit) {
    if (code == AnalysisDecodingError::Code::unreadable)
        return "The image could not be decoded for analysis";
    char text[160];
    std::snprintf(text, sizeof text,
                  "The image has %llu \u00D7 %llu pixels (%.0f MP), more than the analysis limit of %.0f MP",
                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                  double(w) * double(h) / 1e6, double(limit) / 1e6);
    return text;
}

} // namespace

AnalysisDecodingError::AnalysisDecodingError(Code code, std::uint64_t width, std::uint64_t height,
                                             std::uint64_t limit)
    : QuilloError(errorText(code, width, height, limit)), code_(code) {}

namespace AnalysisDecoding {

std::uint64_t pixelLimit() {
    return gPixelLimit.load();
}

void setPixelLimit(std::uint64_t pixels) {
    gPixelLimit.store(pixels);
}

CGImageRef uprightImage(const ImageSource& source, double maxDimension) {
    // The image is opened lazily: its size is known before any pixel is decoded.
    auto image = source.image(0);
    if (!image)
        throw AnalysisDecodingError(AnalysisDecodingError::Code::unreadable);
    std::uint64_t w = image->width(), h = image->height(), limit = pixelLimit();
    if (w * h > limit)
        throw AnalysisDecodingError(AnalysisDecodingError::Code::tooManyPixels, w, h, limit);
    auto properties = source.properties(0);
    std::optional<int> orientation =
        properties ? std::optional<int>(properties->orientation()) : std::nullopt;
    try {
        return image->resized(maxDimension, CGImage::ResizeMethod::coreGraphics, orientation);
    } catch (const Platform::QuilloError&) {
        throw AnalysisDecodingError(AnalysisDecodingError::Code::unreadable);
    }
}

} // namespace AnalysisDecoding
} // namespace Core
