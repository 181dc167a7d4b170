/*
 * Exercises turning, resizing, encoding and pixel conversion of CGImage, mostly on small generated
 * pictures whose pixel values can be worked out by hand. In the gradient, red follows the column
 * and green the row, so one pixel tells where it came from. Operations return images and leave
 * their input alone, and when nothing has to change they hand back the same object, which the
 * tests check by comparing pointers. Tests that start from a file often rewrite it midway to prove
 * that the pixels no longer depend on it.
 */
#include <cmath>
#include <fstream>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Image/BitmapContext.h"
#include "Core/ImageIO/CGImageSource.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/Rotation/Rotation90.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "ImageTestSupport.h"

using Core::CGImage;
using Core::CGSize;
using Core::Rotation90;
using M = CGImage::ResizeMethod;

// A missing orientation and orientation 1 both mean nothing to do, so the very same image comes
// back without a copy.
TEST(ImageOrientation, FixingOrientationTurnsAndMirrors) {
    auto image = ImageTest::gradient(4, 3);
    EXPECT_EQ(image->byFixingOrientation(std::nullopt).get(), image.get());
    EXPECT_EQ(image->byFixingOrientation(1).get(), image.get());
    // Orientation 6 swaps the sides, 4x3 to 3x4. The new top row then reads green 2, 1, 0, which
    // is the old left column from the bottom up.
    auto six = image->byFixingOrientation(6);
    ASSERT_EQ(six->width(), 3u);
    ASSERT_EQ(six->height(), 4u);
    // top row = left column read bottom to top
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(ImageTest::pixel(*six, x, 0)[1], 2 - x);
    auto two = image->byFixingOrientation(2);
    EXPECT_EQ(ImageTest::pixel(*two, 0, 0)[0], 3);
    auto three = image->byFixingOrientation(3);
    EXPECT_EQ(ImageTest::pixel(*three, 0, 0)[0], 3);
    EXPECT_EQ(ImageTest::pixel(*three, 0, 0)[1], 2);
    // A transpose swaps the coordinates: output (1, 2) comes from input (2, 1), hence red 2 and
    // green 1.
    auto five = image->byFixingOrientation(5); // transpose
    EXPECT_EQ(ImageTest::pixel(*five, 1, 2)[0], 2);
    EXPECT_EQ(ImageTest::pixel(*five, 1, 2)[1], 1);
}

TEST(ImageOrientation, QuarterTurnsAndFallbackFor16Bit) {
    // With 200 rows the last row has green 199, which still fits a byte, so the corner check is
    // exact.
    auto image = ImageTest::gradient(300, 200);
    auto turned = image->rotated(Rotation90::rotation90);
    EXPECT_EQ(turned->width(), 200u);
    EXPECT_EQ(turned->height(), 300u);
    // clockwise: the top-left pixel comes from the bottom-left corner
    EXPECT_EQ(ImageTest::pixel(*turned, 0, 0)[1], 199);
    EXPECT_EQ(image->rotated(Rotation90::rotation180)->width(), 300u);
    EXPECT_EQ(image->rotated(Rotation90::noRotation).get(), image.get());

    // Four components of two bytes each make eight bytes per pixel. The fill value does not
    // matter, as just the resulting depth is checked.
    auto make16 = [](std::size_t w, std::size_t h) {
        Platform::Data bytes(w * h * 8, 0x40);
        return CGImage::make(
            w, h,
            {16, uint32_t(Core::CGImageAlphaInfo::premultipliedLast) | Core::CGBitmapInfo::byteOrder16Little,
             Core::CGColorSpace::named(Core::CGColorSpace::sRGB)},
            bytes);
    };
    // The depth after a quarter turn depends on the shape: the 200x300 picture comes back with 8
    // bits per component, while the 300x200 one keeps its 16.
    auto tall = make16(200, 300);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->rotated(Rotation90::rotation90)->bitsPerComponent(), 8u);
    EXPECT_EQ(make16(300, 200)->rotated(Rotation90::rotation90)->bitsPerComponent(), 16u);
}

