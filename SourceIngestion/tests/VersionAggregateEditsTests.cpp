// What a version's edits give its representation: the render signature, the
// adjustment marks, crop and straighten, the displayed size of a Capture One
// variant, the editing software and the thumbnail format mark.

#include <gtest/gtest.h>

#include "CatalogKit/Adjustments/GeometryAdjustments.h"
#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"
#include "CatalogKit/Utils/EXIF.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/VersionAggregates.h"

using namespace SourceIngestion;

namespace {

// Its uuid M1 is what the versions below return as masterUuid. The stored master made in build has
// the internal uuid MASTER, so the catalog's id and the stored one cannot be mistaken for each
// other.
class Master final : public CatalogKit::MasterDefinition {
public:
    std::string uuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return std::string("/photos/a.jpg"); }
};

class Metadata final : public CatalogKit::PhotoFullMetadata {
public:
    std::shared_ptr<const CatalogKit::EXIF> exif() const override { return exif_; }
    // The getter hands out a pointer to const, while this public member stays writable, so a test
    // can fill in EXIF values before it builds the version.
    std::shared_ptr<CatalogKit::EXIF> exif_ = std::make_shared<CatalogKit::EXIF>(std::nullopt, std::nullopt, std::nullopt);
};

// The defaults describe an unedited, upright 4000x3000 photo, and each test changes just the
// fields it is about. The getters read the fields when they are called, so the changes must come
// before build.
class EditedVersion final : public CatalogKit::VersionDefinition,
                            public CatalogKit::HasPhotoFullMetadata,
                            public CatalogKit::HasRenderSignature {
public:
    std::string uuid() const override { return "V1"; }
    std::string masterUuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return path; }
    // The version and its master report the same fixed 4000x3000, so a different size in a result
    // has to come from the adjustment stack.
    std::optional<double> pixelWidth() const override { return 4000; }
    std::optional<double> pixelHeight() const override { return 3000; }
    std::optional<double> masterPixelWidth() const override { return 4000; }
    std::optional<double> masterPixelHeight() const override { return 3000; }
    std::optional<int> rotation() const override { return rotationDegrees; }
    std::optional<CatalogKit::EXIFOrientation> masterOrientation() const override { return orientation; }
    std::shared_ptr<const CatalogKit::ImageAdjustmentStack> imageAdjustments() const override { return stack; }
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> fsMetadata() const override { return metadata; }
    std::optional<std::string> renderSignature() const override { return signature; }
    std::optional<CatalogKit::RenderSignatureKind> renderSignatureKind() const override { return kind; }

    std::optional<std::string> path = std::string("/photos/a.jpg");
    std::optional<int> rotationDegrees = 0;
    std::optional<CatalogKit::EXIFOrientation> orientation = CatalogKit::EXIFOrientation::TopLeft;
    // Null stands for a version without adjustments, for which the tests expect an empty
    // adjustment status, no crop and no angle.
    std::shared_ptr<const CatalogKit::ImageAdjustmentStack> stack;
    std::shared_ptr<Metadata> metadata = std::make_shared<Metadata>();
    std::optional<std::string> signature;
    std::optional<CatalogKit::RenderSignatureKind> kind;
};

// A stack whose only edit is an enabled straighten of `degrees`.
std::shared_ptr<const CatalogKit::ImageAdjustmentStack> straightened(double degrees) {
    // The adjustment names Capture One even when the version is built for a Lightroom source. The
    // source type given to build is thus what differs between the tests that expect the file's
    // size and those that expect the straightened one.
    return std::make_shared<CatalogKit::EmptyImageAdjustmentStack>(
        CatalogKit::AdjustmentSize{4000, 3000}, false, false, false, 0, 0, std::nullopt,
        CatalogKit::StraightenAdjustment(CatalogKit::CatalogType::captureOne(), true, degrees));
}

