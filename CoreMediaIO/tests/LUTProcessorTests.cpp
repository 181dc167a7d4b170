#include <gtest/gtest.h>

#include <fstream>

#include "CoreMediaIO/LUTs/LUTProcessor.h"
#include "CoreMediaIO/Utils/Extensions/CGImageConversion.h"
#include "CoreMediaIO/tests/CubeFixtures.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

Core::CGImageRef rgbaImage(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Platform::Data bytes;
    for (std::size_t i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), {r, g, b, 255});
    Core::CGImage::Format format;
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    return Core::CGImage::make(w, h, format, bytes);
}

std::filesystem::path writePNG(const QuilloTest::TempDir& dir, const std::string& name, const Core::CGImageRef& image) {
    auto data = image->pngAsData();
    EXPECT_TRUE(data);
    auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()), data->size());
    return path;
}

TEST(LUTProcessorTest, AppliesTheCubeToAFile) {
    QuilloTest::TempDir dir("coremediaio-proc");
    auto invert = std::make_shared<LUTFile>(dir.write("inv.cube", CoreMediaIOTest::cubeText(17, CoreMediaIOTest::invert)));
    auto identity = std::make_shared<LUTFile>(dir.write("id.cube", CoreMediaIOTest::cubeText(17)));
    auto image = writePNG(dir, "in.png", rgbaImage(7, 5, 200, 100, 16));

    LUTProcessor inverting(invert);
    auto out = inverting.applyLUT(image);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 7u);
    EXPECT_EQ(out->height(), 5u);
    EXPECT_EQ(out->colorSpace()->name(), Core::CGColorSpace::deviceRGB);
    auto bytes = imageFromTexture(makeTexture(out, TextureStorageMode::shared, false))->bytes();
    EXPECT_NEAR(bytes[0], 55, 2);
    EXPECT_NEAR(bytes[1], 155, 2);
    EXPECT_NEAR(bytes[2], 239, 2);

    auto same = LUTProcessor(identity).applyLUT(image)->bytes();
    EXPECT_NEAR(same[0], 200, 1);
    EXPECT_NEAR(same[1], 100, 1);
    EXPECT_NEAR(same[2], 16, 1);
}

TEST(LUTProcessorTest, FailsClearly) {
    QuilloTest::TempDir dir("coremediaio-proc");
    auto lut = std::make_shared<LUTFile>(dir.write("id.cube", CoreMediaIOTest::cubeText(2)));
    LUTProcessor processor(lut);
    try {
        processor.applyLUT(dir / "missing.png");
        FAIL();
    } catch (const LUTProcessorError& e) {
        EXPECT_EQ(e.code(), LUTProcessorError::Code::invalidSource);
    }
    auto bad = std::make_shared<LUTFile>(dir.write("bad.cube", "LUT_3D_SIZE 2\n0 0 0\n"));
    try {
        LUTProcessor failing(bad);
        FAIL();
    } catch (const LUTProcessorError& e) {
        EXPECT_EQ(e.code(), LUTProcessorError::Code::FailedToCreateTexture);
    }
    Texture source;
    ASSERT_TRUE(Texture::make(source, TexturePixelFormat::rgba8Unorm, 3, 2));
    auto rendered = processor.render(source);
    EXPECT_EQ(rendered.pixelFormat, TexturePixelFormat::bgra8Unorm);
    EXPECT_EQ(rendered.width, 3u);
    EXPECT_EQ(rendered.height, 2u);
}

} // namespace