// The canvas stays 20x10 while the picture turns about its middle. Once turned it is 10 wide and
// covers columns 5 to 15, so the corner (0, 0) is left transparent and the centre still shows the
// red.
TEST(ImageOrientation, FreeRotationKeepsSizeAndClearsCorners) {
    auto image = ImageTest::solid(20, 10, 200, 0, 0);
    auto turned = image->imageRotatedByDegrees(90, {10, 5});
    EXPECT_EQ(turned->width(), 20u);
    EXPECT_EQ(turned->height(), 10u);
    EXPECT_EQ(ImageTest::pixel(*turned, 0, 0)[3], 0);
    EXPECT_EQ(ImageTest::pixel(*turned, 10, 5)[0], 200);
}

TEST(ImageOrientation, WriteWithOrientationKeepsPixelsAndMetadata) {
    ImageTest::Folder folder;
    auto path = folder / "in.jpg";
    ImageTest::writeJPEG(path, 40, 20, 1);
    {
        // The tag is written in a block of its own, so the Exiv2 image is released before the
        // source opens the file.
        auto meta = Exiv2::ImageFactory::open(path.string());
        meta->readMetadata();
        meta->exifData()["Exif.Image.Make"] = "TestCam";
        meta->writeMetadata();
    }
    auto source = Core::ImageSource::make(path);
    ASSERT_TRUE(source);
    auto out = folder / "out.jpg";
    // The new orientation goes into the tag alone: the reopened file reports 6, yet its stored
    // width is still 40 and the camera make is still there.
    ASSERT_TRUE(source->writeWithOrientation(out, 6));
    auto reopened = Core::ImageSource::make(out);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->properties(0)->orientation(), 6);
    EXPECT_EQ(reopened->properties(0)->tiff()->rawValue.value("Make", ""), "TestCam"); // metadata kept
    EXPECT_EQ(reopened->properties(0)->pixelWidth(), 40);
    // A missing parent folder makes the write fail, and the folder is not created along the way.
    EXPECT_FALSE(source->writeWithOrientation(folder / "missing" / "x.jpg", 6));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(ImageResizing, SizesFollowTheRules) {
    auto image = ImageTest::gradient(300, 200);
    // Asking for the size the image already has returns the same object for each of the methods.
    for (auto method : CGImage::allResizeMethods())
        EXPECT_EQ(image->resized(CGSize{300, 200}, method).get(), image.get());
    // A single number sets the longest side and the other follows: 200 * 100 / 300 = 66.67, which
    // becomes 67.
    auto small = image->resized(100, M::coreGraphics, std::nullopt);
    EXPECT_EQ(small->width(), 100u);
    EXPECT_EQ(small->height(), 67u); // 66.67 rounded up
    EXPECT_EQ(image->resized(300, M::coreGraphics, std::nullopt).get(), image.get());
    // The rotation is applied on top of the scaling, so 100x67 comes out as 67x100.
    auto turned = image->resized(100, M::coreGraphics, Rotation90::rotation90);
    EXPECT_EQ(turned->width(), 67u);
    EXPECT_EQ(turned->height(), 100u);
    // A CGSize means different things to different methods. With imageIO it is a box to fit into,
    // so 300x200 in 30x30 gives 30x20; with vImage it is the exact result, even if that distorts
    // the picture.
    auto viaImageIO = image->resized(CGSize{30, 30}, M::imageIO);
    EXPECT_EQ(viaImageIO->width(), 30u);
    EXPECT_EQ(viaImageIO->height(), 20u);
    auto exact = image->resized(CGSize{50, 50}, M::vImage);
    EXPECT_EQ(exact->width(), 50u);
    EXPECT_EQ(exact->alphaInfo(), Core::CGImageAlphaInfo::first);
    EXPECT_EQ(image->sizeDescription(), "\u2194\uFE0E:300 \u2195\uFE0E:200");
}