// Runs the function under test with a fresh source and master for each call, so results can be
// compared without state carried over. The source type is the argument that the tests vary.
VersionAggregate build(const CatalogKit::VersionMediaDefinition& version, Persistence::SourceType type,
                       VersionAggregateOptions options = {}) {
    SourceAggregate source;
    source.source = SourceAggregate::makeSource("file:///photos/", type);
    MasterAggregate master;
    master.master.internalUuid = "MASTER";
    return makeVersionAggregate(Master(), version, master, source, {}, options);
}

} // namespace

TEST(VersionAggregateEdits, TheRenderSignatureAndItsKindAreKept) {
    EditedVersion version;
    EXPECT_FALSE(build(version, Persistence::SourceType::Lightroom).version.renderSignature);
    version.signature = "DIGEST";
    version.kind = CatalogKit::RenderSignatureKind::lightroomDevelopDigest;
    auto r = build(version, Persistence::SourceType::Lightroom).version;
    EXPECT_EQ(r.renderSignature, "DIGEST");
    // The kind is stored as text, not as the enumerator, so this spelling is part of what is kept.
    EXPECT_EQ(r.renderSignatureKind, "lightroomDevelopDigest");
}

TEST(VersionAggregateEdits, AStraightenedVersionIsMarkedCroppedWithItsAngleAndCrop) {
    EditedVersion version;
    // The same version before the edit: it shows that the mark, the crop and the angle checked
    // below come from the stack.
    auto plain = build(version, Persistence::SourceType::Lightroom).version;
    EXPECT_TRUE(plain.adjustmentStatus.isEmpty());
    EXPECT_FALSE(plain.crop);
    EXPECT_FALSE(plain.straighten);

    version.stack = straightened(2.5);
    auto r = build(version, Persistence::SourceType::Lightroom).version;
    EXPECT_TRUE(r.adjustmentStatus.contains(Persistence::AdjustmentStatus::geometry));
    EXPECT_EQ(r.straighten, 2.5);
    ASSERT_TRUE(r.crop);
    // Three colons separate four numbers.
    EXPECT_EQ(std::count(r.crop->begin(), r.crop->end(), ':'), 3) << *r.crop;
    // Six characters are one digit, the point and four decimals: 0.9312 fits, and a whole 1 has to
    // be written as 1.0000.
    EXPECT_EQ(r.crop->substr(r.crop->rfind(':') + 1).size(), 6u) << "four decimals: " << *r.crop;
    EXPECT_EQ(r.pixelWidth, 4000) << "only Capture One shows the straightened size";

    // Equal to the stack of straightened(2.5) except for the enabled flag. The angle is still
    // recorded in it, but a disabled straighten must not be reported.
    auto disabled = std::make_shared<CatalogKit::EmptyImageAdjustmentStack>(
        CatalogKit::AdjustmentSize{4000, 3000}, false, false, false, 0, 0, std::nullopt,
        CatalogKit::StraightenAdjustment(CatalogKit::CatalogType::captureOne(), false, 2.5));
    version.stack = disabled;
    EXPECT_FALSE(build(version, Persistence::SourceType::Lightroom).version.straighten);
}

