#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/FSItemDefaults.h"
#include "CatalogKit/Utils/EXIF.h"
#include "Platform/Foundation/TimeZone.h"

using namespace CatalogKit;
using namespace std::chrono;
using O = EXIFOrientation;

namespace {

EXIF exifSized(std::optional<std::int64_t> w, std::optional<std::int64_t> h) {
    EXIF exif(std::nullopt, std::nullopt, std::nullopt);
    exif.image.pixelWidth = w;
    exif.image.pixelHeight = h;
    return exif;
}

std::optional<FSMetadataView> view(const EXIF* exif, std::optional<O> orientation = std::nullopt) {
    FSMetadataView v;
    v.exif = exif;
    v.orientation = orientation;
    return v;
}

} // namespace

TEST(FileSystemItemDefaults, PhotoSizesFollowTheMetadataOrientationAndRotationTheTag) {
    auto exif = exifSized(6000, 4000);
    exif.image.orientation = O::RightTop;
    const auto turned = view(&exif, O::RightTop);
    EXPECT_EQ(FSPhotoDefaults::fileSize(turned), (FSPhotoDefaults::Size{6000.0, 4000.0}));
    EXPECT_EQ(FSPhotoDefaults::pixelSize(turned), (FSPhotoDefaults::Size{4000.0, 6000.0}));
    EXPECT_DOUBLE_EQ(*FSPhotoDefaults::aspectRatio(FSPhotoDefaults::pixelSize(turned)), 4000.0 / 6000.0);

    const auto upright = view(&exif, O::TopLeft);
    EXPECT_EQ(FSPhotoDefaults::masterRotation(upright), 90);
    EXPECT_EQ(FSPhotoDefaults::pixelSize(upright), (FSPhotoDefaults::Size{6000.0, 4000.0}));

    auto flat = exifSized(100, 0);
    EXPECT_FALSE(FSPhotoDefaults::aspectRatio(FSPhotoDefaults::pixelSize(view(&flat))));
    EXPECT_EQ(FSPhotoDefaults::pixelSize(view(&flat)), (FSPhotoDefaults::Size{100.0, 0.0}));

    const std::vector<std::pair<std::optional<O>, std::optional<int>>> table{
        {O::TopLeft, 0},      {O::TopRight, 0},      {O::BottomRight, 180}, {O::BottomLeft, 180},
        {O::LeftTop, 90},     {O::RightTop, 90},     {O::RightBottom, 270}, {O::LeftBottom, 270},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [orientation, degrees] : table)
        EXPECT_EQ(FSPhotoDefaults::rotation(orientation), degrees);
    EXPECT_EQ(FSPhotoDefaults::genericMasterPixelSize(270, {3.0, 2.0}), (FSPhotoDefaults::Size{2.0, 3.0}));
    EXPECT_EQ(FSPhotoDefaults::genericMasterPixelSize(180, {3.0, 2.0}), (FSPhotoDefaults::Size{3.0, 2.0}));
}

TEST(FileSystemItemDefaults, NoMetadataGivesAbsentAnswersWithTheirSubstitutes) {
    const std::optional<FSMetadataView> none;
    EXPECT_EQ(FSPhotoDefaults::masterOrientation(none), O::TopLeft);
    EXPECT_FALSE(FSPhotoDefaults::colorSpaceName(none));
    EXPECT_FALSE(FSPhotoDefaults::masterRotation(none));
    EXPECT_FALSE(FSPhotoDefaults::pixelSize(none).first);
    EXPECT_FALSE(FSPhotoDefaults::captureDateTimeZoneIdentifier(none));
    EXPECT_EQ(FSPhotoDefaults::previewPath("/p/IMG_1.JPG"), "/p/IMG_1.JPG");
    EXPECT_FALSE(FSPhotoDefaults::previewPath("/p/IMG_1.HEIC"));
    EXPECT_FALSE(FSPhotoDefaults::previewPath("/p/IMG_1.CR2"));
    EXPECT_FALSE(FSPhotoDefaults::fullSizePreviewPath("/p/IMG_1.CR2"));
    EXPECT_EQ(FSPhotoDefaults::fullSizePreviewPath("/p/IMG_1.jpg"), "/p/IMG_1.jpg");
    EXPECT_DOUBLE_EQ(FSVideoDefaults::aspectRatio(FSVideoDefaults::pixelSize(none)), 0.0);
    EXPECT_EQ(FSVideoDefaults::name("/v/Clip 1.mov"), "Clip 1");

    auto exif = exifSized(1, 1);
    EXPECT_FALSE(FSPhotoDefaults::colorSpaceName(view(&exif)));
    exif.photo.colorSpace = EXIFColorSpace::AdobeRGB;
    EXPECT_EQ(FSPhotoDefaults::colorSpaceName(view(&exif)), "");
    exif.photo.colorSpace = EXIFColorSpace::sRGB;
    EXPECT_EQ(FSPhotoDefaults::colorSpaceName(view(&exif)), "sRGB IEC61966-2.1");
}

