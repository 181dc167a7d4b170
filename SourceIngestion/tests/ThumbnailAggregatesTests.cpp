// The thumbnail stage's records and their shared operations.

#include <gtest/gtest.h>

#include "SourceIngestion/Thumbnail/ThumbnailAggregates.h"

using namespace SourceIngestion;
using Platform::JSON;
using Persistence::EditOriginSoftware;
using Persistence::MediaFileTypes;
using Persistence::Representation;
using Persistence::SourceType;
using Status = Persistence::ThumbnailComputationStatuses;
using Size = Core::ThumbnailsSize;

namespace {

Representation version(std::string uuid) {
    Representation r;
    r.internalUuid = std::move(uuid);
    return r;
}

// Every aggregate gets master "M" and versions "v1" and "v2", so two of them differ only in the
// arguments. The default size of 4000 by 3000 is large, but a .jpg path keeps it from counting as
// a large TIFF.
MasterVersionsThumbnailsAggregate aggregate(SourceType type, MediaFileTypes media = MediaFileTypes::image,
                                            std::optional<std::string> path = std::string("a/b.jpg"),
                                            double width = 4000, double height = 3000) {
    MasterVersionsThumbnailsAggregate a;
    a.sourceUuid = "S";
    a.sourceId = 4;
    a.sourceType = type;
    a.master.internalUuid = "M";
    a.master.mediaFileType = media;
    a.master.masterPath = std::move(path);
    a.master.pixelWidth = width;
    a.master.pixelHeight = height;
    a.setRepresentations({version("v1"), version("v2")});
    return a;
}

} // namespace

// Encoding and decoding are not symmetric: an absent location is written as an explicit null,
// while the summary is dropped in both directions.
TEST(ThumbnailAggregatesTests, CodingLeavesSummaryOutAndNullsAnAbsentLocation) {
    auto a = aggregate(SourceType::Lightroom);
    a.summaryMetadata = SummaryMetadata{1, 2, 3};
    JSON json = a;
    // Checking for the key first tells a written null from a key that was left out.
    EXPECT_TRUE(json.contains("masterPathLocation"));
    EXPECT_TRUE(json["masterPathLocation"].is_null());
    EXPECT_FALSE(json.contains("summaryMetadata"));
    EXPECT_EQ(json["representations"].size(), 2u);
    EXPECT_EQ(json["sourceType"], 1);

    // Put in by hand, since encoding never writes it; decoding must ignore it.
    json["summaryMetadata"] = JSON{{"durationValue", 5}};
    auto back = json.get<MasterVersionsThumbnailsAggregate>();
    EXPECT_FALSE(back.summaryMetadata);
    EXPECT_FALSE(back.masterPathLocation);
    EXPECT_EQ(back.representationsUuids(), (std::vector<std::string>{"v1", "v2"}));
    // A missing location reads the same as a null one. The volume key, in contrast, is required,
    // and decoding throws without it.
    json.erase("masterPathLocation");
    EXPECT_FALSE(json.get<MasterVersionsThumbnailsAggregate>().masterPathLocation);
    json.erase("masterVolume");
    EXPECT_ANY_THROW(json.get<MasterVersionsThumbnailsAggregate>());
}

// The two differ in source type and in versions and are still equal; changing the master's uuid is
// enough to make them unequal. Code that compares aggregates learns nothing about their contents.
TEST(ThumbnailAggregatesTests, IdentityIsTheMastersUuid) {
    auto a = aggregate(SourceType::Finder);
    auto b = aggregate(SourceType::Lightroom);
    b.setRepresentations({});
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.representationsByUuid.empty());
    b.master.internalUuid = "other";
    EXPECT_NE(a, b);
}