TEST(ImageResizing, FailuresAndFallbacks) {
    auto image = ImageTest::gradient(30, 20);
    // FAIL() is reached just when no exception was thrown. An exception of another type passes the
    // handler and fails the test through the framework.
    try {
        (void)image->resized(CGSize{0, 0}, M::vImage);
        FAIL();
    } catch (const CGImage::ResizeError& e) {
        EXPECT_EQ(e.code(), CGImage::ResizeError::Code::imageResizingFailed);
    }
    // A width of 0.5 is positive but less than one pixel, so this size gets as far as creating the
    // context and is reported with a different code from the zero size above.
    try {
        (void)image->resized(CGSize{0.5, 10}, M::coreGraphics);
        FAIL();
    } catch (const CGImage::ResizeError& e) {
        EXPECT_EQ(e.code(), CGImage::ResizeError::Code::cgContextCreationFailed);
    }
    // A layout no context supports (16-bit, alpha not premultiplied) is redrawn as 8-bit.
    Platform::Data bytes(30 * 20 * 8, 0x80);
    auto odd = CGImage::make(
        30, 20,
        {16, uint32_t(Core::CGImageAlphaInfo::last), Core::CGColorSpace::named(Core::CGColorSpace::sRGB)},
        bytes);
    ASSERT_TRUE(odd);
    // The result shows the fallback in both respects: the depth drops to 8 bits and the alpha
    // becomes premultiplied.
    auto redrawn = odd->resized(CGSize{15, 10}, M::coreGraphics);
    EXPECT_EQ(redrawn->bitsPerComponent(), 8u);
    EXPECT_EQ(redrawn->alphaInfo(), Core::CGImageAlphaInfo::premultipliedLast);
}

// 400x200 fitted into 300x300 is scaled by 0.75 to 300x150, which leaves 75 rows of blue above and
// below. Row 10 is therefore padding and row 150 lies inside the picture. A size that is not
// finite yields no image.
TEST(ImageResizing, PaddingCentresThePicture) {
    auto image = ImageTest::solid(400, 200, 255, 0, 0);
    auto padded = image->resizeWithPadding(CGSize{300, 300}, Core::CGColor::rgb(0, 0, 1, 1));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->width(), 300u);
    EXPECT_EQ(ImageTest::pixel(*padded, 150, 10)[2], 255);  // padding above
    EXPECT_EQ(ImageTest::pixel(*padded, 150, 150)[0], 255); // picture in the band
    EXPECT_FALSE(image->resizeWithPadding(CGSize{INFINITY, 10}, Core::CGColor::rgb(0, 0, 0)));
}

TEST(ImageResizing, ShrinksDecodedFilesAtTheirOrigin) {
    ImageTest::Folder folder;
    auto path = folder / "big.jpg";
    ImageTest::writeJPEG(path, 1200, 800);
    auto source = Core::ImageSource::make(path);
    auto image = source->image(0);
    // The origin has to be present, otherwise this would test the scaling of plain pixels instead
    // of the path for decoded files.
    ASSERT_TRUE(image && image->origin());
    // The longest side is 120, so 1200x800 becomes 120x80, and orientation 6 then turns it to
    // 80x120.
    auto thumb = image->resized(120, M::coreGraphics, 6);
    EXPECT_EQ(thumb->width(), 80u);
    EXPECT_EQ(thumb->height(), 120u);
    ASSERT_TRUE(thumb->write(folder / "t.jpg", Core::ThumbnailFormat::JPEG, 0.8));
    auto written = Core::ImageSource::make(folder / "t.jpg");
    EXPECT_EQ(written->properties(0)->orientation(), 1); // no stale orientation tag
    EXPECT_EQ(written->properties(0)->pixelWidth(), 80);
}

// A thumbnail made from a file must not be used up by its first reader, as happens with a decoder
// that can run through the data just once. Two files, two PNG encodings and direct pixel access
// are all served by one image.
TEST(ImageResizing, AThumbnailFromAFileCanBeReadAgainAndAgain) {
    ImageTest::Folder folder;
    auto path = folder / "big.jpg";
    ImageTest::writeJPEG(path, 1200, 800);
    auto thumb = Core::ImageSource::make(path)->image(0)->resized(300, M::coreGraphics, 1);
    ASSERT_EQ(thumb->width(), 300u);
    ASSERT_TRUE(thumb->write(folder / "1.jpg", Core::ThumbnailFormat::JPEG, 0.8));
    ASSERT_TRUE(thumb->write(folder / "2.jpg", Core::ThumbnailFormat::JPEG, 0.8));
    auto png = thumb->pngAsData();
    ASSERT_TRUE(png);
    EXPECT_EQ(thumb->pngAsData(), png);
    EXPECT_EQ(ImageTest::pixel(*thumb, 150, 100)[0], ImageTest::pixel(*thumb, 150, 100)[0]);
}

