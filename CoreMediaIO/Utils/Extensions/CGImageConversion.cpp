#include "CoreMediaIO/Utils/Extensions/CGImageConversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include <lcms2.h>

#include "Core/ImageUtilities/ImageUtilities.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {
namespace {

using Core::CGImageAlphaInfo;
namespace CGBitmapInfo = Core::CGBitmapInfo;

const char* describe(TextureLoaderError::Code code) {
    switch (code) {
    case TextureLoaderError::Code::invalidTileSize:
        return "invalidTileSize";
    case TextureLoaderError::Code::failedToCreateCGContext:
        return "failedToCreateCGContext";
    case TextureLoaderError::Code::failedToExtractPixelBuffer:
        return "failedToExtractPixelBuffer";
    case TextureLoaderError::Code::failedToCreateTexture:
        return "failedToCreateTexture";
    }
    return "";
}

void logError(const std::string& text) { mediaLogger()->logMessage(Platform::LogLevel::error, text); }

Core::CGImage::Format rgba8(Core::CGColorSpaceRef space,
                            CGImageAlphaInfo alpha = CGImageAlphaInfo::premultipliedLast) {
    return {8, static_cast<std::uint32_t>(alpha), std::move(space)};
}

bool isLittle16(const Core::CGImage& image) {
    const auto order = image.bitmapInfo() & CGBitmapInfo::byteOrderMask;
    if (order == CGBitmapInfo::byteOrder16Little)
        return true;
    if (order == CGBitmapInfo::byteOrder16Big)
        return false;
    return std::endian::native == std::endian::little;
}

std::uint16_t read16(const std::uint8_t* p, bool little) {
    return little ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}

// The 8-bit RGBA bytes of any image (drawn, alpha premultiplied last).
std::optional<Platform::Data> drawnRGBA(const Core::CGImage& image) {
    auto bitmap = image.argbBitmapContext();
    if (!bitmap)
        return std::nullopt;
    Platform::Data out(bitmap->width * bitmap->height * 4);
    for (std::size_t y = 0; y < bitmap->height; ++y)
        for (std::size_t x = 0; x < bitmap->width; ++x) {
            const std::uint8_t* p = bitmap->bytes.data() + y * bitmap->bytesPerRow + x * 4;
            std::uint8_t* o = out.data() + (y * bitmap->width + x) * 4;
            o[0] = p[1];
            o[1] = p[2];
            o[2] = p[3];
            o[3] = p[0];
        }
    return out;
}

} // namespace

TextureLoaderError::TextureLoaderError(Code code) : QuilloError(describe(code)), code_(code) {}

