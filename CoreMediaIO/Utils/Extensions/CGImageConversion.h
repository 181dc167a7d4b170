#pragma once

#include <filesystem>
#include <optional>

#include "Core/Image/CGImage.h"
#include "CoreMediaIO/Utils/Extensions/Texture.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

class TextureLoaderError : public Platform::QuilloError {
public:
    enum class Code { invalidTileSize, failedToCreateCGContext, failedToExtractPixelBuffer, failedToCreateTexture };
    explicit TextureLoaderError(Code code);
    Code code() const { return code_; }
    bool operator==(const TextureLoaderError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// A 16-bit image as 8-bit sRGB RGBA, colour-managed from its own colour
// space; none (with a log line) on any failure.
Core::CGImageRef convert16BitTo8Bit_sRGB_V1(const Core::CGImageRef& image);
// The same for 4 × 16-bit images by plain channel scaling, without colour management.
Core::CGImageRef convert16BitTo8Bit_sRGB_V2(const Core::CGImageRef& image);

// Whether the image's bytes are already 8-bit sRGB RGBA and can be uploaded unchanged.
bool hasDirectTextureLayout(const Core::CGImage& image);

// The image as an RGBA8 texture (its sRGB variant when `srgb`); images taller
// than `tileHeight` are redrawn in strips of that many rows.
Texture makeTexture(const Core::CGImageRef& from, TextureStorageMode storageMode, bool srgb,
                    std::optional<int> tileHeight = std::nullopt);
Texture makeTextureTiled(const Core::CGImageRef& from, TextureStorageMode storageMode, bool srgb, int tileHeight);

// An image file decoded into an RGBA8 texture. Throws TextureLoaderError when
// nothing decodes, std::system_error when the file is missing.
Texture loadTexture(const std::filesystem::path& from, bool srgb);

// A texture (RGBA8 or BGRA8) as an 8-bit RGBA image in `colorSpace` (device RGB when none).
Core::CGImageRef imageFromTexture(const Texture& texture, Core::CGColorSpaceRef colorSpace = nullptr);

} // namespace CoreMediaIO
