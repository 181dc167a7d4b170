/*
 * Exercises how a thumbnail is picked, scaled, turned, colour converted and written to disk.
 * ThumbnailHelper takes a path, encoded data, an image, a master or a version and returns a
 * VersionThumbnail, whose origin and fidelity tell which source was used. The fakes below supply
 * the paths and previews, and the tests leave out or shrink one source to force the fallback to
 * the next. Other tests work on VersionThumbnail directly, for its codes, writing, upscaling and
 * masking, and on the profile of a VersionPreview.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/FSCatalogDefaults.h"
#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/RawFixtures.h"
#include "Core/Image/CGColorSpace.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
using Method = Core::CGImage::ResizeMethod;

namespace {

// Makes a tightly packed picture with four bytes per pixel. The first byte follows the byte offset
// modulo 251, so pixel 62 has 248 and pixel 63, at offset 252, has 1. The picture is therefore not
// flat, and a colour conversion has varied values to change.
Core::CGImageRef picture(std::size_t width, std::size_t height) {
    Platform::Data bytes(width * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
        bytes[i + 1] = 90;
        bytes[i + 2] = 200;
        bytes[i + 3] = 255;
    }
    return Core::CGImage::make(width, height, Core::CGImage::Format{}, bytes);
}

// Writes PNG for the exact extension .png and JPEG at quality 0.9 for anything else. The folder
// must exist already. The stream is a temporary that closes at the end of its statement, so the
// file is complete when the path is returned.
fs::path writeImage(const fs::path& path, std::size_t width, std::size_t height) {
    auto image = picture(width, height);
    auto data = path.extension() == ".png" ? image->pngAsData() : image->jpegAsData(0.9);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                static_cast<std::streamsize>(data->size()));
    return path;
}

// A master with no paths unless a test sets them, so each test decides which sources exist. The
// default id matches the one that Version::masterUuid returns.
struct Master : MasterDefinition {
    std::string id = "m1";
    std::optional<std::string> path, preview;
    std::optional<int> turned;
    std::string uuid() const override { return id; }
    std::optional<int> rotation() const override { return turned; }
    std::optional<std::string> masterPath() const override { return path; }
    std::optional<std::string> previewPath() const override { return preview; }
};

struct Version : VersionDefinition {
    std::optional<std::string> path;
    std::string uuid() const override { return "v1"; }
    std::string masterUuid() const override { return "m1"; }
    std::optional<std::string> masterPath() const override { return path; }
};

// A reader that lists versions and serves the previews it is given.
class PreviewReader : public HasFSMastersAndVersions<Master, Version>, public virtual HasPreviews {
public:
    std::map<std::string, std::shared_ptr<const Master>> masterMap;
    std::map<PreviewQuality, VersionPreview> previewMap;
    // FSCatalogHelper is not listed as a direct base, so it is initialized here as a virtual base,
    // which is the duty of the most derived class.
    PreviewReader() : FSCatalogHelper("/", {}) {}
    std::map<std::string, std::shared_ptr<const Master>>& fsMasters() override { return masterMap; }
    // The version lookups find nothing, so a thumbnail can come only from the previews below or
    // from a path on the version itself.
    std::shared_ptr<const Version> fsVersion(const std::string&) override { return nullptr; }
    std::optional<std::vector<std::shared_ptr<const Version>>> fsVersions(const std::string&) override { return std::nullopt; }
    void setFSVersion(const std::shared_ptr<const Version>&, const std::string&, const std::shared_ptr<const Master>&) override {}
    std::vector<std::shared_ptr<const Version>> allFSVersions() override { return {}; }
    // Returns the map for whatever version is asked about. An empty map is still a value and not
    // nullopt, which would be a different answer to the caller.
    std::optional<std::map<PreviewQuality, VersionPreview>> previews(const VersionDefinition&) override {
        return previewMap;
    }
    std::optional<VersionPreview> fullSizePreview(const VersionDefinition&) override {
        auto it = previewMap.find(PreviewQuality::fullSize);
        return it == previewMap.end() ? std::nullopt : std::optional<VersionPreview>(it->second);
    }
    bool hasPreview(const VersionDefinition&) override { return !previewMap.empty(); }
    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Unknown); }
    std::filesystem::path getCatalogURL() const override { return "/"; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    CatalogHelperConfiguration configuration_;
};

VersionPreview preview(PreviewQuality quality, std::optional<std::string> path, std::optional<Platform::Data> data) {
    // The data type is set only when there is data. A std::optional that has been moved from still
    // reports holding a value, so the test of data gives the same answer in whichever order the
    // arguments are evaluated.
    return VersionPreview("v1", quality, ImageType::JPG, std::nullopt, std::move(path), std::move(data),
                          data ? std::optional<PreviewDataType>(PreviewDataType::jpegData) : std::nullopt,
                          std::nullopt);
}

} // namespace

TEST(VersionThumbnail, OriginCodes) {
    // The plain kinds use 0 to 4, while the preview qualities start at 100 with miniSize and have
    // unknown just below, at 99.
    const std::vector<std::pair<Origin, std::int64_t>> cases{
        {Origin::Kind::master, 0},         {Origin::Kind::file, 1},
        {Origin::Kind::embeddedPreview, 2}, {Origin::Kind::dngMasterPreview, 3},
        {Origin::Kind::oneOnemasterPreview, 4}, {Origin::preview(PreviewQuality::unknown), 99},
        {Origin::preview(PreviewQuality::miniSize), 100}, {Origin::preview(PreviewQuality::embedded), 104},
    };
    for (const auto& [origin, code] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(origin.code(), code);
        // Decoding must give back the same origin, so a new kind or quality needs a code that no
        // other one uses.
        EXPECT_EQ(Origin::fromCode(code), origin);
    }
    // A code that belongs to nothing decodes to the unknown preview instead of failing. Such a
    // code does not survive a round trip: 57 would be written back as 99.
    EXPECT_EQ(Origin::fromCode(57), Origin::preview(PreviewQuality::unknown));
    EXPECT_EQ(Origin::fromCode(-3), Origin::preview(PreviewQuality::unknown));
    // Origins that are not previews still answer with a quality.
    EXPECT_EQ(Origin(Origin::Kind::file).quality(), PreviewQuality::miniSize);
    EXPECT_EQ(Origin(Origin::Kind::dngMasterPreview).quality(), PreviewQuality::largeSize);
    EXPECT_EQ(Origin(Origin::Kind::oneOnemasterPreview).shortName(), "1:1 from master");
    EXPECT_EQ(localizedDescription(Fidelity::highButSmaller), "High but scaled down");
}

TEST(ThumbnailHelper, PathsDataAndImages) {
    QuilloTest::TempDir dir("thumbs");
    ThumbnailHelper helper;
    auto small = writeImage(dir / "small.png", 100, 60);
    auto t = helper.thumbnail(small.string(), std::nullopt, ThumbnailsSize::medium, Method::coreGraphics,
                              Fidelity::high, Origin::Kind::file);
    EXPECT_EQ(t.image()->maxDimension(), 100) << "never enlarged";
    EXPECT_EQ(t.origin, Origin(Origin::Kind::file));
    try {
        helper.thumbnail((dir / "none.jpg").string(), std::nullopt, ThumbnailsSize::small, Method::coreGraphics,
                         Fidelity::high, Origin::Kind::file);
        // Reached only when the call did not throw, which would otherwise let the test pass
        // without checking the error.
        ADD_FAILURE();
    } catch (const ThumbnailHelperError& e) {
        EXPECT_EQ(e.code(), ThumbnailHelperError::Code::invalidPath);
        EXPECT_EQ(e.path(), (dir / "none.jpg").string());
    }
    // Empty data raises the same error type as a missing file.
    EXPECT_THROW(helper.thumbnail(Platform::Data{}, std::nullopt, ThumbnailsSize::small, Method::coreGraphics,
                                  Fidelity::high, Origin::Kind::file, std::nullopt),
                 ThumbnailHelperError);
    auto jpeg = picture(400, 300)->jpegAsData(0.9);
    // The 6 is an orientation code. The 400 by 300 picture becomes 300 by 400 when turned upright,
    // and scaling the longer side to 128 is a factor of 0.32, so the width is 300 * 0.32 = 96.
    auto fromData = helper.thumbnail(*jpeg, 6, ThumbnailsSize::small, Method::coreGraphics, Fidelity::high,
                                     Origin::Kind::file, std::nullopt);
    EXPECT_EQ(fromData.image()->width(), 96u) << "turned upright for orientation 6";
    EXPECT_EQ(fromData.image()->height(), 128u);
    // In this overload the second argument is an angle in degrees. Turning 300 by 200 makes the
    // height the longer side, so the height is what ends at 128.
    auto rotated = helper.thumbnail(picture(300, 200), 90, ThumbnailsSize::small, Origin::Kind::master,
                                    Method::coreGraphics);
    EXPECT_EQ(rotated.image()->height(), 128u);
}

TEST(ThumbnailHelper, MastersFromTheirPreviewOrTheirFile) {
    QuilloTest::TempDir dir("thumbs");
    ThumbnailHelper helper;
    Master master;
    // No master path is set, so the result shows that a large enough preview file suffices.
    master.preview = writeImage(dir / "preview.jpg", 1000, 800).string();
    auto t = helper.thumbnail(master, ThumbnailsSize::small, nullptr, Method::coreGraphics);
    EXPECT_EQ(t.image()->maxDimension(), 128);
    EXPECT_EQ(t.fidelity, Fidelity::high);
    EXPECT_EQ(t.origin, Origin(Origin::Kind::master));

    // The three sizes tell the sources apart: the preview is 50 wide and the file 100, so a
    // largest side of 100 means that the small preview was passed over.
    Master smallPreview;
    smallPreview.preview = writeImage(dir / "tiny.jpg", 50, 40).string();
    smallPreview.path = writeImage(dir / "master.png", 100, 80).string();
    auto fromFile = helper.thumbnail(smallPreview, ThumbnailsSize::medium, nullptr, Method::coreGraphics);
    EXPECT_EQ(fromFile.image()->maxDimension(), 100);
    // With neither a preview nor a file there is nothing left to try, and the helper throws
    // instead of returning an empty thumbnail.
    Master none;
    EXPECT_THROW(helper.thumbnail(none, ThumbnailsSize::small, nullptr, Method::coreGraphics), ThumbnailHelperError);
}

TEST(ThumbnailHelper, VersionsFallBackThroughTheirPreviews) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir("thumbs");
    ThumbnailHelper helper;
    // This version has no path and the call gets no reader, so no source can be resolved.
    Version version;
    try {
        helper.thumbnail(version, ThumbnailsSize::small, nullptr, Method::coreGraphics);
        ADD_FAILURE();
    } catch (const ThumbnailHelperError& e) {
        EXPECT_EQ(e.code(), ThumbnailHelperError::Code::cannotResolveVersion);
    }
    PreviewReader reader;
    auto mini = writeImage(dir / "mini.jpg", 64, 48);
    reader.previewMap[PreviewQuality::miniSize] = preview(PreviewQuality::miniSize, mini.string(), std::nullopt);
    // Only a 64 by 48 preview exists for the large size. It is used at its own size, and the
    // fidelity marks that it is smaller than asked.
    auto t = helper.thumbnail(version, ThumbnailsSize::large, &reader, Method::coreGraphics);
    EXPECT_EQ(t.fidelity, Fidelity::highButSmaller);
    EXPECT_EQ(t.origin, Origin::preview(PreviewQuality::miniSize));
    EXPECT_EQ(t.image()->maxDimension(), 64);

    // The optional holds a buffer of zero bytes, which counts as a preview that is present but
    // broken. The call throws although the mini preview is still in the map, so broken data does
    // not lead to the smaller previews.
    reader.previewMap[PreviewQuality::largeSize] = preview(PreviewQuality::largeSize, std::nullopt, Platform::Data{});
    EXPECT_THROW(helper.thumbnail(version, ThumbnailsSize::large, &reader, Method::coreGraphics), ThumbnailHelperError)
        << "empty preview data";

    // A preview whose file is gone and no previews that load: the master file.
    reader.previewMap.clear();
    // In contrast to the empty data above, a preview whose file is missing does not end the
    // search. With no other preview in the map, the path set on the version is used.
    reader.previewMap[PreviewQuality::largeSize] = preview(PreviewQuality::largeSize, (dir / "gone.jpg").string(), std::nullopt);
    version.path = writeImage(dir / "master.jpg", 300, 200).string();
    auto fromMaster = helper.thumbnail(version, ThumbnailsSize::small, &reader, Method::coreGraphics);
    // The master file lacks the edits of the version, so its thumbnail must not claim high
    // fidelity.
    EXPECT_EQ(fromMaster.fidelity, Fidelity::uneditedOriginal);
    EXPECT_EQ(fromMaster.origin, Origin(Origin::Kind::master));
    // The capture covers the whole test, so this shows that the message was logged but not by
    // which of the calls.
    EXPECT_TRUE(log.contains("Target size preview not found. Will fallback on smaller previews"));
}

TEST(VersionThumbnail, WritingNeverLinksToTheOriginal) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir("thumbs");
    auto original = writeImage(dir / "original.jpg", 40, 30);
    // Measured before any writing, as the reference for both size checks below.
    const auto originalBytes = std::filesystem::file_size(original);
    VersionThumbnail byFile(original, Fidelity::high, Origin::Kind::file);
    auto destination = dir / "cache" / "t.jpg";
    std::filesystem::create_directories(destination.parent_path());
    std::ofstream(destination) << "old";
    // The last argument allows replacing an existing file. Without it the call returns nothing and
    // logs the failure.
    EXPECT_FALSE(byFile.writeOrCopy(destination, Core::ThumbnailFormat::JPEG, 0.8, false))
        << "an existing destination is not replaced without the flag";
    EXPECT_TRUE(log.contains("Failed to copy thumbnail  because of error: "));
    auto bytes = byFile.writeOrCopy(destination, Core::ThumbnailFormat::JPEG, 0.8, true);
    ASSERT_TRUE(bytes);
    // The size equals that of the source file, as expected of a plain copy; the format and quality
    // arguments leave a thumbnail held as a file alone.
    EXPECT_EQ(bytes->size(), originalBytes);
    EXPECT_FALSE(std::filesystem::is_symlink(destination));
    // The check for a symbolic link would miss a hard link. Appending to the destination would
    // then lengthen the source file as well, which the next line rules out.
    std::ofstream(destination, std::ios::app) << "later write";
    EXPECT_EQ(std::filesystem::file_size(original), originalBytes) << "the original is untouched";

    VersionThumbnail byImage(picture(20, 10), Fidelity::high, Origin::Kind::master);
    // A thumbnail held as an image has no file to copy and is encoded instead. The returned data
    // must be what was written, so its size is compared with the file.
    auto png = byImage.writeOrCopy(dir / "cache" / "t.png", Core::ThumbnailFormat::PNG, 1.0, false);
    ASSERT_TRUE(png);
    EXPECT_EQ(std::filesystem::file_size(dir / "cache" / "t.png"), png->size());

    // A dangling link is removed.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    // Asking whether the path exists follows the link and finds nothing, since the target was
    // never created. The removal therefore has to look at the link itself, as is_symlink does
    // below.
    VersionThumbnail::removeIfExists(dir / "dangling");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "dangling"));
}

TEST(VersionThumbnail, UpscalesOnlySmallerImages) {
    VersionThumbnail small(picture(300, 200), Fidelity::high, Origin::Kind::master);
    // The longer side goes from 300 to 512, so the height would be 200 * 512 / 300 = 341.33 and is
    // rounded up to 342.
    small.upscale(512);
    EXPECT_EQ(small.image()->width(), 512u);
    EXPECT_EQ(small.image()->height(), 342u);
    VersionThumbnail large(picture(600, 400), Fidelity::high, Origin::Kind::master);
    // The longer side of 600 is already above 512, so the call must neither enlarge nor shrink the
    // image.
    large.upscale(512);
    EXPECT_EQ(large.image()->width(), 600u);
}

TEST(VersionThumbnail, MaskingReplacesTheImage) {
    VersionThumbnail thumbnail(picture(40, 20), Fidelity::high, Origin::Kind::master);
    // Kept to compare the image handles, not the pixels: masking has to put a new image in place
    // and leave the width as it was.
    auto before = thumbnail.image();
    thumbnail.masked(Core::CGRect(Core::CGPoint{5, 5}, Core::CGSize{10, 10}), Core::CGColor::rgb(0, 0, 0, 0.5),
                     std::nullopt, 1.0);
    ASSERT_TRUE(thumbnail.image());
    EXPECT_NE(thumbnail.image(), before);
    EXPECT_EQ(thumbnail.image()->width(), 40u);
}

TEST(ThumbnailHelper, ARawMasterUsesItsEmbeddedThumbnailFirst) {
    QuilloTest::TempDir dir("thumbs");
    ThumbnailHelper helper;
    auto embedded = picture(400, 300)->jpegAsData(0.9);
    Master raw;
    raw.path = (dir / "IMG_1.dng").string();
    // The file carries a 400 by 300 JPEG, larger than the small size asks for, so it can be used
    // without decoding the RAW data.
    CatalogKitTest::writeDNG(*raw.path, embedded, 400, 300);
    auto t = helper.thumbnail(raw, ThumbnailsSize::small, nullptr, Method::coreGraphics);
    EXPECT_EQ(t.origin, Origin(Origin::Kind::embeddedPreview));
    EXPECT_EQ(t.fidelity, Fidelity::high);
    // Scaling 400 by 300 to a longer side of 128 gives 128 by 96; the rotation below swaps the
    // two.
    EXPECT_EQ(t.image()->width(), 128u);
    EXPECT_EQ(t.image()->height(), 96u);

    raw.turned = 90;
    auto upright = helper.thumbnail(raw, ThumbnailsSize::small, nullptr, Method::coreGraphics);
    EXPECT_EQ(upright.image()->width(), 96u) << "turned by the master's rotation";
    EXPECT_EQ(upright.image()->height(), 128u);

    // A thumbnail below the size is passed over for the file itself.
    Master smaller = raw;
    smaller.path = (dir / "IMG_2.dng").string();
    // This embedded JPEG is just 100 by 75, below the medium size, so it must not be returned as
    // the embedded preview.
    CatalogKitTest::writeDNG(*smaller.path, picture(100, 75)->jpegAsData(0.9), 100, 75);
    try {
        auto fromFile = helper.thumbnail(smaller, ThumbnailsSize::medium, nullptr, Method::coreGraphics);
        EXPECT_EQ(fromFile.origin, Origin(Origin::Kind::master));
    } catch (const std::exception&) {
        // The file's own decoder may not read this RAW file: an error, not the small thumbnail.
    }
}

TEST(ThumbnailHelper, PreviewDataIsConvertedToTheProfileItNames) {
    ThumbnailHelper helper;
    auto jpeg = picture(300, 200)->jpegAsData(0.95);
    // The same data and size without a profile, as the reference for the two calls that follow.
    auto plain = helper.thumbnail(*jpeg, std::nullopt, ThumbnailsSize::small, Method::coreGraphics, Fidelity::high,
                                  Origin::Kind::file, std::nullopt);
    auto adobe = helper.thumbnail(*jpeg, std::nullopt, ThumbnailsSize::small, Method::coreGraphics, Fidelity::high,
                                  Origin::Kind::file, Core::CoreColorProfile::AdobeRGB());
    ASSERT_TRUE(adobe.image()->colorSpace());
    // The name shows that the result is tagged with the profile, while the byte comparison below
    // shows that the pixels changed too.
    EXPECT_EQ(adobe.image()->colorSpace()->profileDescription(), "Adobe RGB (1998)");
    EXPECT_EQ(adobe.image()->width(), plain.image()->width());
    EXPECT_NE(adobe.image()->argbBitmapContext()->bytes, plain.image()->argbBitmapContext()->bytes)
        << "the colours are converted, not only labelled";

    // A profile name that cannot be resolved must not cost the thumbnail, so the result is
    // expected to match the unconverted one.
    auto unknown = helper.thumbnail(*jpeg, std::nullopt, ThumbnailsSize::small, Method::coreGraphics,
                                    Fidelity::high, Origin::Kind::file, Core::CoreColorProfile::named("No Such"));
    EXPECT_EQ(unknown.image()->argbBitmapContext()->bytes, plain.image()->argbBitmapContext()->bytes)
        << "a failed conversion keeps the image";

    PreviewReader reader;
    Version version;
    auto p = preview(PreviewQuality::smallSize, std::nullopt, *jpeg);
    // Set before the assignment below, because the map stores a copy and would not see a later
    // change to p.
    p._profile = Core::CoreColorProfile::AdobeRGB();
    reader.previewMap[PreviewQuality::smallSize] = p;
    // Takes the route through a version and its previews, to show that the profile of a preview
    // reaches the conversion.
    auto fromPreview = helper.thumbnail(version, ThumbnailsSize::small, &reader, Method::coreGraphics);
    EXPECT_EQ(fromPreview.image()->colorSpace()->profileDescription(), "Adobe RGB (1998)");
}

TEST(VersionPreview, AFilePreviewIsDecodedInItsProfile) {
    QuilloTest::TempDir dir("thumbs");
    auto path = writeImage(dir / "p.jpg", 40, 30);
    auto p = preview(PreviewQuality::smallSize, path.string(), std::nullopt);
    // Decoded before the profile is set. The profile takes effect when image is called, so the
    // same preview gives a different picture afterwards, and a result cached from this first call
    // would break the test.
    auto plain = p.image();
    p._profile = Core::CoreColorProfile::AdobeRGB();
    auto converted = p.image();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->colorSpace()->profileDescription(), "Adobe RGB (1998)");
    EXPECT_NE(converted->argbBitmapContext()->bytes, plain->argbBitmapContext()->bytes);
}