Core::CGImageRef convert16BitTo8Bit_sRGB_V1(const Core::CGImageRef& image) {
    const std::string prefix = "CoreMedia | 16U → 8U sRGB | ";
    if (!image)
        return nullptr;
    if (image->bitsPerComponent() != 16) {
        logError(prefix + "Not a 16-bit 4 channels image");
        return nullptr;
    }
    if (!image->colorSpace()) {
        logError(prefix + "Image has no colorspace and cannot be color converted to sRGB");
        return nullptr;
    }
    auto sRGB = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    if (!sRGB) {
        logError(prefix + "Failed to create sRGB color space");
        return nullptr;
    }
    const std::size_t channels = image->bitsPerPixel() / 16;
    const auto alpha = image->alphaInfo();
    const bool alphaFirst = alpha == CGImageAlphaInfo::premultipliedFirst || alpha == CGImageAlphaInfo::first ||
                            alpha == CGImageAlphaInfo::noneSkipFirst;
    const bool hasAlphaByte = channels == 4;
    const bool premultiplied =
        alpha == CGImageAlphaInfo::premultipliedFirst || alpha == CGImageAlphaInfo::premultipliedLast;
    if (image->colorSpace()->model() != Core::CGColorSpace::Model::rgb || (channels != 3 && channels != 4))
        return nullptr; // no converter for this source format
    const Platform::Data source = image->bytes();
    const std::size_t w = image->width(), h = image->height();
    if (source.size() < w * h * channels * 2) {
        logError(prefix + "Failed to initialize source buffer: -21771");
        return nullptr;
    }
    // Unpack into host-order RGB16 (straight colour) and the alpha.
    std::vector<std::uint16_t> rgb(w * h * 3);
    std::vector<std::uint16_t> alphaValues(w * h, 65535);
    const bool little = isLittle16(*image);
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint8_t* p = source.data() + i * channels * 2;
        std::size_t c0 = (hasAlphaByte && alphaFirst) ? 1 : 0;
        std::uint16_t a = 65535;
        if (hasAlphaByte && alpha != CGImageAlphaInfo::noneSkipFirst && alpha != CGImageAlphaInfo::noneSkipLast &&
            alpha != CGImageAlphaInfo::none)
            a = read16(p + (alphaFirst ? 0 : 6), little);
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint32_t v = read16(p + (c0 + k) * 2, little);
            if (premultiplied && a > 0)
                v = std::min<std::uint32_t>(65535, v * 65535u / a);
            rgb[i * 3 + k] = static_cast<std::uint16_t>(v);
        }
        alphaValues[i] = a;
    }
    const auto& icc = image->colorSpace()->iccData();
    cmsHPROFILE from = icc.empty() ? cmsCreate_sRGBProfile()
                                   : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        (from && to) ? cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
    if (from)
        cmsCloseProfile(from);
    if (to)
        cmsCloseProfile(to);
    if (!transform)
        return nullptr;
    std::vector<std::uint8_t> rgb8(w * h * 3);
    cmsDoTransform(transform, rgb.data(), rgb8.data(), static_cast<cmsUInt32Number>(w * h));
    cmsDeleteTransform(transform);
    Platform::Data out(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint32_t a8 = (alphaValues[i] * 255u + 32767u) / 65535u;
        for (std::size_t k = 0; k < 3; ++k)
            out[i * 4 + k] = static_cast<std::uint8_t>((rgb8[i * 3 + k] * a8 + 127u) / 255u);
        out[i * 4 + 3] = static_cast<std::uint8_t>(a8);
    }
    auto result = Core::CGImage::make(w, h, rgba8(sRGB), out);
    if (!result)
        logError(prefix + "Failed to create CGImage from buffer: -21778");
    return result;
}

Core::CGImageRef convert16BitTo8Bit_sRGB_V2(const Core::CGImageRef& image) {
    const std::string prefix = "CoreMedia | 16U → 8U sRGB | ";
    if (!image)
        return nullptr;
    if (image->bitsPerComponent() != 16 || image->bitsPerPixel() != 64) {
        logError(prefix + "Not a 4channels x 16-bit image");
        return nullptr;
    }
    if (!image->colorSpace()) {
        logError(prefix + "Image has no colorspace and cannot be color converted to sRGB");
        return nullptr;
    }
    const Platform::Data source = image->bytes();
    const std::size_t w = image->width(), h = image->height();
    if (source.size() < w * h * 8) {
        logError(prefix + "Failed to init input buffer");
        return nullptr;
    }
    const bool little = isLittle16(*image);
    Platform::Data out(w * h * 4);
    for (std::size_t i = 0; i < w * h * 4; ++i)
        out[i] = static_cast<std::uint8_t>((read16(source.data() + i * 2, little) * 255u + 32767u) / 65535u);
    auto result = Core::CGImage::make(w, h, rgba8(Core::CGColorSpace::named(Core::CGColorSpace::sRGB)), out);
    if (!result)
        logError(prefix + "Failed to create output image");
    return result;
}

bool hasDirectTextureLayout(const Core::CGImage& image) {
    if (!image.colorSpace() || image.colorSpace()->name() != Core::CGColorSpace::sRGB)
        return false;
    if (image.bitsPerComponent() != 8 || image.bitsPerPixel() != 32)
        return false;
    const auto alpha = image.alphaInfo();
    if (alpha != CGImageAlphaInfo::premultipliedLast && alpha != CGImageAlphaInfo::last &&
        alpha != CGImageAlphaInfo::noneSkipLast)
        return false;
    const auto order = image.bitmapInfo() & CGBitmapInfo::byteOrderMask;
    return order == 0 || order == CGBitmapInfo::byteOrder32Big;
}

namespace {

Texture newTexture(std::size_t width, std::size_t height, bool srgb, const char* failure) {
    Texture texture;
    if (!Texture::make(texture, srgb ? TexturePixelFormat::rgba8Unorm_srgb : TexturePixelFormat::rgba8Unorm, width,
                       height)) {
        logError(failure);
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateTexture);
    }
    return texture;
}

} // namespace

