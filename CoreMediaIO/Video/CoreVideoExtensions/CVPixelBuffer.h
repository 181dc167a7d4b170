#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreMediaIO/Utils/Extensions/Texture.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

// A video frame in memory: one or more planes of rows, tagged with a
// four-character pixel-format code, with attachments (colour primaries, …).
struct CVPixelBuffer {
    struct Plane {
        std::size_t width = 0, height = 0, bytesPerRow = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::uint32_t pixelFormat = 0;
    std::size_t width = 0, height = 0;
    std::vector<Plane> planes;
    std::map<std::string, std::string> attachments;

    std::size_t bytesPerRow(std::size_t plane = 0) const { return planes.at(plane).bytesPerRow; }
    std::uint8_t* baseAddress(std::size_t plane = 0) { return planes.empty() ? nullptr : planes[plane].bytes.data(); }
    const std::uint8_t* baseAddress(std::size_t plane = 0) const {
        return planes.empty() ? nullptr : planes[plane].bytes.data();
    }

    // A zeroed buffer of a format this module knows ('BGRA', 'b48r', 'b64a', '420v', 'x420', 'v210', …);
    // none for a zero size or an unknown format.
    static std::shared_ptr<CVPixelBuffer> make(std::uint32_t pixelFormat, std::size_t width, std::size_t height);
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

class CVPixelBufferConversionErrors : public Platform::QuilloError {
public:
    enum class Code { invalidInputPixelFormat, failedToCreateOutput, failedToAccessMemory, failedToConvert };
    explicit CVPixelBufferConversionErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// A plain error with a domain and code.
class NSError : public Platform::QuilloError {
public:
    NSError(std::string domain, int code)
        : QuilloError(domain + " error " + std::to_string(code)), domain(std::move(domain)), code(code) {}
    std::string domain;
    int code;
};

std::string pixelFormatName(std::uint32_t format);
// 'b48r' → 'BGRA' taking each sample's upper byte; none when the output cannot be made.
CVPixelBufferRef convert_48RGB_To_8BitBGRA(const CVPixelBuffer& sourceBuffer);
// 'b64a' → 'BGRA' taking each sample's upper byte.
CVPixelBufferRef convert_64ARGB_To_8BitBGRA(const CVPixelBuffer& sourceBuffer);
// The same, logging (and printing) the format it did not expect.
CVPixelBufferRef convert_64ARGB_To_8BitBGRA_Fast(const CVPixelBuffer& sourceBuffer);

struct TextureDescriptor {
    TexturePixelFormat pixelFormat = TexturePixelFormat::bgra8Unorm;
    std::size_t width = 0, height = 0;
};
// Plane 0 seen as a texture of the descriptor's format and size; throws
// NSError("MetalHelper", -1) when the plane cannot hold it.
Texture metalTexture(const CVPixelBuffer& from, const TextureDescriptor& descriptor);

} // namespace CoreMediaIO
