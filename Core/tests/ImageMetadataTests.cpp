/*
 * Checks what a reader sees of a picture's EXIF data after it has passed through ImageSource. Each
 * test writes a JPEG into its own folder, stamps tags on it with writeExif, and then opens it or a
 * HEIC made from it. The order matters: tags have to be on disk before properties(0) is called,
 * because a source keeps the values of its first read.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Core/ImageIO/ImageSource.h"
#include "ImageTestSupport.h"

using Core::ImageSource;

namespace {

// Make and Model carry trailing spaces on purpose, so a test that reads them back also shows the
// trimming. The GPS entries are there to make a "{GPS}" group appear.
const std::vector<std::pair<std::string, std::string>> kCameraTags = {
    {"Exif.Image.Make", "PENTAX Corporation  "},
    {"Exif.Image.Model", "PENTAX K10D        "},
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},
    {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"},
};

// Gives a readable marker instead of throwing when the group is not an object or the key is
// missing, so a failed comparison says which of the two happened. A key that holds something other
// than text still throws from the JSON library.
std::string text(const nlohmann::json& group, const char* key) {
    return group.is_object() ? group.value(key, std::string("<absent>")) : "<no group>";
}

} // namespace

TEST(ImageMetadata, TextValuesLoseTheirPadding) {
    ImageTest::Folder folder;
    auto path = folder / "padded.jpg";
    ImageTest::writeJPEG(path, 32, 24);
    // Trimming works at the end only and takes NUL bytes as well as spaces. The length 13 is nine
    // letters, two NULs and two spaces; without it the string would stop at the first NUL and the
    // mixed padding would go untested.
    ImageTest::writeExif(path, {{"Exif.Image.Make", "KONICA MINOLTA "},
                                {"Exif.Image.Model", std::string("DiMAGE A2\0\0  ", 13)},
                                {"Exif.Image.Software", "  leading kept"}});
    auto props = ImageSource::make(path)->properties(0);
    ASSERT_TRUE(props);
    auto tiff = props->tiff()->rawValue;
    EXPECT_EQ(text(tiff, "Make"), "KONICA MINOLTA");
    EXPECT_EQ(text(tiff, "Model"), "DiMAGE A2");
    EXPECT_EQ(text(tiff, "Software"), "  leading kept");
}

// Tag 6 asks for a quarter turn. If it were still honoured after decoding, the 512x384 picture
// would report 384x512, so orientation 1 together with the unswapped size shows that the turn is
// not applied a second time.
TEST(ImageMetadata, HEIFFilesShowTheirEXIFAndAreNotTurnedTwice) {
    ImageTest::Folder folder;
    auto jpeg = folder / "phone.jpg";
    ImageTest::writeJPEG(jpeg, 512, 384);
    ImageTest::writeExif(jpeg, kCameraTags, 6);
    // A plain coded image, and a grid whose layout sits in `idat`, as the encoder
    // makes for small pictures (exiv2 0.27 cannot locate its EXIF).
    auto small = folder / "small.jpg";
    ImageTest::writeJPEG(small, 64, 48);
    ImageTest::writeExif(small, kCameraTags, 6);
    for (const auto& [from, size] : {std::pair{jpeg, Core::ImageProperties::PixelSize{512, 384}},
                                     std::pair{small, Core::ImageProperties::PixelSize{64, 48}}}) {
        // filename() returns a copy, so replacing the extension leaves the JPEG's own path as it
        // was.
        auto heic = folder / from.filename().replace_extension(".heic");
        ImageTest::writeHEIC(heic, from);
        SCOPED_TRACE(heic.filename().string());
        auto source = ImageSource::make(heic);
        ASSERT_TRUE(source);
        auto props = source->properties(0);
        ASSERT_TRUE(props);
        ASSERT_TRUE(props->tiff());
        EXPECT_EQ(text(props->tiff()->rawValue, "Model"), "PENTAX K10D");
        ASSERT_TRUE(props->rawValue.contains("{GPS}"));
        EXPECT_EQ(props->orientation(), 1);
        EXPECT_EQ(*props->orientedPixelSize(), size);
    }

    // The loop has already written this file from phone.jpg; here its type and the individual tag
    // values are looked at more closely.
    auto heic = folder / "phone.heic";
    auto source = ImageSource::make(heic);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), "public.heic");
    auto props = source->properties(0);
    ASSERT_TRUE(props);
    ASSERT_TRUE(props->tiff());
    EXPECT_EQ(text(props->tiff()->rawValue, "Make"), "PENTAX Corporation");
    EXPECT_EQ(text(props->tiff()->rawValue, "Model"), "PENTAX K10D");
    ASSERT_TRUE(props->exif());
    EXPECT_EQ(text(props->exif()->rawValue, "DateTimeOriginal"), "2024:05:06 07:08:09");
    ASSERT_TRUE(props->rawValue.contains("{GPS}"));
    EXPECT_EQ(text(props->rawValue["{GPS}"], "GPSLatitudeRef"), "N");
    // The decoder has applied the file's own transform: the EXIF tag 6 is history.
    EXPECT_EQ(props->orientation(), 1);
    EXPECT_EQ(*props->orientedPixelSize(), (Core::ImageProperties::PixelSize{512, 384}));

    // The same tags on the JPEG still turn it.
    auto jpegProps = ImageSource::make(jpeg)->properties(0);
    EXPECT_EQ(jpegProps->orientation(), 6);
    EXPECT_EQ(text(jpegProps->tiff()->rawValue, "Model"), "PENTAX K10D");
}

TEST(ImageMetadata, PropertiesAreReadOncePerSource) {
    ImageTest::Folder folder;
    auto path = folder / "once.jpg";
    ImageTest::writeJPEG(path, 40, 30, 6);
    ImageTest::writeExif(path, kCameraTags, 6);
    auto source = ImageSource::make(path);
    ASSERT_TRUE(source);
    auto first = source->properties(0);
    ASSERT_TRUE(first);
    // Rewriting the file does not reach a source that has read it.
    ImageTest::writeExif(path, {{"Exif.Image.Model", "Other"}}, 3);
    auto again = source->properties(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rawValue, first->rawValue);
    EXPECT_EQ(text(again->tiff()->rawValue, "Model"), "PENTAX K10D");
    EXPECT_EQ(text(ImageSource::make(path)->properties(0)->tiff()->rawValue, "Model"), "Other");
}
