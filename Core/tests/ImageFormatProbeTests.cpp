/*
 * Compares two ways of finding an image's loader: reading the first bytes, and libvips' search
 * through its loaders. A table writes one file per format from a common JPEG; each file is then
 * opened both by path and from memory. Counters read before and after a source is used show how
 * many probes and searches it cost. A second test covers error texts and empty input.
 */
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "Core/ImageIO/ImageSource.h"
#include "ImageTestSupport.h"

using Core::ImageSource;

namespace {

Platform::Data bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Platform::Data((std::istreambuf_iterator<char>(in)), {});
}

// The argument is evaluated first, so the search has finished when the error buffer is cleared; a
// failed search leaves no message behind for later calls. A null name becomes nullopt, and a found
// one is copied into a string.
std::optional<std::string> searched(const char* loader) {
    vips_error_clear();
    return loader ? std::optional<std::string>(std::string(loader)) : std::nullopt;
}

struct Case {
    const char* name;
    // Writes the file from a JPEG of 40 x 30 at `jpeg`.
    std::function<void(const std::filesystem::path& path, const std::filesystem::path& jpeg)> write;
    // True where photoLoader must name the loader from the first bytes; for the others it must
    // return nothing.
    bool photoFormat;
    // 0 goes with a readable image; with -3 and -4 the source still exists but has an error and
    // neither properties nor image.
    Core::CGImageSourceStatus status;
    std::optional<std::string> typeIdentifier; // of the photo formats
};

std::vector<Case> cases() {
    // libvips picks the format to write from the suffix. The file is then renamed to the bare
    // path, so the extension cannot help the probe.
    auto save = [](const char* suffix) {
        return [suffix](const std::filesystem::path& path, const std::filesystem::path& jpeg) {
            vips::VImage::new_from_file(jpeg.c_str()).write_to_file((path.string() + suffix).c_str());
            std::filesystem::rename(path.string() + suffix, path);
        };
    };
    auto text = [](std::string content) {
        return [content](const std::filesystem::path& path, const std::filesystem::path&) {
            std::ofstream(path, std::ios::binary) << content;
        };
    };
    // The last two entries separate two failures: a file that starts with the JPEG marker keeps
    // its type and gets -4, while plain text has no type and gets -3.
    return {
        {"JPEG", [](const auto& path, const auto& jpeg) { std::filesystem::copy_file(jpeg, path); }, true, 0,
         "public.jpeg"},
        {"PNG", save(".png"), true, 0, "public.png"},
        {"TIFF", save(".tif"), true, 0, "public.tiff"},
        {"HEIC", [](const auto& path, const auto& jpeg) { ImageTest::writeHEIC(path, jpeg); }, true, 0,
         "public.heic"},
        {"AVIF",
         [](const auto& path, const auto& jpeg) {
             // The same saver as for HEIC files can write AVIF; the compression option selects
             // AV1.
             vips::VImage::new_from_file(jpeg.c_str())
                 .heifsave(path.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1));
         },
         true, 0, "public.avif"},
        {"GIF", save(".gif"), false, 0, std::nullopt},
        {"WebP", save(".webp"), false, 0, std::nullopt},
        {"JPEG start, then no image", text("\xFF\xD8\xFF\xE0 this is no JPEG at all, only text"), true, -4,
         "public.jpeg"},
        {"text", text("hello, this is no image"), false, -3, std::nullopt},
    };
}

} // namespace

// For every format, the loader that the first bytes name is the one libvips'
// search of all its loaders picks; the photo formats need no search, and a
// source works its format out once however much is asked of it.
TEST(ImageFormatProbe, FirstBytesNameTheLoaderThatTheSearchWouldFindAndOneProbePerSource) {
    ImageTest::Folder folder;
    const auto jpeg = folder / "source.jpg";
    ImageTest::writeJPEG(jpeg, 40, 30, 6);
    const auto all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        SCOPED_TRACE(c.name);
        const auto path = folder / ("case-" + std::to_string(i));
        c.write(path, jpeg);
        const auto bytes = bytesOf(path);

        const auto fileSearch = searched(vips_foreign_find_load(path.c_str()));
        const auto bufferSearch = searched(vips_foreign_find_load_buffer(bytes.data(), bytes.size()));
        const auto fileLoader = Core::photoLoader(path);
        const auto bufferLoader = Core::photoLoader(bytes);
        if (c.photoFormat) {
            // This holds for the broken JPEG as well: both ways go by its opening bytes, not by
            // whether it decodes.
            EXPECT_EQ(fileLoader, fileSearch);
            EXPECT_EQ(bufferLoader, bufferSearch);
        } else {
            EXPECT_FALSE(fileLoader);
            EXPECT_FALSE(bufferLoader);
        }

        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "bytes");
            // The counts run on from case to case, so differences are compared. They are read
            // after the direct photoLoader calls above, which therefore do not count.
            const auto before = Core::formatProbeCounts();
            auto source = fromFile ? ImageSource::make(path) : ImageSource::make(bytes);
            // Even unreadable content yields a source; its status carries the failure.
            ASSERT_TRUE(source);
            EXPECT_EQ(source->status(), c.status);
            // Other formats keep the type their searched loader gives.
            const auto searchedType = fileSearch ? Core::typeIdentifierForLoader(*fileSearch) : std::nullopt;
            EXPECT_EQ(source->typeIdentifier(), c.photoFormat ? c.typeIdentifier : searchedType);
            const auto properties = source->properties(0);
            if (c.status == 0) {
                ASSERT_TRUE(properties);
                EXPECT_EQ(properties->pixelWidth(), 40);
                EXPECT_EQ(properties->pixelHeight(), 30);
                auto image = source->image(0);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->width(), 40u);
            } else {
                EXPECT_FALSE(properties);
                EXPECT_FALSE(source->image(0));
                ASSERT_TRUE(source->error());
            }
            const auto after = Core::formatProbeCounts();
            // Status, type, properties and image have all been asked for by now, and together they
            // may cost one probe. Only the formats outside the photo group add a search, exactly
            // one.
            EXPECT_EQ(after.probes - before.probes, 1u);
            EXPECT_EQ(after.loaderSearches - before.loaderSearches, c.photoFormat ? 0u : 1u);
        }
    }
}

TEST(ImageFormatProbe, ErrorsOfUnknownAndBrokenFilesStayTheSame) {
    ImageTest::Folder folder;
    // The .jpg name does not make text a JPEG: the content decides, so the error is the
    // unsupported type.
    const auto text = folder / "notes.jpg";
    std::ofstream(text) << "hello, this is no image";
    auto unknown = ImageSource::make(text);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error()->errorDescription(), "Unsupported image file type.");

    const auto broken = folder / "broken.jpg";
    // The marker is enough to recognise the type, so this one is reported as invalid rather than
    // unsupported.
    std::ofstream(broken, std::ios::binary) << "\xFF\xD8\xFF\xE0 only text after the marker";
    auto invalid = ImageSource::make(broken);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->error()->errorDescription(), "Invalid image file.");

    // Without any bytes there is no format to name: the source is still made, with status -3, and
    // photoLoader returns nothing for the file or for an empty buffer.
    const auto empty = folder / "empty.png";
    std::ofstream(empty).close();
    auto none = ImageSource::make(empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status(), -3);
    EXPECT_FALSE(Core::photoLoader(empty));
    EXPECT_FALSE(Core::photoLoader(Platform::Data()));
}
