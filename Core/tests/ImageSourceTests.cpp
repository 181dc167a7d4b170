/*
 * Tests ImageSource from opening to decoding. A source is made from a path, from bytes in memory,
 * or empty and then fed through update(). The checks compare its status, where 0 stands for a
 * complete image, with the properties, images and errors it then gives. Tests that need files
 * write them into a temporary folder of their own, so no test depends on another's files.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Core/ImageIO/ImageSource.h"
#include "Core/Rotation/Rotation90.h"
#include "ImageTestSupport.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

using Core::ImageSource;

// The JPEG is stored as 40 by 30 with orientation 6, a quarter turn. So pixelWidth() stays 40,
// while the oriented width is 30.
TEST(ImageSource, OpensFileReadsPropertiesAndCachesPerIndex) {
    ImageTest::Folder folder;
    auto path = folder / "a.jpg";
    ImageTest::writeJPEG(path, 40, 30, 6);
    auto source = ImageSource::make(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->status(), 0);
    EXPECT_FALSE(source->error());
    EXPECT_EQ(source->count(), 1u);
    EXPECT_EQ(source->typeIdentifier(), "public.jpeg");
    auto props = source->properties(0);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth(), 40);
    EXPECT_EQ(props->orientation(), 6);
    EXPECT_EQ(props->orientedPixelSize()->width, 30);
    EXPECT_EQ(Core::Rotation90s::fromImageSource(*source), Core::Rotation90::rotation90);

    ImageSource::ImageOptions thumbOptions;
    thumbOptions.thumbnailMaxPixelSize = 10;
    auto first = source->image(0, thumbOptions);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 40u);
    EXPECT_EQ(source->image(0).get(), first.get()); // the cache ignores options
    // A copy compares equal and hands out the very same image object, so decoded images are shared
    // between copies. Comparing addresses shows this; comparing sizes would not.
    ImageSource copy = *source;
    EXPECT_EQ(copy, *source);
    EXPECT_EQ(copy.image(0).get(), first.get());
    EXPECT_EQ(first->maxDimension(), 40);
    EXPECT_EQ(first->minDimension(), 30);
}

TEST(ImageSource, MissingFileGivesNothingAndGarbageIsUnknownType) {
    ImageTest::Folder folder;
    EXPECT_FALSE(ImageSource::make(folder / "missing.jpg"));
    // A hundred bytes of value 7 still give a source, but one with status -3 and an error. A
    // missing file gives no source at all, so callers have to check both the result and its
    // status.
    auto garbage = ImageSource::make(Platform::Data(100, 7));
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status(), -3);
    ASSERT_TRUE(garbage->error());
    EXPECT_EQ(garbage->error()->errorDescription(), "Unsupported image file type.");
    EXPECT_FALSE(garbage->image(0));
    EXPECT_FALSE(garbage->properties(0));
}

// Statuses 0, -1 and -2 make no error, so the absence of an error does not prove that the status
// is 0.
TEST(ImageSource, ErrorTextsFollowStatus) {
    for (int status : {0, -1, -2})
        EXPECT_FALSE(ImageSource::Error::make(status)) << status;
    EXPECT_EQ(ImageSource::Error::make(-4)->errorDescription(), "Invalid image file.");
    EXPECT_EQ(ImageSource::Error::make(-5)->errorDescription(), "Unexpectedly found the end of the file.");
    // A status without a text of its own, such as 3, still makes an error, described as "Unknown".
    auto odd = ImageSource::Error::make(3);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->description(), "Unknown");
    EXPECT_EQ(
        *odd->errorDescription(),
        "An error was returned in errorDescription but the status was not anticipated: status = Unknown");
}

TEST(ImageSource, IncrementalUpdatesClearCacheAndNotify) {
    ImageTest::Folder folder;
    auto path = folder / "b.jpg";
    ImageTest::writeJPEG(path, 16, 16);
    std::ifstream in(path, std::ios::binary);
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), {});

    auto source = ImageSource::incremental();
    // Both observers write to this list by reference, so it has to outlive them.
    std::vector<std::string> seen;
    auto& center = Platform::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(ImageSource::didUpdateData(), source.cgImageSource().get(),
                                 [&](const Platform::Notification& n) { seen.push_back(n.name); });
    auto t2 = center.addObserver(ImageSource::didFinalizeData(), source.cgImageSource().get(),
                                 [&](const Platform::Notification& n) { seen.push_back(n.name); });
    Platform::Data half(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    source.update(half, false);
    EXPECT_NE(source.status(), 0);
    // Each update passes the data from its beginning, not just the new part: first half the file,
    // then the whole of it.
    source.update(bytes, false);
    auto partial = source.image(0);
    ASSERT_TRUE(partial);
    // The bytes are the same as before, but the update still drops the cached image. The test
    // holds on to partial, so a newly decoded image cannot reuse its address and the comparison
    // below is sound.
    source.update(bytes, true);
    EXPECT_EQ(source.status(), 0);
    // This has to come before the next image(0), which may fill the cache again.
    EXPECT_FALSE(source.isCached(0));
    EXPECT_NE(source.image(0).get(), partial.get());
    // Three updates give four notices, because the last one also announces that the data is final.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], ImageSource::didFinalizeData());

    auto truncated = ImageSource::incremental();
    truncated.update(half, true);
    EXPECT_TRUE(truncated.error());
}

// Cut files must report -5, while extra bytes after a complete image must leave the status at 0.
// Looking only at the last bytes of a file could not tell these apart.
TEST(ImageSource, FilesThatStopBeforeTheirEndAreNotComplete) {
    ImageTest::Folder folder;
    auto jpeg = folder / "whole.jpg";
    ImageTest::writeJPEG(jpeg, 64, 48);
    Core::ensureVips();
    auto png = folder / "whole.png";
    vips::VImage::new_from_file(jpeg.c_str()).pngsave(png.c_str());
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Platform::Data((std::istreambuf_iterator<char>(in)), {});
    };
    auto withTrailer = [](Platform::Data d) {
        // Data after the image, as motion photos and maker trailers add; it
        // holds an end-of-image marker of its own.
        for (int b :
             std::initializer_list<int>{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 0xFF, 0xD9, 'm', 'p', '4', '2'})
            d.push_back(std::uint8_t(b));
        return d;
    };
    struct Case {
        const char* name;
        Platform::Data bytes;
        int status;
    };
    auto jpegBytes = read(jpeg), pngBytes = read(png);
    // The 40 bytes cut from the JPEG include its two-byte end marker and some of what precedes it.
    // The 12 bytes cut from the PNG are exactly its IEND chunk: 4 for the length, 4 for the type,
    // no data and 4 for the checksum.
    std::vector<Case> cases = {
        {"whole JPEG", jpegBytes, 0},
        {"JPEG cut in its scan", Platform::Data(jpegBytes.begin(), jpegBytes.end() - 40), -5},
        {"JPEG with a trailer", withTrailer(jpegBytes), 0},
        {"JPEG padded with zeros",
         [&] {
             auto d = jpegBytes;
             d.resize(d.size() + 100, 0);
             return d;
         }(),
         0},
        {"whole PNG", pngBytes, 0},
        {"PNG without IEND", Platform::Data(pngBytes.begin(), pngBytes.end() - 12), -5},
        {"PNG with a trailer", withTrailer(pngBytes), 0},
    };
    for (const auto& c : cases) {
        auto path = folder / "case";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before make() reads it. Opening it also empties what the previous case left at the same
        // path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        EXPECT_EQ(ImageSource::make(path)->status(), c.status) << c.name << " from a file";
        EXPECT_EQ(ImageSource::make(c.bytes)->status(), c.status) << c.name << " from bytes";
    }
}
