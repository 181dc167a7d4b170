#include <gtest/gtest.h>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Utils/Extensions/CGImageConversion.h"
#include "CoreMediaIO/Video/CoreVideoExtensions/CVPixelBuffer.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "tests/support/RecordingLogger.h"

using namespace CoreMediaIO;

namespace {

TEST(PixelBufferTest, Converts64ARGBByUpperBytes) {
    auto source = CVPixelBuffer::make(fourCC("b64a"), 2, 1);
    const std::uint8_t pixel[] = {0x00, 0x80, 0x00, 0x40, 0x00, 0x20, 0x00, 0x10};
    std::copy(std::begin(pixel), std::end(pixel), source->baseAddress());
    for (auto convert : {convert_64ARGB_To_8BitBGRA, convert_64ARGB_To_8BitBGRA_Fast}) {
        auto out = convert(*source);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelFormat, fourCC("BGRA"));
        const std::uint8_t* o = out->baseAddress();
        EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{0x10, 0x20, 0x40, 0x80}));
    }
}

TEST(PixelBufferTest, Converts48RGBWithOpaqueAlpha) {
    auto source = CVPixelBuffer::make(fourCC("b48r"), 1, 1);
    const std::uint8_t pixel[] = {0x00, 0xFF, 0x00, 0x80, 0x00, 0x01};
    std::copy(std::begin(pixel), std::end(pixel), source->baseAddress());
    auto out = convert_48RGB_To_8BitBGRA(*source);
    const std::uint8_t* o = out->baseAddress();
    EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{0x01, 0x80, 0xFF, 0xFF}));
}

TEST(PixelBufferTest, RefusesOtherFormats) {
    QuilloTest::RecordingLogger log;
    TavikCoreMediaIOModule::resetForTesting();
    TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    auto bgra = CVPixelBuffer::make(fourCC("BGRA"), 2, 2);
    EXPECT_THROW(convert_64ARGB_To_8BitBGRA(*bgra), CVPixelBufferConversionErrors);
    EXPECT_THROW(convert_48RGB_To_8BitBGRA(*bgra), CVPixelBufferConversionErrors);
    try {
        convert_64ARGB_To_8BitBGRA_Fast(*bgra);
        FAIL();
    } catch (const CVPixelBufferConversionErrors& e) {
        EXPECT_EQ(e.code(), CVPixelBufferConversionErrors::Code::invalidInputPixelFormat);
    }
    EXPECT_TRUE(log.contains("Unexpected pixel format in convert_64ARGB_To_8BitBGRA_Fast(sourceBuffer:): 32BGRA"));
    // A source whose rows are shorter than they claim is refused, not over-read.
    auto broken = CVPixelBuffer::make(fourCC("b64a"), 4, 4);
    broken->planes[0].bytes.resize(8);
    EXPECT_THROW(convert_64ARGB_To_8BitBGRA(*broken), CVPixelBufferConversionErrors);
    TavikCoreMediaIOModule::resetForTesting();
}

TEST(PixelBufferTest, FormatNames) {
    EXPECT_EQ(pixelFormatName(fourCC("420v")), "420YpCbCr8BiPlanarVideo");
    EXPECT_EQ(pixelFormatName(fourCC("v210")), "422YpCbCr10");
    EXPECT_EQ(pixelFormatName(24), "24RGB");
    EXPECT_EQ(pixelFormatName(fourCC("zzzz")), "Unknown");
}

TEST(PixelBufferTest, TextureOfPlaneZero) {
    auto buffer = CVPixelBuffer::make(fourCC("BGRA"), 3, 2);
    buffer->baseAddress()[4] = 7;
    auto texture = metalTexture(*buffer, {TexturePixelFormat::bgra8Unorm, 3, 2});
    EXPECT_EQ(texture.texel(1, 0)[0], 7);
    EXPECT_THROW(metalTexture(*buffer, {TexturePixelFormat::bgra8Unorm, 4, 2}), NSError);
}

