/*
 * Tests the image helpers: resizing, orientation, mosaics, gradients, writing files and drawing
 * text. Small pictures are built in memory or written as JPEGs into a temporary folder, passed to
 * a helper, and then checked by size or by single pixels. Pixel rows count from the top. Failure
 * is part of what is tested, and it takes several forms: an exception, an empty result, or an
 * error handed to a callback.
 */
#include <gtest/gtest.h>

#include <vips/vips8>

#include "Core/Image/CGColorSpace.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "CoreLogCapture.h"
#include "TestTempDir.h"

using namespace Core;
namespace fs = std::filesystem;

namespace {
// Builds an opaque picture of one colour, four bytes per pixel in the order red, green, blue,
// alpha. The rows have no padding, so the data is exactly w * h * 4 bytes.
CGImageRef solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::size_t w, std::size_t h) {
    Platform::Data bytes;
    for (std::size_t i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), {r, g, b, 255});
    CGImage::Format format;
    format.bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::last);
    format.colorSpace = CGColorSpace::named(CGColorSpace::deviceRGB);
    return CGImage::make(w, h, format, bytes);
}

// The image's pixels rendered once; reading them is cheap.
struct Pixels {
    explicit Pixels(const CGImageRef& image)
        : bytes(image->bytes()), bpp(image->bitsPerPixel() / 8), bytesPerRow(image->bytesPerRow()) {}
    std::array<int, 4> at(std::size_t x, std::size_t y) const {
        // Rows are found through bytesPerRow rather than width times bpp, so padding at the end of
        // a row does no harm. Nothing checks x and y, so they must lie inside the image.
        const auto* p = bytes.data() + y * bytesPerRow + x * bpp;
        // An image without a fourth byte per pixel counts as opaque.
        return {p[0], p[1], p[2], bpp > 3 ? p[3] : 255};
    }
    Platform::Data bytes;
    std::size_t bpp, bytesPerRow;
};

// Fetches the whole image's bytes on each call, which is fine for a few samples. Loops should keep
// one Pixels object instead, as the TextImage test does.
std::array<int, 4> pixel(const CGImageRef& image, std::size_t x, std::size_t y) {
    return Pixels(image).at(x, y);
}

fs::path writeJPEG(const CoreTest::TempDir& dir, const std::string& name, int w, int h, int orientation = 1) {
    ensureVips();
    // Adding the colour to a black image gives floating-point bands, so they are cast back to 8
    // bits before saving.
    auto img = (vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)) +
                std::vector<double>{90, 140, 200})
                   .cast(VIPS_FORMAT_UCHAR);
    // libvips images can share their data, so metadata is set on a copy of its own.
    img = img.copy();
    img.set("orientation", orientation);
    auto path = dir.path() / name;
    img.jpegsave(path.c_str());
    return path;
}
} // namespace

// The longer side is brought down to the limit and the other follows. 400 by 300 with a limit of
// 100 is scaled by 100 / 400 to 100 by 75. With a limit of 1000 it stays at 400 by 300. Both
// methods must agree on these sizes.
TEST(ImageUtilities, DownscalingNeverEnlarges) {
    CoreTest::TempDir dir;
    auto wide = writeJPEG(dir, "wide.jpg", 400, 300);
    auto tall = writeJPEG(dir, "tall.jpg", 300, 400);
    auto square = writeJPEG(dir, "square.jpg", 100, 100);
    struct Case {
        fs::path path;
        double max;
        std::size_t w, h;
    };
    for (auto method : {ImageUtilities::ResizeMethod::coreGraphics, ImageUtilities::ResizeMethod::imageIO}) {
        for (const auto& c : {Case{wide, 100, 100, 75}, Case{tall, 100, 75, 100}, Case{square, 100, 100, 100},
                              Case{wide, 1000, 400, 300}}) {
            auto image = ImageUtilities::resizeImage(c.path.string(), method, true, c.max);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), c.w) << c.path << " " << c.max;
            EXPECT_EQ(image->height(), c.h) << c.path << " " << c.max;
        }
    }
    // Here a missing file throws, unlike cgImage() and exifDictionary(), which return an empty
    // result for one.
    EXPECT_THROW(ImageUtilities::resizeImage((dir.path() / "none.jpg").string(),
                                             ImageUtilities::ResizeMethod::vImage, true, 10),
                 CGImage::ResizeError);
}