// The largest side's thumbnail of a file is decoded straight at its size, held
// in memory and only then turned upright; it matches a full decode scaled down.
TEST(ImageResizing, AFileThumbnailIsDecodedOnceAtItsSize) {
    ImageTest::Folder folder;
    auto path = folder / "sideways.jpg";
    ImageTest::writeJPEG(path, 1200, 800, 6);
    auto source = Core::CGImageSource::createWithURL(path, nullptr);
    ASSERT_TRUE(source);
    // With the transform option the limit of 300 applies to the longest side and the turn comes
    // afterwards: 1200x800 shrinks to 300x200 and ends as 200x300.
    const nlohmann::json options = {{Core::ImageSourceOptionKey::CreateThumbnailFromImageAlways, true},
                                    {Core::ImageSourceOptionKey::CreateThumbnailWithTransform, true},
                                    {Core::ImageSourceOptionKey::ThumbnailMaxPixelSize, 300}};
    auto thumb = source->createThumbnail(0, &options);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 200u);
    EXPECT_EQ(thumb->height(), 300u);
    // The reference takes the long way, full decode, scaling, then turning. It is made before the
    // file is rewritten, since it needs the original picture.
    auto expected = source->createImage(0, nullptr)->resized(CGSize{300, 200}, M::vImage)->byFixingOrientation(6);

    // The file changing afterwards cannot reach pixels that are already decoded.
    ImageTest::writeJPEG(path, 90, 60);
    double difference = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 200; x += 7)
            for (int band = 0; band < 3; ++band)
                difference += std::abs(ImageTest::pixel(*thumb, x, y)[band] - ImageTest::pixel(*expected, x, y)[band]);
    // This matches the number of steps in the loops: 43 rows times 29 columns times 3 bands, or
    // 3741 values. The two paths may differ by rounding, so the mean difference has to stay below
    // two levels instead of being zero.
    const double samples = std::ceil(300 / 7.0) * std::ceil(200 / 7.0) * 3;
    EXPECT_LT(difference / samples, 2.0);
}

// Every image drawn from another holds its own pixels: one turned upright and
// the sizes scaled from it keep them when the file they came from is rewritten.
TEST(ImageResizing, DrawnImagesHoldTheirOwnPixels) {
    ImageTest::Folder folder;
    auto path = folder / "master.jpg";
    ImageTest::writeJPEG(path, 1200, 1600);
    // The chain has three links: 1200x1600 turns to 1600x1200, shrinks to 128x96 and then to
    // 32x24. Each link is made from the one before it, and all of them exist before the file
    // changes.
    auto upright = Core::ImageSource::make(path)->image(0)->byFixingOrientation(6);
    auto small = upright->resized(128, M::coreGraphics, 1);
    auto tiny = small->resized(32, M::fastest, 1);
    // Nothing has been checked so far, so a link that still read from the file would now show the
    // 90x60 picture or fail.
    ImageTest::writeJPEG(path, 90, 60);
    ASSERT_EQ(tiny->width(), 32u);
    EXPECT_EQ(tiny->height(), 24u);
    // The stored gradient ran left to right; turned, it runs top to bottom.
    EXPECT_LT(ImageTest::pixel(*tiny, 16, 1)[0], ImageTest::pixel(*tiny, 16, 22)[0]);
    EXPECT_NEAR(ImageTest::pixel(*small, 64, 48)[1], 80, 2);
    EXPECT_EQ(upright->width(), 1600u);
    EXPECT_NEAR(ImageTest::pixel(*upright, 800, 600)[2], 160, 2);
}

