/*
 * Checks which previews a representation offers, how each is rated by quality, and how the largest
 * or smallest one is chosen, together with filters over a master's representations and the
 * composite image call. Representations are built in memory and given paths to small files, some
 * of which do not exist, because having a path and having a file are separate questions here. The
 * stated 6000 by 4000 pixels are far larger than the test files, which shows whether a size comes
 * from the record or from the image.
 */
#include <gtest/gtest.h>

#include "MediaIO/CompositeImage.h"
#include "MediaIO/RepresentationPreviews.h"
#include "MediaIO/tests/HighResTestSupport.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"

using namespace MediaIO::RepresentationPreviews;
using CatalogKit::PreviewQuality;

namespace {

Persistence::Representation representation(double width = 6000, double height = 4000) {
    Persistence::Representation r;
    r.externalId = "EXT";
    r.internalUuid = "INT";
    r.pixelWidth = width;
    r.pixelHeight = height;
    return r;
}

// Builds a file with four leading bytes, a 16 by 16 JPEG, the JPEG under test and one trailing
// byte. A reader must skip the prefix, go past the first image and cope with data after the last
// one. The name holds only the width, so two pyramids of equal width in one folder would overwrite
// each other.
std::string pyramidWith(const QuilloTest::TempDir& dir, std::size_t w, std::size_t h) {
    auto small = *HighResTest::grey(16, 16)->jpegAsData(0.8);
    auto last = *HighResTest::grey(w, h)->jpegAsData(0.8);
    Platform::Data bytes{'A', 'g', 'H', 'g'};
    bytes.insert(bytes.end(), small.begin(), small.end());
    bytes.insert(bytes.end(), last.begin(), last.end());
    bytes.push_back(0);
    auto path = (dir / ("pyramid-" + std::to_string(w) + ".lrprev")).string();
    HighResTest::writeBytes(path, bytes);
    return path;
}

} // namespace

TEST(RepresentationPreviews, NoPathsNoPreviews) {
    auto r = representation();
    EXPECT_TRUE(availablePreviews(r).empty());
    EXPECT_FALSE(fullSizePreview(r));
    EXPECT_FALSE(hasExistingPreviewFile(r));
    EXPECT_FALSE(hasPreviewPath(r));
    // A path to a file that is not there counts as a preview path but not as an existing preview
    // file.
    r.previewPath = "/gone/preview.jpg";
    EXPECT_TRUE(hasPreviewPath(r));
    EXPECT_FALSE(hasExistingPreviewFile(r));
}

TEST(RepresentationPreviews, PyramidQualityComesFromTheLastEmbeddedJPEG) {
    QuilloTest::TempDir dir("previews");
    struct Case {
        std::size_t w, h;
        PreviewQuality quality;
    };
    // The step to large lies at 1024 inclusive: 1024 is large and 1023 is small. At 127 the image
    // counts as mini.
    const std::vector<Case> cases{{1024, 683, PreviewQuality::largeSize},
                                  {1023, 682, PreviewQuality::smallSize},
                                  {127, 85, PreviewQuality::miniSize}};
    for (const auto& c : cases) {
        auto r = representation();
        r.pyramidPreviewPath = pyramidWith(dir, c.w, c.h);
        r.pyramidColorProfile = "ProPhoto";
        r.orientation = 6;
        auto previews = availablePreviews(r);
        // The map key says where the preview came from, embedded, while its quality field says how
        // big it is. The two differ for these entries.
        ASSERT_EQ(previews.count(PreviewQuality::embedded), 1u) << c.w;
        const auto& p = previews.at(PreviewQuality::embedded);
        EXPECT_EQ(p.quality, c.quality) << c.w;
        // No path is given because the image is a section inside the pyramid file and is delivered
        // as JPEG data.
        EXPECT_FALSE(p.path);
        EXPECT_EQ(p.dataType, CatalogKit::PreviewDataType::jpegData);
        EXPECT_EQ(p._width, double(c.w));
        EXPECT_EQ(p._orientation, 6);
        EXPECT_EQ(p._profile, Core::CoreColorProfile::ProPhoto());
    }
    // The embedded image has exactly the representation's own dimensions, so it is rated full size
    // although 300 pixels is well below the 1024 step.
    auto exact = representation(300, 200);
    exact.pyramidPreviewPath = pyramidWith(dir, 300, 200);
    EXPECT_EQ(availablePreviews(exact).at(PreviewQuality::embedded).quality, PreviewQuality::fullSize);
}