TEST(ImageUtilities, OrientationAndMetadata) {
    CoreTest::TempDir dir;
    // Orientation 6 turns the picture by a quarter, so its sides swap to 300 by 400. Orientation 2
    // only mirrors it, so the sides stay.
    auto rotated = writeJPEG(dir, "six.jpg", 400, 300, 6);
    auto mirrored = writeJPEG(dir, "two.jpg", 400, 300, 2);
    EXPECT_EQ(ImageUtilities::orientedPixelSize(rotated), (CGSize{300, 400}));
    EXPECT_EQ(ImageUtilities::orientedPixelSize(mirrored), (CGSize{400, 300}));
    // The limit applies to the picture as shown: 300 by 400 is scaled by 100 / 400 to 75 by 100.
    // Ignoring the orientation would give 100 by 75.
    auto drawn =
        ImageUtilities::resizeImage(rotated.string(), ImageUtilities::ResizeMethod::adaptative, true, 100);
    EXPECT_EQ(drawn->width(), 75u);
    EXPECT_EQ(drawn->height(), 100u);
    auto unmirrored =
        ImageUtilities::resizeImage(mirrored.string(), ImageUtilities::ResizeMethod::vImage, true, 100);
    EXPECT_EQ(unmirrored->width(), 100u);
    // Each mirrored orientation maps to the one with a plain rotation: 2 to 1, 4 to 3, 5 to 6 and
    // 7 to 8. No orientation counts as 1, upright.
    EXPECT_EQ(ImageUtilities::rotationOnlyOrientation(2), 1);
    EXPECT_EQ(ImageUtilities::rotationOnlyOrientation(4), 3);
    EXPECT_EQ(ImageUtilities::rotationOnlyOrientation(5), 6);
    EXPECT_EQ(ImageUtilities::rotationOnlyOrientation(7), 8);
    EXPECT_EQ(ImageUtilities::rotationOnlyOrientation(std::nullopt), 1);
    EXPECT_EQ(ImageUtilities::exifDictionary((dir.path() / "missing.jpg").string()), std::nullopt);
    EXPECT_TRUE(ImageUtilities::exifDictionary(rotated.string()).has_value());
    EXPECT_TRUE(ImageUtilities::cgImage(rotated.string()));
    EXPECT_FALSE(ImageUtilities::cgImage((dir.path() / "missing.jpg").string()));
}

// A file rewritten in place at the same path is read as it is now, its
// size and its pixels, by every way in.
TEST(ImageUtilities, AFileRewrittenInPlaceIsReadAgain) {
    CoreTest::TempDir dir;
    auto path = writeJPEG(dir, "same.jpg", 64, 48);
    // These reads come before the rewrite on purpose: anything remembered for this path would be
    // remembered now and show up as a stale result below.
    ASSERT_EQ(ImageUtilities::orientedPixelSize(path), (CGSize{64, 48}));
    ASSERT_TRUE(ImageUtilities::cgImage(path.string()));
    ASSERT_TRUE(ImageUtilities::resizeImage(path.string(), ImageUtilities::ResizeMethod::imageIO, true, 1000));
    // Both sides change, so an old width or an old height would be noticed.
    writeJPEG(dir, "same.jpg", 96, 40);
    EXPECT_EQ(ImageUtilities::orientedPixelSize(path), (CGSize{96, 40}));
    auto image = ImageUtilities::cgImage(path.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 96u);
    EXPECT_EQ(image->height(), 40u);
    // The limit of 1000 is larger than the picture, so the result shows the size of the file as it
    // was read.
    for (auto method : {ImageUtilities::ResizeMethod::coreGraphics, ImageUtilities::ResizeMethod::imageIO}) {
        auto resized = ImageUtilities::resizeImage(path.string(), method, true, 1000);
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->width(), 96u);
        EXPECT_EQ(resized->height(), 40u);
    }
}

