/*
 * Checks how a catalog's rotation, the EXIF orientation, the source type and the editing software
 * are combined into one orientation number for a preview. The main test is a table run through the
 * member form of computeCGOrientationFor; later tests cover its log line, the static form that
 * reads a catalog preview and a representation, and the form that takes a high-resolution record.
 * A separate test covers previewProfileCorrection, which picks a colour correction from the same
 * kind of representation data. Orientation results follow the EXIF numbering from 1 to 8, and an
 * empty result means that none could be decided.
 */
#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/RotationHelper.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "tests/support/RecordingLogger.h"

using namespace MediaIO;
using Persistence::EditOriginSoftware;
using Persistence::SourceType;

namespace {

// One table row; the fields are filled by position, so their order must match the rows.
struct Case {
    SourceType source;
    // Rotation is in degrees and may be negative or a full turn; exif is an orientation number
    // that may be absent or out of range.
    std::optional<std::int64_t> rotation, exif;
    std::optional<EditOriginSoftware> editOrigin;
    bool fullSize;
    // Makes the preview path equal to the master path, which stands for a preview that is the
    // master file itself.
    bool previewIsMaster;
    std::optional<int> expected;
};

} // namespace

TEST(RotationHelper, DecidesByCatalogKindRotationAndExif) {
    const std::optional<EditOriginSoftware> none;
    // In the Lightroom rows without an edit origin, rotation sets the turn and exif adds only
    // mirroring: 90 with 6 gives 6, 90 with the mirrored 5 gives 5, and 0 with 6 gives 1. For
    // Finder, -90 and 360 both end as no turn, so the result is 1, or 2 when exif is mirrored.
    // CaptureOne gives 1 for a separate preview but 6 when the full-size preview is the master. An
    // exif of 9 gives no result in the iViewMedia row, while a missing one gives 1 for MediaPro.
    const Case cases[] = {
        {SourceType::Lightroom, 90, 6, none, false, false, 6},
        {SourceType::Lightroom, 90, 5, none, false, false, 5},
        {SourceType::Lightroom, 0, 6, none, false, false, 1},
        {SourceType::Lightroom, 180, 4, none, false, false, 4},
        {SourceType::Lightroom, 270, std::nullopt, none, false, false, 8},
        {SourceType::Finder, -90, 1, none, false, false, 1},
        {SourceType::Finder, -90, 2, none, false, false, 2},
        {SourceType::Finder, 360, 7, none, false, false, 2},
        {SourceType::iViewMedia, 90, 9, none, false, false, std::nullopt},
        {SourceType::MediaPro, 90, std::nullopt, none, false, false, 1},
        {SourceType::MediaPro, 0, 6, none, false, false, 6},
        {SourceType::CaptureOne, 90, 6, none, false, false, 1},
        {SourceType::CaptureOne, 90, 6, none, true, true, 6},
        {SourceType::Finder, 90, 6, EditOriginSoftware::ON1, false, false, 1},
        {SourceType::Finder, 90, 6, EditOriginSoftware::Nitro, true, true, 6},
        {SourceType::Finder, 90, 6, EditOriginSoftware::DxOPureRAW, false, false, 6},
        {SourceType::LightroomCloud, 90, 6, none, true, true, 1},
        {SourceType::Lightroom, 90, 6, EditOriginSoftware::DXOPhotoLab, true, false, 1},
        {SourceType::Lightroom, 90, 6, EditOriginSoftware::DXOPhotoLab, false, false, 6},
        {SourceType::Lightroom, 90, 5, EditOriginSoftware::DXOPhotoLab, true, true, 5},
    };
    RotationHelper helper(nullptr);
    for (const auto& c : cases) {
        // -1 marks an absent value in the trace; no row uses it as a real one.
        SCOPED_TRACE(testing::Message() << int(c.source) << " rot " << c.rotation.value_or(-1) << " exif "
                                        << c.exif.value_or(-1));
        // The master path passed below is fixed, so this choice alone decides whether the two
        // paths match.
        std::optional<std::string> path = c.previewIsMaster ? std::string("/v/m.jpg") : std::string("/p/prev.jpg");
        EXPECT_EQ(helper.computeCGOrientationFor(c.fullSize, path, c.rotation, c.exif,
                                                 std::filesystem::path("/v/m.jpg"), c.editOrigin, c.source),
                  c.expected);
    }
}