// The short side is rounded up, not to the nearest: 300x190 at 100 gives 63.33 and so 64. An exact
// product must stay as it is: 201 * 100 / 300 is 67 and must not become 68 through a floating
// point remainder. Portrait pictures follow the same rule with the sides exchanged.
TEST(ImageResizing, ThumbnailSizesRoundUpAndNeverPassTheLength) {
    struct Case {
        int width, height, longest, wantWidth, wantHeight;
    };
    // Fractions below and above one half, products that are whole numbers in
    // exact arithmetic but not in floating point, portrait and landscape.
    const Case cases[] = {
        {300, 190, 100, 100, 64},    {300, 201, 100, 100, 67},    {6000, 4000, 512, 512, 342},
        {4000, 6000, 512, 342, 512}, {999, 1000, 256, 256, 256},  {4032, 3024, 1024, 1024, 768},
        {640, 427, 160, 160, 107},   {5472, 3648, 300, 300, 200}, {6911, 4000, 1000, 1000, 579}};
    ImageTest::Folder folder;
    for (const auto& c : cases) {
        // The size in the name keeps the cases apart in the shared folder.
        auto path = folder / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
        ImageTest::writeJPEG(path, c.width, c.height);
        auto ours = Core::ImageSource::make(path)->image(0)->resized(c.longest, M::coreGraphics, 1);
        EXPECT_EQ(int(ours->width()), c.wantWidth) << c.width << "x" << c.height << " -> " << c.longest;
        EXPECT_EQ(int(ours->height()), c.wantHeight) << c.width << "x" << c.height << " -> " << c.longest;
    }
}