TEST(ThumbnailAggregatesTests, MapOperations) {
    auto a = aggregate(SourceType::Finder);
    auto changed = version("v1");
    changed.fileName = std::string("x.jpg");
    // Stored under its own uuid, so it replaces the existing "v1" and does not add a third entry.
    a.storeRepresentation(changed);
    EXPECT_EQ(a.representation("v1")->fileName, std::optional<std::string>("x.jpg"));
    EXPECT_FALSE(a.representation("nope"));
    a.setThumbnailComputationStatus({Status::tinyIsPresent}, "v2");
    // An unknown uuid is ignored and must not create an entry, which the size of 2 below confirms.
    a.setThumbnailComputationStatus({Status::tinyIsPresent}, "nope");
    EXPECT_TRUE(a.representation("v2")->thumbnailComputationStatus.contains(Status::tinyIsPresent));
    EXPECT_EQ(a.representationsByUuid.size(), 2u);
    // Versions are keyed by uuid, so two with the same one leave a single entry.
    a.setRepresentations({version("d"), version("d")});
    EXPECT_EQ(a.representationsByUuid.size(), 1u);
    // The flag decides whether the volume is included in the path details; masterDetails includes
    // it.
    EXPECT_EQ(a.pathDetails(true).relativePath, a.master.masterPath);
    EXPECT_FALSE(a.pathDetails(false).volume);
    auto details = a.masterDetails();
    ASSERT_EQ(details.representationsDetails.size(), 1u);
    EXPECT_TRUE(details.volume);
}