TEST(ImageUtilities, MosaicPlacesCellsRowByRowFromTheTop) {
    const std::vector<CGImageRef> images{solid(255, 0, 0, 40, 40), solid(0, 255, 0, 40, 40),
                                         solid(0, 0, 255, 40, 40), solid(255, 255, 0, 40, 40)};
    // Two columns and two rows in 200 by 100 give cells of 100 by 50. The samples at (50, 25),
    // (150, 25), (50, 75) and (150, 75) are the cell centres, away from any edge.
    auto mosaic = createCompositeCGImage(images, CGSize{200, 100}, 2, 2, CGColor::rgb(0, 0, 0), 0);
    ASSERT_TRUE(mosaic);
    EXPECT_EQ(mosaic->width(), 200u);
    auto p = pixel(mosaic, 50, 25);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0}));
    p = pixel(mosaic, 150, 25);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 255, 0}));
    p = pixel(mosaic, 50, 75);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 0, 255}));
    p = pixel(mosaic, 150, 75);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 255, 0}));

    // The other overload asks a callback for the image of each cell by index. Three columns in a
    // width of 90 make cells 30 wide, so x = 75 is the centre of the third.
    auto row =
        createCompositeCGImage([&](int i) { return i < 3 ? images[static_cast<std::size_t>(i)] : nullptr; },
                               CGSize{90, 30}, 3, 1, CGColor::rgb(1, 1, 1), 0);
    EXPECT_EQ(pixel(row, 75, 15)[2], 255);
    // With no images the mosaic is still made and shows just the background colour.
    auto empty =
        createCompositeCGImage(std::vector<CGImageRef>{}, CGSize{10, 10}, 1, 1, CGColor::rgb(0, 1, 0), 0);
    EXPECT_EQ(pixel(empty, 5, 5)[1], 255);
}

TEST(ImageUtilities, MosaicRefusals) {
    // The capture has to exist before the calls whose messages it is asked about.
    CoreTest::CoreLogCapture capture;
    EXPECT_FALSE(
        createCompositeCGImage(std::vector<CGImageRef>{}, CGSize{10, 10}, 0, 1, CGColor::rgb(0, 0, 0), 0));
    EXPECT_TRUE(capture.contains("createCompositeCGImage grid size invalid"));
    EXPECT_FALSE(
        createCompositeCGImage(std::vector<CGImageRef>{}, CGSize{10, 0}, 1, 1, CGColor::rgb(0, 0, 0), 0));
    EXPECT_TRUE(capture.contains("createCompositeCGImage Can't create a composit image with a 0 size"));
    // The last argument is the corner radius. 6 is more than half of a 10 by 10 picture and is
    // refused, while 5 fits the 20 by 20 one below.
    EXPECT_FALSE(
        createCompositeCGImage(std::vector<CGImageRef>{}, CGSize{10, 10}, 1, 1, CGColor::rgb(0, 0, 0), 6));
    auto rounded =
        createCompositeCGImage(std::vector<CGImageRef>{}, CGSize{20, 20}, 1, 1, CGColor::rgb(1, 0, 0), 5);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(pixel(rounded, 0, 0)[3], 0);     // the corner is cut away
    EXPECT_EQ(pixel(rounded, 10, 10)[3], 255); // the middle stays
}

