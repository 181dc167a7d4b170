#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CoreMediaIO {

// The pixel formats the module's CPU textures come in.
enum class TexturePixelFormat { rgba8Unorm, rgba8Unorm_srgb, bgra8Unorm, r16Unorm, rg16Unorm, r32Uint };

std::size_t bytesPerPixel(TexturePixelFormat format);

enum class TextureStorageMode { shared, managed, private_ };

// A texture as plain memory: rows of `bytesPerRow`, images of height rows,
// `depth` images (1 for a 2D texture). There is no GPU here.
struct Texture {
    TexturePixelFormat pixelFormat = TexturePixelFormat::rgba8Unorm;
    std::size_t width = 0, height = 0, depth = 1;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;

    // A zero-filled texture; none when a dimension is 0.
    static bool make(Texture& out, TexturePixelFormat format, std::size_t width, std::size_t height,
                     std::size_t depth = 1);
    std::uint8_t* texel(std::size_t x, std::size_t y, std::size_t z = 0) {
        return bytes.data() + (z * height + y) * bytesPerRow + x * bytesPerPixel(pixelFormat);
    }
    const std::uint8_t* texel(std::size_t x, std::size_t y, std::size_t z = 0) const {
        return bytes.data() + (z * height + y) * bytesPerRow + x * bytesPerPixel(pixelFormat);
    }
};

} // namespace CoreMediaIO
