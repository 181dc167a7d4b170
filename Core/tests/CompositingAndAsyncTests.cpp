/*
 * Checks drawing one image onto another, masking, rounded corners and placeholders, and then the
 * future-based versions of the image operations. Results are judged by size and by single pixels
 * chosen inside, outside or on the edge of the drawn area. Unusable input is expected to give a
 * null image or, in the asynchronous case, an exception from the future.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Core/ImageAsync/ImageAsync.h"
#include "ImageTestSupport.h"

using namespace Core;

TEST(Compositing, CanvasSizesAndMasks) {
    auto base = ImageTest::solid(100, 100, 255, 0, 0);
    auto overlay = ImageTest::solid(50, 200, 0, 0, 255);
    EXPECT_EQ(base->composite(nullptr, {0, 0}).get(), base.get());
    auto both = base->composite(overlay, {10, 10});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->width(), 100u);
    // The canvas takes the larger extent on each axis: 100 from the base and 200 from the overlay.
    EXPECT_EQ(both->height(), 200u);
    auto big = ImageTest::solid(400, 400, 0, 255, 0);
    // The overlay is fitted by the smaller of 100/400 and 50/400, so 400 shrinks to 50 and x = 75
    // stays uncovered.
    auto scaled = ImageTest::solid(100, 50, 0, 0, 0)->compositeAndScale(big, {0, 0}, CGRect(0, 0, 100, 50));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(ImageTest::pixel(*scaled, 25, 25)[1], 255); // overlay drawn 50 × 50 at the bottom-left
    EXPECT_EQ(ImageTest::pixel(*scaled, 75, 25)[1], 0);
    EXPECT_FALSE(base->compositeAndScale(big, {0, 0}, CGRect(0, 0, 0, 50)));

    auto picture = ImageTest::solid(400, 200, 200, 200, 200);
    // The rectangle is given in fractions of the image: on 400 × 200 it spans x 100 to 300 and y
    // 50 to 150. The point (110, 50) tested below therefore lies on its edge, near a corner.
    auto masked =
        picture->masking(CGRect(0.25, 0.25, 0.5, 0.5), CGColor::rgb(0, 0, 0, 1), CGColor::rgb(1, 0, 0, 1), 2);
    ASSERT_TRUE(masked);
    EXPECT_EQ(ImageTest::pixel(*masked, 200, 100)[0], 200); // centre untouched
    EXPECT_EQ(ImageTest::pixel(*masked, 10, 10)[0], 0);     // outside masked
    EXPECT_EQ(ImageTest::pixel(*masked, 110, 50)[0], 255);  // corner arm (20 px from the corner)
    EXPECT_TRUE(picture->maskingAndPlaceHolder(CGColor::rgb(0, 0, 0, 0.5), "Missing"));
}

TEST(Compositing, RoundedCornersAndPlaceholders) {
    auto tall = ImageTest::gradient(100, 300);
    EXPECT_FALSE(
        ImageTest::solid(100, 300, 1, 2, 3)->roundedImage(10)); // no context for unpremultiplied alpha
    auto rounded = tall->roundedImage(50);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(ImageTest::pixel(*rounded, 0, 0)[3], 0);
    EXPECT_EQ(ImageTest::pixel(*rounded, 50, 150)[3], 255);
    // The radius may reach half the shorter side, here 100/2 = 50, and not more.
    EXPECT_FALSE(tall->roundedImage(51));
    EXPECT_FALSE(CGImage::placeholderImage({0, 100}, "x", CGColor::rgb(1, 1, 1)));
    EXPECT_FALSE(CGImage::placeholderImage({INFINITY, 100}, "x", CGColor::rgb(1, 1, 1)));
    auto placeholder = CGImage::placeholderImage({300, 200}, "No preview", CGColor::rgb(1, 1, 1));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->width(), 300u);
    bool dark = false;
    // Glyph positions depend on the font, so the scan accepts any dark pixel in the middle third
    // of the centre row.
    for (int x = 100; x < 200 && !dark; ++x)
        dark = ImageTest::pixel(*placeholder, x, 100)[0] < 128;
    EXPECT_TRUE(dark); // the text is drawn in the middle
}

TEST(ImageAsync, TwinsMatchTheirNamesakesAndPassErrors) {
    auto image = ImageTest::gradient(300, 200);
    auto a =
        ImageAsync::resized(image, 100, CGImage::ResizeMethod::coreGraphics, Rotation90::rotation90).get();
    // Orientation 6 is the same quarter turn as rotation90, so both results must match byte for
    // byte.
    auto b = image->resized(100, CGImage::ResizeMethod::coreGraphics, std::optional<int>(6));
    EXPECT_EQ(a->bytes(), b->bytes());
    auto failing = ImageAsync::resized(image, CGSize{0, 0}, CGImage::ResizeMethod::vImage);
    // The call itself returns normally; the error is stored in the future and thrown by get().
    EXPECT_THROW(failing.get(), CGImage::ResizeError);
    std::vector<std::future<CGImageRef>> many;
    for (int i = 0; i < 16; ++i)
        many.push_back(ImageAsync::rotated(image, Rotation90::rotation90));
    for (auto& f : many)
        EXPECT_EQ(f.get()->width(), 200u);
    ImageTest::Folder folder;
    EXPECT_TRUE(ImageAsync::write(image, folder / "a.png", ThumbnailFormat::PNG, 0.1).get());
}