Core::CGImageRef image16(std::size_t w, std::size_t h, std::size_t channels, std::uint16_t value,
                         const char* space = Core::CGColorSpace::sRGB) {
    Platform::Data bytes;
    for (std::size_t i = 0; i < w * h * channels; ++i) {
        const std::uint16_t v = (channels == 4 && i % 4 == 3) ? 65535 : value;
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    Core::CGImage::Format format;
    format.bitsPerComponent = 16;
    format.bitmapInfo = static_cast<std::uint32_t>(channels == 4 ? Core::CGImageAlphaInfo::premultipliedLast
                                                                  : Core::CGImageAlphaInfo::none) |
                        Core::CGBitmapInfo::byteOrder16Little;
    format.colorSpace = Core::CGColorSpace::named(space);
    return Core::CGImage::make(w, h, format, bytes);
}

TEST(ImageConversionTest, SixteenToEightBit) {
    QuilloTest::RecordingLogger log;
    TavikCoreMediaIOModule::resetForTesting();
    TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    auto rgba = image16(4, 3, 4, 0x8080);
    ASSERT_TRUE(rgba);
    for (auto convert : {convert16BitTo8Bit_sRGB_V1, convert16BitTo8Bit_sRGB_V2}) {
        auto out = convert(rgba);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->bitsPerComponent(), 8u);
        EXPECT_EQ(out->colorSpace()->name(), Core::CGColorSpace::sRGB);
        auto bytes = out->bytes();
        EXPECT_NEAR(bytes[0], 0x80, 1);
        EXPECT_EQ(bytes[3], 255);
    }
    auto rgb = image16(2, 2, 3, 0x4000);
    EXPECT_TRUE(convert16BitTo8Bit_sRGB_V1(rgb)) << "version 1 looks only at the bits per component";
    EXPECT_FALSE(convert16BitTo8Bit_sRGB_V2(rgb));
    EXPECT_TRUE(log.contains("CoreMedia | 16U → 8U sRGB | Not a 4channels x 16-bit image"));
    Core::CGImage::Format eight;
    eight.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    auto small = Core::CGImage::make(1, 1, eight, Platform::Data{1, 2, 3, 255});
    EXPECT_FALSE(convert16BitTo8Bit_sRGB_V1(small));
    EXPECT_TRUE(log.contains("CoreMedia | 16U → 8U sRGB | Not a 16-bit 4 channels image"));
    TavikCoreMediaIOModule::resetForTesting();
}

TEST(ImageConversionTest, TexturesDirectRedrawnAndTiled) {
    QuilloTest::RecordingLogger log;
    TavikCoreMediaIOModule::resetForTesting();
    TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    Core::CGImage::Format format;
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    Platform::Data bytes;
    for (int i = 0; i < 5 * 1300; ++i)
        bytes.insert(bytes.end(), {std::uint8_t(i % 251), 20, 30, 255});
    auto tall = Core::CGImage::make(5, 1300, format, bytes);
    ASSERT_TRUE(hasDirectTextureLayout(*tall));
    auto direct = makeTexture(tall, TextureStorageMode::shared, true);
    EXPECT_EQ(direct.pixelFormat, TexturePixelFormat::rgba8Unorm_srgb);
    EXPECT_TRUE(log.contains("CoreMedia | CGImage → Texture | Using direct pixel data (no conversion)"));
    auto tiled = makeTexture(tall, TextureStorageMode::shared, false, 512);
    EXPECT_EQ(tiled.pixelFormat, TexturePixelFormat::rgba8Unorm);
    EXPECT_EQ(tiled.bytes, direct.bytes) << "strips of 512, 512 and 276 rows give the same pixels";
    EXPECT_THROW(makeTextureTiled(tall, TextureStorageMode::shared, false, 0), TextureLoaderError);
    EXPECT_THROW(makeTexture(tall, TextureStorageMode::shared, false, 0), TextureLoaderError);

    Core::CGImage::Format p3 = format;
    p3.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::displayP3);
    auto other = Core::CGImage::make(2, 2, p3, Platform::Data(16, 200));
    EXPECT_FALSE(hasDirectTextureLayout(*other));
    makeTexture(other, TextureStorageMode::shared, false, 512);
    EXPECT_TRUE(log.contains("CoreMedia | CGImage → Texture | Converted image to sRGB RGBA8"));
    TavikCoreMediaIOModule::resetForTesting();
}

} // namespace