// Images of Finder and CaptureOneSession sources need master previews whatever their size, and
// videos do not. In the Lightroom and ApplePhotos rows only a large TIFF does: an image ending in
// tif or tiff, in upper or lower case, with one side above 1000. So 1001 by 800 qualifies, 1000 by
// 800 does not, and 800 by 1200 does by its height.
TEST(ThumbnailAggregatesTests, NeedsMasterPreviewsTable) {
    struct Case { SourceType type; MediaFileTypes media; std::string path; double w, h; bool needs; };
    const Case cases[] = {
        {SourceType::Finder, MediaFileTypes::image, "a.jpg", 10, 10, true},
        {SourceType::CaptureOneSession, MediaFileTypes::image, "a.jpg", 10, 10, true},
        {SourceType::Finder, MediaFileTypes::video, "a.mov", 10, 10, false},
        {SourceType::Lightroom, MediaFileTypes::image, "a.jpg", 4000, 3000, false},
        {SourceType::Lightroom, MediaFileTypes::image, "a.TIF", 1001, 800, true},
        {SourceType::Lightroom, MediaFileTypes::image, "a.tiff", 1000, 800, false},
        {SourceType::Lightroom, MediaFileTypes::video, "a.tif", 2000, 800, false},
        {SourceType::ApplePhotos, MediaFileTypes::image, "a.Tiff", 800, 1200, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aggregate(c.type, c.media, c.path, c.w, c.h).needsMasterPreviews(), c.needs) << c.path;
    // Without a path there is no extension to test, so even 2000 by 2000 is not a large TIFF.
    EXPECT_FALSE(aggregate(SourceType::Lightroom, MediaFileTypes::image, std::nullopt, 2000, 2000).isLargeTiffMaster());
}

// Each check first depends on the source type: a plain version is refused by the folder check for
// a Lightroom source, and by the Capture One and Luminar Neo check for a folder source.
TEST(ThumbnailAggregatesTests, UnadjustedVersionTests) {
    auto folder = aggregate(SourceType::Finder);
    auto plain = version("p");
    EXPECT_TRUE(folder.isUnadjustedFolderOrCloudVersion(plain));
    auto on1 = version("o");
    // In a folder, ON1 as edit origin makes a version count as adjusted, while DxOPureRAW below
    // does not.
    on1.editOrigin = EditOriginSoftware::ON1;
    EXPECT_FALSE(folder.isUnadjustedFolderOrCloudVersion(on1));
    auto pureRaw = version("r");
    pureRaw.editOrigin = EditOriginSoftware::DxOPureRAW;
    EXPECT_TRUE(folder.isUnadjustedFolderOrCloudVersion(pureRaw));
    auto adjusted = version("a");
    // A nonzero adjustment status is enough to count as adjusted, in both checks.
    adjusted.adjustmentStatus.rawValue = 4;
    EXPECT_FALSE(folder.isUnadjustedFolderOrCloudVersion(adjusted));
    EXPECT_FALSE(aggregate(SourceType::Lightroom).isUnadjustedFolderOrCloudVersion(plain));

    // The ON1 version refused for a folder passes here: this check does not turn it down for its
    // edit origin.
    EXPECT_TRUE(aggregate(SourceType::LuminarNeo).isUnadjustedCaptureOneOrLuminarNeoVersion(on1));
    EXPECT_FALSE(aggregate(SourceType::CaptureOne).isUnadjustedCaptureOneOrLuminarNeoVersion(adjusted));
    EXPECT_FALSE(folder.isUnadjustedCaptureOneOrLuminarNeoVersion(plain));
}

// The fingerprint of the thumbnail bytes also becomes the render signature, but only for an image
// whose signature is unset or was itself taken from a fingerprint.
TEST(ThumbnailAggregatesTests, FingerprintFollowsOnlyImagesWithAFingerprintSignature) {
    const Platform::Data bytes{'a', 'b', 'c'};
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    auto image = version("i");
    EXPECT_EQ(updateThumbnailFingerPrint(image, bytes), std::optional<std::string>(abc));
    EXPECT_EQ(image.renderSignature, std::optional<std::string>(abc));
    EXPECT_EQ(image.renderSignatureKind, std::optional<std::string>("thumbnailFingerprint"));

    auto video = version("v");
    // For a video the fingerprint is stored and the signature stays empty.
    video.masterMediaFileType = MediaFileTypes::video;
    updateThumbnailFingerPrint(video, bytes);
    EXPECT_EQ(video.thumbnailFingerPrint, std::optional<std::string>(abc));
    EXPECT_FALSE(video.renderSignature);

    auto rendered = version("r");
    // A signature of another kind is kept, so new thumbnail bytes cannot overwrite what the
    // catalog supplied.
    rendered.renderSignatureKind = std::string("catalogRender");
    rendered.renderSignature = std::string("sig");
    updateThumbnailFingerPrint(rendered, bytes);
    EXPECT_EQ(rendered.renderSignature, std::optional<std::string>("sig"));

    // Without data the fingerprint is cleared and nothing is returned, but the signature keeps its
    // last value. The two can therefore differ afterwards.
    EXPECT_FALSE(updateThumbnailFingerPrint(image, std::nullopt));
    EXPECT_FALSE(image.thumbnailFingerPrint);
    EXPECT_EQ(image.renderSignature, std::optional<std::string>(abc));
}

// Large was asked for, but its failed write is on record, so only mini is marked as present and
// the failure mark stays. An empty list of sizes gives the set back unchanged.
TEST(ThumbnailAggregatesTests, AddingPresentSizesSkipsFailedWrites) {
    Persistence::ThumbnailComputationStatusSet set{Status::writeLargeFailed};
    auto out = addingPresentSizes({Size::mini, Size::large}, set);
    EXPECT_EQ(out, (Persistence::ThumbnailComputationStatusSet{Status::writeLargeFailed, Status::miniIsPresent}));
    EXPECT_EQ(addingPresentSizes({}, set), set);

    RepresentationThumnbnailIntegrity integrity;
    // JPEG is the default; HEIC applies once the heicFormat mark is in the status set, so the
    // format is read from the statuses.
    EXPECT_EQ(integrity.thumbnailFormat(), Core::ThumbnailFormat::JPEG);
    integrity.thumbnailComputationStatus.insert(Status::heicFormat);
    EXPECT_EQ(integrity.thumbnailFormat(), Core::ThumbnailFormat::HEIC);
}