Texture makeTexture(const Core::CGImageRef& from, TextureStorageMode storageMode, bool srgb,
                    std::optional<int> tileHeight) {
    if (!from)
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateCGContext);
    if (tileHeight && *tileHeight < static_cast<long long>(from->height()))
        return makeTextureTiled(from, storageMode, srgb, *tileHeight);
    const std::size_t rowLength = from->width() * 4;
    std::optional<Platform::Data> bytes;
    if (hasDirectTextureLayout(*from)) {
        bytes = from->bytes();
        if (bytes->size() >= rowLength * from->height())
            mediaLogger()->debug("CoreMedia | CGImage → Texture | Using direct pixel data (no conversion)");
        else
            bytes.reset();
    }
    if (!bytes) {
        bytes = drawnRGBA(*from);
        if (!bytes) {
            logError("CoreMedia | CGImage → Texture | Failed to create CGContext");
            throw TextureLoaderError(TextureLoaderError::Code::failedToCreateCGContext);
        }
        mediaLogger()->debug("CoreMedia | CGImage → Texture | Converted image to sRGB RGBA8");
    }
    Texture texture =
        newTexture(from->width(), from->height(), srgb, "CoreMedia | CGImage → Texture | Failed to create Metal texture");
    for (std::size_t y = 0; y < from->height(); ++y)
        std::memcpy(texture.bytes.data() + y * texture.bytesPerRow, bytes->data() + y * rowLength, rowLength);
    return texture;
}

Texture makeTextureTiled(const Core::CGImageRef& from, TextureStorageMode, bool srgb, int tileHeight) {
    if (tileHeight < 1)
        throw TextureLoaderError(TextureLoaderError::Code::invalidTileSize);
    if (!from)
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateCGContext);
    Texture texture = newTexture(from->width(), from->height(), srgb,
                                 "CoreMedia | CGImage → Texture (Tiled) | Failed to create Metal texture");
    auto bytes = drawnRGBA(*from);
    if (!bytes) {
        logError("CoreMedia | CGImage → Texture (Tiled) | Failed to create CGContext");
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateCGContext);
    }
    const std::size_t rowLength = from->width() * 4;
    const std::size_t strip = std::min<std::size_t>(from->height(), static_cast<std::size_t>(tileHeight));
    for (std::size_t y = 0; y < from->height();) {
        const std::size_t n = std::min(from->height() - y, strip);
        std::memcpy(texture.bytes.data() + y * texture.bytesPerRow, bytes->data() + y * rowLength, n * rowLength);
        y += n;
    }
    return texture;
}

Texture loadTexture(const std::filesystem::path& from, bool srgb) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), from.string());
    auto image = Core::ImageUtilities::cgImage(from.string());
    if (!image)
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateTexture);
    auto bytes = drawnRGBA(*image);
    if (!bytes)
        throw TextureLoaderError(TextureLoaderError::Code::failedToExtractPixelBuffer);
    Texture texture;
    if (!Texture::make(texture, srgb ? TexturePixelFormat::rgba8Unorm_srgb : TexturePixelFormat::rgba8Unorm,
                       image->width(), image->height()))
        throw TextureLoaderError(TextureLoaderError::Code::failedToCreateTexture);
    texture.bytes = std::move(*bytes);
    return texture;
}

Core::CGImageRef imageFromTexture(const Texture& texture, Core::CGColorSpaceRef colorSpace) {
    if (texture.pixelFormat == TexturePixelFormat::r16Unorm || texture.pixelFormat == TexturePixelFormat::rg16Unorm ||
        texture.pixelFormat == TexturePixelFormat::r32Uint || texture.depth != 1)
        return nullptr;
    const bool bgra = texture.pixelFormat == TexturePixelFormat::bgra8Unorm;
    Platform::Data out(texture.width * texture.height * 4);
    for (std::size_t y = 0; y < texture.height; ++y)
        for (std::size_t x = 0; x < texture.width; ++x) {
            const std::uint8_t* p = texture.texel(x, y);
            std::uint8_t* o = out.data() + (y * texture.width + x) * 4;
            o[0] = bgra ? p[2] : p[0];
            o[1] = p[1];
            o[2] = bgra ? p[0] : p[2];
            o[3] = p[3];
        }
    if (!colorSpace)
        colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::deviceRGB);
    return Core::CGImage::make(texture.width, texture.height, rgba8(colorSpace), out);
}

} // namespace CoreMediaIO