TEST(FileSystemItemDefaults, ZonesAndVersionDates) {
    const auto capture = Platform::Date(seconds(1'600'000'000));
    const auto original = capture - hours(1);
    EXIF exif(capture, original, std::nullopt);
    exif._captureDateOffset = 3600;
    exif._originalDateOffset = 7200;
    exif.timezone = Platform::TimeZone::named("Europe/Paris");
    const auto v = view(&exif);
    EXPECT_EQ(FSPhotoDefaults::captureDateTimeZoneIdentifier(v), "Europe/Paris");
    EXPECT_EQ(FSPhotoDefaults::versionCaptureDate(v), std::make_pair(std::optional(original), std::optional<std::int64_t>(7200)));
    EXPECT_FALSE(FSPhotoDefaults::versionCaptureDateTimeZoneIdentifier(v));
    exif._originalDateLocal = capture;
    EXPECT_EQ(FSPhotoDefaults::versionCaptureDateTimeZoneIdentifier(view(&exif)), "Europe/Paris");
    for (int offset : {0, 3600}) {
        exif.timezone = Platform::TimeZone::gmtOffset(offset);
        EXPECT_FALSE(FSPhotoDefaults::captureDateTimeZoneIdentifier(view(&exif))) << offset;
    }
}

TEST(FileSystemItemDefaults, VideoFramesAndSignatures) {
    EXIF exif(std::nullopt, std::nullopt, std::nullopt);
    exif.video.pixelWidth = 1920;
    exif.video.pixelHeight = 1080;
    exif.video.orientation = O::RightTop;
    exif.video.duration = 12.5;
    exif.image.orientation = O::TopLeft;
    const auto v = view(&exif, O::TopLeft);
    EXPECT_EQ(FSVideoDefaults::pixelSize(v), (FSVideoDefaults::Size{1080.0, 1920.0}));
    EXPECT_DOUBLE_EQ(FSVideoDefaults::aspectRatio(FSVideoDefaults::pixelSize(v)), 1080.0 / 1920.0);
    EXPECT_EQ(FSVideoDefaults::rotation(v), 90);
    EXPECT_EQ(FSVideoDefaults::duration(v), 12.5);
    exif.video.pixelHeight.reset();
    EXPECT_DOUBLE_EQ(FSVideoDefaults::aspectRatio(FSVideoDefaults::pixelSize(view(&exif))), 0.0);

    // MD5 of "FSMasterDigest" followed by the uuid.
    EXPECT_EQ(FSPhotoDefaults::fileSystemSignature("", ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FSPhotoDefaults::masterSignature("A").size(), 32u);
    EXPECT_EQ(FSPhotoDefaults::masterSignature("A"), FSPhotoDefaults::fileSystemSignature("FSMasterDigestA", ""));
    EXPECT_NE(FSPhotoDefaults::masterSignature("A"), FSPhotoDefaults::versionSignature("A"));
    EXPECT_NE(FSVideoDefaults::masterSignature("A"), FSVideoDefaults::versionSignature("A"));
    EXPECT_NE(FSVideoDefaults::masterSignature("A"), FSPhotoDefaults::masterSignature("A"));
}
