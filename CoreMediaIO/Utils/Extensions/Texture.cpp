#include "CoreMediaIO/Utils/Extensions/Texture.h"

#include <limits>

namespace CoreMediaIO {

std::size_t bytesPerPixel(TexturePixelFormat format) {
    switch (format) {
    case TexturePixelFormat::r16Unorm:
        return 2;
    case TexturePixelFormat::rgba8Unorm:
    case TexturePixelFormat::rgba8Unorm_srgb:
    case TexturePixelFormat::bgra8Unorm:
    case TexturePixelFormat::rg16Unorm:
    case TexturePixelFormat::r32Uint:
        return 4;
    }
    return 4;
}

bool Texture::make(Texture& out, TexturePixelFormat format, std::size_t width, std::size_t height, std::size_t depth) {
    if (width == 0 || height == 0 || depth == 0)
        return false;
    // Refuse sizes whose byte count would overflow rather than wrap.
    const std::size_t limit = std::numeric_limits<std::size_t>::max() / 8;
    if (width > limit / height || width * height > limit / depth)
        return false;
    out.pixelFormat = format;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.bytesPerRow = width * bytesPerPixel(format);
    out.bytes.assign(out.bytesPerRow * height * depth, 0);
    return true;
}

} // namespace CoreMediaIO
