#include "CoreMediaIO/Video/CoreVideoExtensions/CVPixelBuffer.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"

namespace CoreMediaIO {

std::shared_ptr<CVPixelBuffer> CVPixelBuffer::make(std::uint32_t format, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16))
        return nullptr;
    auto buffer = std::make_shared<CVPixelBuffer>();
    buffer->pixelFormat = format;
    buffer->width = width;
    buffer->height = height;
    auto addPlane = [&](std::size_t w, std::size_t h, std::size_t rowBytes) {
        Plane plane{w, h, rowBytes, std::vector<std::uint8_t>(rowBytes * h, 0)};
        buffer->planes.push_back(std::move(plane));
    };
    if (format == fourCC("BGRA") || format == fourCC("RGBA") || format == fourCC("ABGR") || format == 32)
        addPlane(width, height, width * 4);
    else if (format == fourCC("b48r"))
        addPlane(width, height, width * 6);
    else if (format == fourCC("b64a"))
        addPlane(width, height, width * 8);
    else if (format == fourCC("420v") || format == fourCC("420f")) {
        addPlane(width, height, width);
        addPlane((width + 1) / 2, (height + 1) / 2, ((width + 1) / 2) * 2);
    } else if (format == fourCC("x420")) {
        addPlane(width, height, width * 2);
        addPlane((width + 1) / 2, (height + 1) / 2, ((width + 1) / 2) * 4);
    } else if (format == fourCC("v210")) {
        // 6 pixels in 16 bytes; rows aligned to 128 bytes (48 pixels).
        addPlane(width, height, ((width + 47) / 48) * 128);
    } else
        return nullptr;
    return buffer;
}

CVPixelBufferConversionErrors::CVPixelBufferConversionErrors(Code code)
    : QuilloError(code == Code::invalidInputPixelFormat ? "invalidInputPixelFormat"
                  : code == Code::failedToCreateOutput  ? "failedToCreateOutput"
                  : code == Code::failedToAccessMemory  ? "failedToAccessMemory"
                                                        : "failedToConvert"),
      code_(code) {}

std::string pixelFormatName(std::uint32_t format) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {24, "24RGB"},
        {32, "32ARGB"},
        {fourCC("24BG"), "24BGR"},
        {fourCC("2vuy"), "422YpCbCr8"},
        {fourCC("420f"), "420YpCbCr8BiPlanarFullRange"},
        {fourCC("420v"), "420YpCbCr8BiPlanarVideo"},
        {fourCC("ABGR"), "32ABGR"},
        {fourCC("BGRA"), "32BGRA"},
        {fourCC("RGBA"), "32RGBA"},
        {fourCC("b48r"), "48RGB"},
        {fourCC("v210"), "422YpCbCr10"},
        {fourCC("x420"), "420YpCbCr10BiPlanarVideoRange"},
        {fourCC("y416"), "4444AYpCbCr16"},
    };
    for (const auto& [code, name] : names)
        if (code == format)
            return name;
    return "Unknown";
}

namespace {

void checkMemory(const CVPixelBuffer& source, const CVPixelBuffer& output, std::size_t sourceBytesPerPixel) {
    if (!source.baseAddress() || !output.baseAddress())
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::failedToAccessMemory);
    // The rows must hold what the loops read and write.
    const auto& s = source.planes[0];
    if (s.bytesPerRow < source.width * sourceBytesPerPixel || s.bytes.size() < s.bytesPerRow * source.height)
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::failedToAccessMemory);
}

CVPixelBufferRef convert64(const CVPixelBuffer& source) {
    auto output = CVPixelBuffer::make(fourCC("BGRA"), source.width, source.height);
    if (!output)
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::failedToCreateOutput);
    checkMemory(source, *output, 8);
    for (std::size_t y = 0; y < source.height; ++y) {
        const std::uint8_t* s = source.baseAddress() + y * source.bytesPerRow();
        std::uint8_t* o = output->baseAddress() + y * output->bytesPerRow();
        for (std::size_t x = 0; x < source.width; ++x, s += 8, o += 4) {
            o[0] = s[7];
            o[1] = s[5];
            o[2] = s[3];
            o[3] = s[1];
        }
    }
    return output;
}

} // namespace

CVPixelBufferRef convert_48RGB_To_8BitBGRA(const CVPixelBuffer& source) {
    if (source.pixelFormat != fourCC("b48r"))
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::invalidInputPixelFormat);
    auto output = CVPixelBuffer::make(fourCC("BGRA"), source.width, source.height);
    if (!output)
        return nullptr;
    checkMemory(source, *output, 6);
    for (std::size_t y = 0; y < source.height; ++y) {
        const std::uint8_t* s = source.baseAddress() + y * source.bytesPerRow();
        std::uint8_t* o = output->baseAddress() + y * output->bytesPerRow();
        for (std::size_t x = 0; x < source.width; ++x, s += 6, o += 4) {
            o[0] = s[5];
            o[1] = s[3];
            o[2] = s[1];
            o[3] = 255;
        }
    }
    return output;
}

CVPixelBufferRef convert_64ARGB_To_8BitBGRA(const CVPixelBuffer& source) {
    if (source.pixelFormat != fourCC("b64a"))
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::invalidInputPixelFormat);
    return convert64(source);
}

CVPixelBufferRef convert_64ARGB_To_8BitBGRA_Fast(const CVPixelBuffer& source) {
    if (source.pixelFormat != fourCC("b64a")) {
        const std::string line = "Unexpected pixel format in convert_64ARGB_To_8BitBGRA_Fast(sourceBuffer:): " +
                                 pixelFormatName(source.pixelFormat);
        mediaLogger()->logMessage(Platform::LogLevel::error, line);
        std::printf("%s\n", line.c_str());
        throw CVPixelBufferConversionErrors(CVPixelBufferConversionErrors::Code::invalidInputPixelFormat);
    }
    return convert64(source);
}

Texture metalTexture(const CVPixelBuffer& from, const TextureDescriptor& descriptor) {
    if (from.planes.empty() || descriptor.width == 0 || descriptor.height == 0)
        throw NSError("MetalHelper", -1);
    const auto& plane = from.planes[0];
    const std::size_t rowBytes = descriptor.width * bytesPerPixel(descriptor.pixelFormat);
    if (rowBytes > plane.bytesPerRow || descriptor.height > plane.height)
        throw NSError("MetalHelper", -1);
    Texture texture;
    if (!Texture::make(texture, descriptor.pixelFormat, descriptor.width, descriptor.height))
        throw NSError("MetalHelper", -1);
    for (std::size_t y = 0; y < descriptor.height; ++y)
        std::memcpy(texture.bytes.data() + y * texture.bytesPerRow, plane.bytes.data() + y * plane.bytesPerRow, rowBytes);
    return texture;
}

} // namespace CoreMediaIO