TEST(RepresentationPreviews, SelectionByQuality) {
    QuilloTest::TempDir dir("previews");
    auto r = representation();
    // Valid EXIF orientations run from 1 to 8, so 9 must be dropped and not passed on.
    r.orientation = 9;
    r.fullSizePreviewPath = HighResTest::writeJPEG(dir / "full.jpg", 60, 40);
    r.previewPath = HighResTest::writeJPEG(dir / "large.jpg", 30, 20);
    r.thumbnailPath = HighResTest::writeJPEG(dir / "small.tif", 12, 8);
    r.miniThumbnailPath = (dir / "missing.jpg").string();
    auto previews = availablePreviews(r);
    // Four paths are set but the mini file was never written, which leaves three.
    EXPECT_EQ(previews.size(), 3u);
    EXPECT_FALSE(previews.at(PreviewQuality::largeSize)._orientation);
    EXPECT_EQ(previews.at(PreviewQuality::smallSize).imageType, CatalogKit::ImageType::TIFF);
    // The second argument is a lower limit. The largest preview from small upwards is the
    // full-size one, and the smallest from mini upwards is small, because mini is missing.
    EXPECT_EQ(largestPreview(r, PreviewQuality::smallSize)->quality, PreviewQuality::fullSize);
    EXPECT_EQ(smallestPreview(r, PreviewQuality::smallSize)->quality, PreviewQuality::smallSize);
    EXPECT_EQ(smallestPreview(r, PreviewQuality::miniSize)->quality, PreviewQuality::smallSize);
    auto full = largestPreview(r, PreviewQuality::fullSize);
    ASSERT_TRUE(full);
    // The width is the representation's 6000, not the 60 of the JPEG behind the path.
    EXPECT_EQ(full->_width, 6000);
    EXPECT_FALSE(full->_profile);
    // No pyramid path is set, so there is nothing at the embedded level.
    EXPECT_FALSE(smallestPreview(r, PreviewQuality::embedded));
    EXPECT_TRUE(hasExistingPreviewFile(r));
}

TEST(RepresentationPreviews, FiltersOfAMastersRepresentations) {
    Persistence::MasterDetails details;
    // The status is a set of bits, with 4 for develop and 8 for geometry; "both" is 4 + 8 = 12. A
    // path is set on two entries, so that filter can be told apart from the ones that look at the
    // status.
    auto add = [&](std::string uuid, std::uint32_t status, bool withPath) {
        Persistence::RepresentationDetails entry;
        entry.representation.internalUuid = std::move(uuid);
        entry.representation.adjustmentStatus = Persistence::AdjustmentStatus(status);
        if (withPath)
            entry.representation.thumbnailPath = "/t.jpg";
        details.representationsDetails.push_back(entry);
    };
    add("none", 0, false);
    add("develop", 4, true);
    add("geometry", 8, false);
    add("both", 12, true);
    auto uuids = [](const std::vector<Persistence::Representation>& list) {
        std::vector<std::string> out;
        for (const auto& r : list)
            out.push_back(r.internalUuid);
        return out;
    };
    EXPECT_EQ(uuids(unadjustedRepresentations(details)), std::vector<std::string>{"none"});
    // An entry is dropped when the geometry bit is set, whatever else is: 8 and 12 go, 0 and 4
    // stay.
    EXPECT_EQ(uuids(representationsWithoutGeometryAdjustment(details)), (std::vector<std::string>{"none", "develop"}));
    EXPECT_EQ(uuids(representationsWithPreviewPath(details)), (std::vector<std::string>{"develop", "both"}));
}

TEST(CompositeImage, TheMosaicArrivesThroughTheFuture) {
    std::vector<Core::CGImageRef> images{HighResTest::grey(10, 10, 20), HighResTest::grey(10, 10, 200)};
    auto background = Core::CGColor::rgb(0, 0, 0);
    // get() waits for the result, so the mosaic is complete when it is checked.
    auto mosaic = MediaIO::createCompositeCGImage(images, {40, 20}, 2, 1, background, 0).get();
    ASSERT_TRUE(mosaic);
    EXPECT_EQ(mosaic->width(), 40u);
    // A zero width, or a zero as the first grid count, gives an empty image through the future. An
    // exception would surface at get() and fail the test.
    EXPECT_FALSE(MediaIO::createCompositeCGImage(images, {0, 20}, 2, 1, background, 0).get());
    EXPECT_FALSE(MediaIO::createCompositeCGImage(images, {40, 20}, 0, 1, background, 0).get());
}
