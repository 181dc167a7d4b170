#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper_FastCatalogPreview.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

void writeJPEG(const fs::path& path, std::size_t width, std::size_t height) {
    fs::create_directories(path.parent_path());
    Platform::Data bytes(width * height * 4, 120);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    auto data = Core::CGImage::make(width, height, Core::CGImage::Format{}, bytes)->jpegAsData(0.9);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                static_cast<std::streamsize>(data->size()));
}

std::vector<Core::CGImageRef> drain(Core::AsyncStream<Core::CGImageRef>& stream) {
    std::vector<Core::CGImageRef> images;
    while (auto image = stream.next(std::chrono::seconds(20)))
        images.push_back(*image);
    return images;
}

} // namespace

TEST(FinderCatalogFastPreview, DeliversAtMostTheLimitOfSmallImages) {
    QuilloTest::TempDir dir;
    for (int i = 0; i < 5; ++i)
        writeJPEG(dir.path() / ("sub/p" + std::to_string(i) + ".JPG"), 800, 600);
    dir.write("clip.mov", "x");
    dir.write("p0.xmp", "<x/>");
    auto stream = fetchPreviewImages(dir.path(), 3);
    const auto images = drain(stream);
    ASSERT_EQ(images.size(), 3u);
    for (const auto& image : images)
        EXPECT_LE(std::max(image->width(), image->height()), 200u);
}

TEST(FinderCatalogFastPreview, NoImagesForALimitOfZeroOrAFolderWithoutPictures) {
    QuilloTest::TempDir dir;
    dir.write("notes.txt", "x");
    dir.write("clip.mov", "x");
    auto none = fetchPreviewImages(dir.path(), 10);
    EXPECT_TRUE(drain(none).empty());
    writeJPEG(dir.path() / "a.jpg", 64, 64);
    auto zero = fetchPreviewImages(dir.path(), 0);
    EXPECT_TRUE(drain(zero).empty());
    auto missing = fetchPreviewImages(dir.path() / "missing", 10);
    EXPECT_TRUE(drain(missing).empty());
}