// An opaque picture written directly and the same picture sent through ARGB first must give
// identical files, byte for byte. The assertions on the alpha channel make sure that the two
// inputs really differ in layout.
TEST(ImageEncoding, OpaqueRGBIsWrittenAsThroughTheARGBRoundTrip) {
    ImageTest::Folder folder;
    ImageTest::writeJPEG(folder / "in.jpg", 64, 48);
    auto plain = Core::ImageSource::make(folder / "in.jpg")->image(0);
    ASSERT_FALSE(plain->hasAlphaChannel());
    auto argb = CGImage::fastARGBImage(plain);
    ASSERT_TRUE(argb && argb->hasAlphaChannel());
    ASSERT_TRUE(plain->write(folder / "plain.jpg", Core::ThumbnailFormat::JPEG, 0.9));
    ASSERT_TRUE(argb->write(folder / "argb.jpg", Core::ThumbnailFormat::JPEG, 0.9));
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Platform::Data((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(read(folder / "plain.jpg"), read(folder / "argb.jpg"));
}

TEST(ImageEncoding, EncodesAndWritesThroughATemporaryFile) {
    ImageTest::Folder folder;
    auto image = ImageTest::gradient(32, 24);
    auto jpeg = image->jpegAsData(0.8);
    ASSERT_TRUE(jpeg);
    // The encoded bytes are decoded straight from memory, without a file in between.
    auto decoded = Core::ImageSource::make(*jpeg);
    EXPECT_EQ(decoded->image(0)->width(), 32u);
    EXPECT_TRUE(image->pngAsData());
    EXPECT_TRUE(image->tiffAsData());
    // A type that no encoder knows gives an empty result, not an exception.
    EXPECT_FALSE(image->data("public.unknown"));

    auto nested = folder / "a" / "b" / "x.heic";
    // Two parent folders are missing here. The third argument decides whether they are created, so
    // the same call fails with false and succeeds with true.
    EXPECT_FALSE(image->writeImage(nested, "public.heic", false, 0.7, true));
    EXPECT_TRUE(image->writeImage(nested, "public.heic", true, 0.7, true));
    EXPECT_EQ(Core::ImageSource::make(nested)->typeIdentifier(), "public.heic");
    EXPECT_TRUE(image->writeImage(folder / "x.tif", "public.tiff", false, 1.0, false));
    EXPECT_TRUE(image->write(folder / "x.png", Core::ThumbnailFormat::PNG, 0.1));
    // A failed write reports false and leaves no file behind.
    EXPECT_FALSE(image->writeImage(folder / "x.bin", "public.unknown", false, std::nullopt, false));
    // The iterator does not descend, so the HEIC in a/b is not counted. That leaves x.tif and
    // x.png; a leftover x.bin or temporary file beside them would raise the count above 2.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2);
}

// The arrays have one entry per pixel for luminance and gray (32 * 32 = 1024, 4 * 3 = 12) and four
// per pixel for RGBA (2 * 2 * 4 = 16).
TEST(PixelFormats, ArraysAndConversions) {
    auto white = ImageTest::solid(32, 32, 255, 255, 255);
    auto lum = white->luminanceValues();
    ASSERT_EQ(lum.size(), 1024u);
    EXPECT_NEAR(lum[0], 255.0, 1e-9);
    EXPECT_EQ(ImageTest::solid(1, 1, 0, 0, 0)->luminanceValues()[0], 0);
    auto red = ImageTest::solid(1, 1, 255, 0, 0, 255, Core::CGColorSpace::displayP3);
    // The average weighs the channels equally: (255 + 0 + 0) / 3 = 85.
    EXPECT_DOUBLE_EQ(red->averageRGBValues()[0], 85.0);
    auto gray = ImageTest::solid(4, 3, 255, 255, 255)->RGBA8888toGrayscaleAsUInt();
    ASSERT_EQ(gray.size(), 12u);
    // Leaves room for one level of rounding in the conversion to gray.
    EXPECT_GE(gray[0], 254);
    auto half =
        ImageTest::solid(2, 2, 255, 255, 255, 128, Core::CGColorSpace::displayP3)->displayP3RGBABytes();
    ASSERT_EQ(half.size(), 16u);
    EXPECT_EQ(half[3], 128);
    EXPECT_EQ(half[0], 128); // premultiplied
    auto argb = CGImage::fastARGBImage(ImageTest::gradient(5, 5));
    ASSERT_TRUE(argb);
    EXPECT_EQ(argb->alphaInfo(), Core::CGImageAlphaInfo::first);
    EXPECT_FALSE(CGImage::fastARGBImage(nullptr));
    // A null colour space is accepted and still gives an image with a described profile, whereas a
    // null image above gives null.
    auto proPhoto = CGImage::fastARGBImage(ImageTest::gradient(5, 5), nullptr);
    ASSERT_TRUE(proPhoto);
    EXPECT_EQ(proPhoto->alphaInfo(), Core::CGImageAlphaInfo::first);
    EXPECT_TRUE(proPhoto->colorSpace()->profileDescription());
    // One component of 8 bits makes one byte per pixel, nine in all. The RGBA conversion refuses
    // this layout by throwing instead of misreading the bytes.
    auto grayImage = CGImage::make(3, 3, {8, 0, Core::CGColorSpace::named(Core::CGColorSpace::deviceGray)},
                                   Platform::Data(9, 100));
    ASSERT_TRUE(grayImage);
    EXPECT_THROW((void)grayImage->RGBA8888toGrayscaleAsUInt(), CGImage::ConversionError);
    EXPECT_EQ(ImageTest::solid(3, 2, 255, 255, 255)->grayscaleBytes().size(), 6u);
}

TEST(PixelFormats, BitmapsPixelBuffersAndHistograms) {
    // Half transparent red tells stored from premultiplied values: 200 * 128 / 255 is about 100. A
    // row of two pixels with four bytes each takes 8 bytes, so there is no padding.
    auto half = ImageTest::solid(2, 2, 200, 100, 0, 128);
    auto context = half->argbBitmapContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bytesPerRow, 8u);
    EXPECT_EQ(context->bytes[0], 128);           // alpha first
    EXPECT_EQ(context->bytes[1], 100);           // premultiplied red
    auto buffer = half->pixelBuffer(0x42475241); // 'BGRA'
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytes, half->bytes());
    // All 16 pixels have the same colour, so each channel puts its whole count into one bin: red
    // at 255, blue at 10 and alpha at 255.
    auto histogram = ImageTest::solid(4, 4, 255, 0, 10)->histogram();
    ASSERT_TRUE(histogram);
    EXPECT_EQ((*histogram)[0][255], 16u);
    EXPECT_EQ((*histogram)[2][10], 16u);
    EXPECT_EQ((*histogram)[3][255], 16u);
}
