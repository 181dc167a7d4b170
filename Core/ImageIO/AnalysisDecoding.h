#pragma once

#include <cstdint>

#include "Core/Image/CGImage.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

class ImageSource;

// Why an image was not decoded for analysis.
class AnalysisDecodingError : public Platform::QuilloError {
public:
    enum class Code { tooManyPixels, unreadable };
    AnalysisDecodingError(Code code, std::uint64_t width = 0, std::uint64_t height = 0,
                          std::uint64_t limit = 0);
    Code code() const { return code_; }

private:
    Code code_;
};

// Decoding for analysis (hashes, scores, faces): the upright picture, decoded
// at the reduced size the analysis needs where the format can shrink on load,
// and refused above a pixel limit instead of working for minutes.
namespace AnalysisDecoding {

inline constexpr std::uint64_t defaultPixelLimit = 500'000'000;
// The process-wide limit in pixels; the application sets it from its settings.
std::uint64_t pixelLimit();
void setPixelLimit(std::uint64_t pixels);

// The source's first image with its orientation applied, its longest side at
// most maxDimension (never enlarged). Throws AnalysisDecodingError.
CGImageRef uprightImage(const ImageSource& source, double maxDimension);

} // namespace AnalysisDecoding
} // namespace Core