TEST(VersionAggregateEdits, ACroppedCaptureOneVariantShowsItsStraightenedSizeAsDisplayed) {
    struct Case {
        std::optional<CatalogKit::EXIFOrientation> orientation;
        int rotation;
        bool swapped;
    };
    // The orientation and the rotation add up. RightTop is itself a quarter turn, so RightTop with
    // 0 is 90 degrees and swaps the sides, while RightTop with 90 is 180 degrees and leaves them.
    // A missing orientation is expected to come out swapped, unlike TopLeft.
    for (const auto& c : std::vector<Case>{
             {CatalogKit::EXIFOrientation::TopLeft, 0, false},
             {CatalogKit::EXIFOrientation::TopLeft, 90, true},
             {CatalogKit::EXIFOrientation::RightTop, 0, true},
             {CatalogKit::EXIFOrientation::RightTop, 90, false},
             {std::nullopt, 0, true},
         }) {
        EditedVersion version;
        version.orientation = c.orientation;
        version.rotationDegrees = c.rotation;
        // Ten degrees change the size of a 4000x3000 photo but do not make it taller than wide, so
        // a portrait result comes from the orientation and the rotation.
        version.stack = straightened(10);
        auto r = build(version, Persistence::SourceType::CaptureOneSession).version;
        EXPECT_EQ(r.type, Persistence::RepresentationType::Variant);
        // A width of 0 would also differ from 4000 and pass the next check, so it is ruled out
        // first.
        ASSERT_GT(r.pixelWidth, 0);
        EXPECT_NE(r.pixelWidth, 4000) << "the straightened bounds, not the file's size";
        EXPECT_EQ(r.pixelWidth < r.pixelHeight, c.swapped) << r.pixelWidth << "x" << r.pixelHeight;
    }
}

TEST(VersionAggregateEdits, TheEditingSoftwareComesFromTheSidecarTheDocumentOrTheEXIF) {
    struct Case {
        std::optional<CatalogKit::SideCarType> sideCar;
        std::string path;
        std::optional<Persistence::EditOriginSoftware> origin;
    };
    using E = Persistence::EditOriginSoftware;
    // The two .afphoto rows show the precedence: without a sidecar the document's extension gives
    // Affinity, but an xmp sidecar, which names no software, leaves the origin empty instead of
    // falling back to the extension. The .jpg paths of the other sidecar rows contribute nothing.
    for (const auto& c : std::vector<Case>{
             {CatalogKit::SideCarType::dxo, "/p/a.jpg", E::DXOPhotoLab},
             {CatalogKit::SideCarType::on1, "/p/a.jpg", E::ON1},
             {CatalogKit::SideCarType::xmpNitro, "/p/a.jpg", E::Nitro},
             {CatalogKit::SideCarType::xmp, "/p/a.afphoto", std::nullopt},
             {std::nullopt, "/p/a.afphoto", E::Affinity},
             {std::nullopt, "/p/a.jpg", std::nullopt},
         }) {
        CatalogKit::FinderVersionDefinition record;
        record.uuid = "V1";
        record.masterUuid = "M1";
        record.url = c.path;
        record.sideCarType = c.sideCar;
        CatalogKit::FinderVersionItem version(record);
        EXPECT_EQ(build(version, Persistence::SourceType::Finder).version.editOrigin, c.origin) << c.path;
    }
    // Any other catalog's document, and the software the EXIF names.
    EditedVersion document;
    document.path = std::string("/p/a.afdesign");
    EXPECT_EQ(build(document, Persistence::SourceType::Lightroom).version.editOrigin, E::Affinity);
    EditedVersion exported;
    // The path keeps its .jpg default, so the extension says nothing and the answer must come from
    // this text. It carries a version number, so it has to be recognised without being equal to a
    // bare product name.
    exported.metadata->exif_->photo.software = "DxO PureRAW 3.1";
    EXPECT_EQ(build(exported, Persistence::SourceType::Lightroom).version.editOrigin, E::DxOPureRAW);
}

TEST(VersionAggregateEdits, HeicThumbnailsMarkNewRepresentations) {
    EditedVersion version;
    // Built with the default options, so the mark has to be asked for.
    auto jpeg = build(version, Persistence::SourceType::Finder).version;
    EXPECT_FALSE(jpeg.thumbnailComputationStatus.contains(Persistence::ThumbnailComputationStatuses::heicFormat));
    VersionAggregateOptions heic;
    heic.heicThumbnails = true;
    auto marked = build(version, Persistence::SourceType::Finder, heic).version;
    // Compares the whole set, so another status set along with the format mark would fail too,
    // which contains would let through.
    EXPECT_EQ(marked.thumbnailComputationStatus,
              Persistence::ThumbnailComputationStatusSet{Persistence::ThumbnailComputationStatuses::heicFormat});
}
