#include <gtest/gtest.h>

#include <fstream>

#include "Persistence/Models/App/Master/Master.h"
#include "TestSupport.h"

using namespace Persistence;
using PersistenceTests::TempDir;
using Core::ThumbnailsSize;

namespace {

// A stand-in image: the file holds "width height"; any other content does not open.
struct FakeImage {
    Master::Size size;
};

Master::ThumbnailReader<FakeImage> reader(int* opened = nullptr) {
    return {[opened](const std::filesystem::path& path) -> std::optional<FakeImage> {
                if (opened)
                    ++*opened;
                std::ifstream in(path);
                double w = 0, h = 0;
                if (!(in >> w >> h))
                    return std::nullopt;
                return FakeImage{{w, h}};
            },
            [](const FakeImage& image) -> std::optional<Master::Size> {
                if (image.size.width < 0)
                    return std::nullopt;
                return image.size;
            }};
}

class BestThumbnail : public ::testing::Test {
protected:
    std::string image(const std::string& name, const std::string& content) {
        auto path = dir.file(name);
        std::ofstream(path) << content;
        return path;
    }
    TempDir dir;
};

} // namespace

TEST(MasterValues, RotationInQuarterTurns) {
    using R = Core::Rotation90;
    struct Case {
        std::optional<std::int64_t> rotation;
        R expected;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, R::noRotation},
                                           {0, R::noRotation},
                                           {90, R::rotation90},
                                           {180, R::rotation180},
                                           {270, R::rotation270},
                                           {450, R::rotation90},
                                           {-90, R::rotation270},
                                           {360, R::noRotation},
                                           {361, R::noRotation},
                                           {630, R::rotation270},
                                           {-450, R::rotation270},
                                           {45, R::noRotation},
                                           {std::int64_t(1) << 40, R::noRotation},
                                           {(std::int64_t(1) << 40) * 360 + 180, R::rotation180}}) {
        Master m;
        m.rotation = c.rotation;
        EXPECT_EQ(m.rotation90(), c.expected) << c.rotation.value_or(-1);
    }
}

TEST_F(BestThumbnail, TheFirstLargeEnoughImageFromTheSmallestKindUp) {
    Master m;
    m.miniThumbnailPath = image("mini.jpg", "100 60");
    m.thumbnailPath = image("thumb.jpg", "300 512");
    m.previewPath = image("preview.jpg", "2048 1536");
    struct Case {
        ThumbnailsSize size;
        std::optional<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{{ThumbnailsSize::tiny, m.miniThumbnailPath},
                                           {ThumbnailsSize::mini, m.miniThumbnailPath},
                                           {ThumbnailsSize::small, m.thumbnailPath},
                                           {ThumbnailsSize::mediumLarge, m.thumbnailPath},
                                           {ThumbnailsSize::large, m.previewPath},
                                           {ThumbnailsSize::huge, m.previewPath}}) {
        auto best = m.bestThumbnail(c.size, reader());
        ASSERT_TRUE(best) << Core::ThumbnailsSizes::codingKey(c.size);
        EXPECT_EQ(best->path, *c.expected) << Core::ThumbnailsSizes::codingKey(c.size);
    }
    auto best = m.bestThumbnail(ThumbnailsSize::small, reader());
    EXPECT_EQ(best->imageSource.size, (Master::Size{300, 512}));

    m.previewPath = image("preview.jpg", "1500 1000");
    EXPECT_FALSE(m.bestThumbnail(ThumbnailsSize::huge, reader()));
}

TEST_F(BestThumbnail, RawFilesOtherThanDNGAreNeverUsed) {
    Master m;
    m.miniThumbnailPath = image("mini.jpg", "100 100");
    m.thumbnailPath = image("thumb.CR2", "4000 3000");
    m.previewPath = image("preview.dng", "600 400");
    int opened = 0;
    auto best = m.bestThumbnail(ThumbnailsSize::small, reader(&opened));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->path, *m.previewPath);
    EXPECT_EQ(opened, 2); // the CR2 file is not even opened
}

TEST_F(BestThumbnail, MissingUnreadableAndSizelessFilesArePassedOver) {
    Master m;
    m.miniThumbnailPath = dir.file("gone.jpg");
    m.thumbnailPath = image("thumb.jpg", "not an image");
    m.previewPath = image("preview.jpg", "-1 -1");
    int opened = 0;
    EXPECT_FALSE(m.bestThumbnail(ThumbnailsSize::tiny, reader(&opened)));
    EXPECT_EQ(opened, 2);

    m.previewPath = image("preview.jpg", "64 32");
    auto best = m.bestThumbnail(ThumbnailsSize::mini, reader());
    ASSERT_TRUE(best);
    EXPECT_EQ(best->path, *m.previewPath);

    Master empty;
    EXPECT_TRUE(empty.thumbnailCandidates().empty());
    EXPECT_FALSE(empty.bestThumbnail(ThumbnailsSize::tiny, reader()));
}