TEST(ImageUtilities, GradientAndBlackTest) {
    // Equal counts are not enough: two colours with two positions are refused, and so are three
    // colours with two positions.
    EXPECT_FALSE(
        ImageUtilities::gradientImage({CGColor::rgb(0, 0, 0), CGColor::rgb(1, 1, 1)}, {0, 1}, 10, 10));
    EXPECT_FALSE(ImageUtilities::gradientImage(
        {CGColor::rgb(0, 0, 0), CGColor::rgb(1, 1, 1), CGColor::rgb(1, 0, 0)}, {0, 1}, 10, 10));
    // Position 0 is the bottom row and 1 the top. Samples are taken at pixel centres, so row 99
    // lies at about 0.005 and a linear blend gives a red near 252, not 255. Hence the limit of
    // 240.
    auto g = ImageUtilities::gradientImage(
        {CGColor::rgb(1, 0, 0), CGColor::rgb(0, 1, 0), CGColor::rgb(0, 0, 1)}, {0, 0.5, 1}, 4, 100);
    ASSERT_TRUE(g);
    EXPECT_GT(pixel(g, 0, 99)[0], 240); // the first colour at the bottom
    EXPECT_GT(pixel(g, 0, 0)[2], 240);  // the last at the top
    EXPECT_GT(pixel(g, 0, 50)[1], 240);
    EXPECT_TRUE(ImageUtilities::isBlack(solid(0, 0, 0, 30, 20)));
    // A blue of 9 out of 255 is already too bright to count as black.
    EXPECT_FALSE(ImageUtilities::isBlack(solid(0, 0, 9, 30, 20)));
    EXPECT_FALSE(ImageUtilities::isBlack(nullptr));
}

TEST(ImageUtilities, WritingResizedFiles) {
    CoreTest::TempDir dir;
    auto out = dir.path() / "out.jpg";
    // The longer side goes from 400 to 100, so the file holds 100 by 75.
    auto [written, error] =
        ImageUtilities::resize(solid(10, 20, 30, 400, 300), CGSize{400, 300}, 100, out, "public.jpeg");
    EXPECT_TRUE(written);
    EXPECT_EQ(error.code(), ResizeError::Code::noError);
    EXPECT_EQ(ImageUtilities::orientedPixelSize(out), (CGSize{100, 75}));
    std::optional<std::variant<fs::path, ResizeError>> result;
    // The folder "missing" does not exist and is not created, so the write fails. The callback
    // receives either the path or the error, and it has to run before resize() returns, because
    // result is read straight afterwards.
    ImageUtilities::resize(solid(10, 20, 30, 300, 300), CGSize{300, 300}, 50,
                           dir.path() / "missing" / "x.jpg", "public.jpeg", [&](auto r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<ResizeError>(*result).code(), ResizeError::Code::writeError);
    auto source = writeJPEG(dir, "src.jpg", 300, 400, 6);
    EXPECT_TRUE(ImageUtilities::resizeFile(source.string(), dir.path() / "small.png", "public.png", 40));
    EXPECT_FALSE(ImageUtilities::resizeFile((dir.path() / "nothing.jpg").string(), dir.path() / "n.png",
                                            "public.png", 40));
    std::optional<std::variant<CGImageRef, ResizeError>> thumb;
    // On success this callback receives the thumbnail itself rather than a path. Its longer side
    // is exactly the limit of 64.
    ImageUtilities::writeThumbnail(*ImageSource::make(source), dir.path() / "thumb.jpg", "public.jpeg", 64,
                                   [&](auto r) { thumb = r; });
    ASSERT_TRUE(thumb && std::holds_alternative<CGImageRef>(*thumb));
    EXPECT_EQ(std::get<CGImageRef>(*thumb)->maxDimension(), 64);
}

TEST(ImageUtilities, TextImage) {
    auto image = createImageFromText("Quillo", "Sans", 20, 2.0, CGColor::rgb(1, 1, 1), CGColor::rgb(0, 0, 0),
                                     std::nullopt, CGSize{5, 3});
    ASSERT_TRUE(image);
    // Only lower bounds are checked, since the exact size of the text depends on the installed
    // font.
    EXPECT_GT(image->width(), 20u);
    EXPECT_GT(image->height(), 6u);
    const Pixels pixels(image);
    bool sawInk = false;
    // The text is black on white, so one pixel with red below 100 is enough to show that something
    // was drawn.
    for (std::size_t x = 0; x < image->width(); ++x)
        for (std::size_t y = 0; y < image->height(); ++y)
            if (pixels.at(x, y)[0] < 100)
                sawInk = true;
    EXPECT_TRUE(sawInk);
    EXPECT_EQ(pixels.at(0, 0)[0], 255); // padding keeps the background
}