// The logged text is compared whole, so a change to its wording or spacing breaks this test.
TEST(RotationHelper, LogsOneDebugLineExceptForCloudFullSizePreviews) {
    auto logger = std::make_shared<QuilloTest::RecordingLogger>();
    RotationHelper helper(logger->logger());
    helper.computeCGOrientationFor(true, std::string("/p.jpg"), 90, 6, std::nullopt, std::nullopt, SourceType::Finder);
    ASSERT_EQ(logger->texts().size(), 1u);
    // The absent master URL leaves an empty space before the bar, and the number after the bar is
    // the decided orientation.
    EXPECT_EQ(logger->texts()[0], "[RotationHelper] Rotation for preview (fullsize:yes) pPath:/p.jpg masterAbsoluteUrl: | 6");
    helper.computeCGOrientationFor(true, std::nullopt, 0, 1, std::nullopt, std::nullopt, SourceType::LightroomCloud);
    // The logger accumulates its texts, so a count that is still 1 means the cloud call added
    // nothing.
    EXPECT_EQ(logger->texts().size(), 1u);
}

// Called on the class, without a helper or logger. Rotation 270 alone would be 8; orientation 2
// adds mirroring, which turns it into 7.
TEST(RotationHelper, TheCatalogPreviewFormReadsTheRepresentation) {
    Persistence::Representation representation;
    representation.rotation = 270;
    representation.orientation = 2;
    CatalogKit::VersionPreview preview;
    preview.quality = CatalogKit::PreviewQuality::largeSize;
    preview.path = "/p.jpg";
    EXPECT_EQ(RotationHelper::computeCGOrientationFor(preview, Persistence::PathDetails{}, representation,
                                                      SourceType::Lightroom),
              7);
}

// Three conditions must hold together: ON1 as edit origin, a develop adjustment and a Finder
// source. The test begins without the adjustment, adds it, and then changes the source, so each
// refusal has a single cause.
TEST(PreviewProfileCorrection, OnlyAdjustedON1FolderImages) {
    Persistence::Representation representation;
    representation.editOrigin = EditOriginSoftware::ON1;
    EXPECT_FALSE(previewProfileCorrection(representation, SourceType::Finder));
    representation.adjustmentStatus = Persistence::AdjustmentStatus(Persistence::AdjustmentStatus::develop);
    auto correction = previewProfileCorrection(representation, SourceType::Finder);
    ASSERT_TRUE(correction);
    EXPECT_EQ(correction->first.kind(), Core::CoreColorProfile::Kind::ProPhoto);
    EXPECT_EQ(correction->second, 1.4);
    EXPECT_FALSE(previewProfileCorrection(representation, SourceType::Lightroom));
}

// The record keeps its source type as an optional raw number, which must be turned into a known
// SourceType first. A missing number and 8 both give no orientation, and neither leaves a log
// line.
TEST(RotationHelper, AHighResolutionRecordNeedsAKnownSourceType) {
    auto logger = std::make_shared<QuilloTest::RecordingLogger>();
    RotationHelper helper(logger->logger());
    MediaIO::HighResRepresentation record;
    record.rotation = 90;
    record.masterOrientation = 1;
    EXPECT_FALSE(helper.computeCGOrientationFor(record, false, std::nullopt));
    // Has to stay a number that no SourceType uses; if the enumeration grows to include it, pick
    // another.
    record.sourceType = 8;
    EXPECT_FALSE(helper.computeCGOrientationFor(record, false, std::nullopt));
    EXPECT_TRUE(logger->texts().empty());
    record.sourceType = 1; // Lightroom
    // Rotation 90 with an unmirrored orientation of 1 gives 6, the same rule as in the Lightroom
    // rows of the table.
    EXPECT_EQ(helper.computeCGOrientationFor(record, false, std::nullopt), 6);
}
