#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Aperture/ApertureDefinitions.h"
#include "CatalogKit/CaptureOne/CaptureOneDefinitions.h"
#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "CatalogKit/Catalogs/FinderPhotoMetadata.h"
#include "CatalogKit/Lightroom/LightroomDefinitions.h"
#include "CatalogKit/Luminar/LuminarDefinitions.h"
#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/CatalogMetadataRecords.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "MetadataFixtures.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

template <typename Record>
Record record(std::shared_ptr<const PhotoMetadata> metadata, std::optional<std::string> path) {
    Record r;
    r._uuid = "item";
    r._masterPath = std::move(path);
    r._metadata = std::move(metadata);
    return r;
}

std::shared_ptr<const std::vector<CatalogKeyword>> someKeywords() {
    CatalogKeyword k;
    k._uuid = "k1";
    k.name = std::string("Beach");
    return std::make_shared<const std::vector<CatalogKeyword>>(std::vector<CatalogKeyword>{k});
}

const std::optional<std::vector<std::string>> someFaces = std::vector<std::string>{"Ann"};

// A collection-like object that carries metadata.
struct Album : PhotoDefinition {
    std::shared_ptr<const PhotoMetadata> meta;
    std::string uuid() const override { return "album"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::shared_ptr<const PhotoMetadata> metadata() const override { return meta; }
};

struct OtherMetadata : PhotoMetadata {};

} // namespace

TEST(MetaContainerFromCatalogObject, ALightroomMasterReadsItsFileAndSidecarOnlyWhenAsked) {
    QuilloTest::TempDir dir;
    const auto nef = (dir.path() / "DSC_1.NEF").string();
    std::ofstream(dir.path() / "DSC_1.xmp") << CatalogKitTest::xmpPacket("xmp:Rating=\"4\"");
    auto meta = std::make_shared<LightroomPhotoMetadata>();
    meta->_caption = std::string("At sea");
    auto master = record<LightroomMasterDefinition>(meta, nef);

    auto without = MetaContainer::make(master, false, someKeywords(), someFaces);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->_imageUrl);
    EXPECT_FALSE(without->_xmpData) << "no sidecar is read without the image URL";
    EXPECT_EQ(without->description, "At sea");
    ASSERT_TRUE(without->_lightroomData);
    EXPECT_EQ(without->_lightroomData->_caption, "At sea");
    ASSERT_TRUE(without->_keywords);
    EXPECT_EQ(without->_faces, someFaces);

    auto with = MetaContainer::make(master, true, nullptr, std::nullopt);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->_imageUrl, std::filesystem::path(nef));
    EXPECT_TRUE(with->_xmpData) << "the sidecar beside the master, with its extension replaced";
}

TEST(MetaContainerFromCatalogObject, VideoVersionsGetAnAssetAndNoImageURL) {
    struct Case {
        const char* name;
        std::shared_ptr<const PhotoMetadata> metadata;
        std::function<std::optional<MetaContainer>(std::shared_ptr<const PhotoMetadata>)> make;
    };
    const std::string movie = "/nowhere/clip.mov";
    std::vector<Case> cases{
        {"Lightroom", std::make_shared<LightroomPhotoMetadata>(),
         [&](auto m) { return MetaContainer::make(record<LightroomVideoVersionDefinition>(m, movie), false, nullptr, {}); }},
        {"Capture One", std::make_shared<CaptureOnePhotoMetadata>(),
         [&](auto m) { return MetaContainer::make(record<CaptureOneVideoVersionDefinition>(m, movie), true, nullptr, {}); }},
        {"Photos", std::make_shared<NewApplePhotosMetadata>(),
         [&](auto m) { return MetaContainer::make(record<CaptureOneVideoVersionDefinition>(m, movie), true, nullptr, {}); }},
    };
    for (const auto& c : cases) {
        auto container = c.make(c.metadata);
        ASSERT_TRUE(container) << c.name;
        ASSERT_TRUE(container->_asset) << c.name;
        EXPECT_EQ(container->_asset->url(), std::filesystem::path(movie)) << c.name;
        EXPECT_FALSE(container->_imageUrl) << c.name;
        EXPECT_FALSE(container->__imageProperties) << c.name;
    }
}

TEST(MetaContainerFromCatalogObject, LuminarVersionsCarryTheirOrientationAndNeverKeywords) {
    auto meta = std::make_shared<LuminarPhotoMetadata>();
    auto version = record<LuminarVersionDefinition>(meta, std::string("/nowhere/a.jpg"));
    version.orientation = EXIFOrientation::RightTop;
    auto turned = MetaContainer::make(version, false, someKeywords(), someFaces);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->source, MetaContainerSource::Luminar);
    ASSERT_TRUE(turned->__imageProperties);
    EXPECT_EQ(turned->__imageProperties->orientation(), 6);
    EXPECT_FALSE(turned->_keywords);
    EXPECT_FALSE(turned->_faces);

    version.orientation.reset();
    auto plain = MetaContainer::make(version, false, someKeywords(), someFaces);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->__imageProperties);

    auto master = record<LuminarMasterDefinition>(meta, std::string("/nowhere/a.jpg"));
    master._masterIOProperties = Core::ImageProperties(nlohmann::json{{"PixelWidth", 30}});
    auto fromMaster = MetaContainer::make(master, true, nullptr, {});
    ASSERT_TRUE(fromMaster);
    EXPECT_EQ(fromMaster->_imageUrl, std::filesystem::path("/nowhere/a.jpg"));
    EXPECT_EQ(fromMaster->__imageProperties->pixelWidth(), 30);
}

TEST(MetaContainerFromCatalogObject, KeywordsAndFacesGoOnlyWhereTheApplicationTakesThem) {
    auto aperture = std::make_shared<AperturePhotoMetadata>();
    auto legacy = std::make_shared<ApplePhotosMetadata>();
    legacy->_title = std::string("Old");
    auto apertureMaster = record<ApertureMasterDefinition>(aperture, std::string("/nowhere/a.jpg"));
    apertureMaster._masterIOProperties = Core::ImageProperties(nlohmann::json{{"PixelWidth", 12}});

    auto ofMaster = MetaContainer::make(apertureMaster, false, someKeywords(), someFaces);
    ASSERT_TRUE(ofMaster);
    EXPECT_EQ(ofMaster->source, MetaContainerSource::Aperture);
    EXPECT_TRUE(ofMaster->_keywords);
    EXPECT_EQ(ofMaster->_faces, someFaces);
    EXPECT_FALSE(ofMaster->_imageUrl);
    EXPECT_EQ(ofMaster->__imageProperties->pixelWidth(), 12);

    Album album;
    album.meta = aperture;
    auto ofAlbum = MetaContainer::make(album, true, someKeywords(), someFaces);
    ASSERT_TRUE(ofAlbum) << "any Aperture object gets a container";
    EXPECT_FALSE(ofAlbum->_keywords);
    EXPECT_FALSE(ofAlbum->_faces);

    album.meta = legacy;
    auto photos = MetaContainer::make(album, true, someKeywords(), someFaces);
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->source, MetaContainerSource::ApplePhotos);
    EXPECT_EQ(photos->title, "Old");
    EXPECT_FALSE(photos->_keywords);
    EXPECT_FALSE(photos->_faces);
}

TEST(MetaContainerFromCatalogObject, ObjectsOfAnotherKindGetNoContainer) {
    Album album;
    album.meta = std::make_shared<CaptureOnePhotoMetadata>();
    EXPECT_FALSE(MetaContainer::make(album, true, nullptr, {})) << "Capture One metadata on a collection";
    album.meta = std::make_shared<LuminarPhotoMetadata>();
    EXPECT_FALSE(MetaContainer::make(album, true, nullptr, {}));
    album.meta = std::make_shared<OtherMetadata>();
    EXPECT_FALSE(MetaContainer::make(album, true, nullptr, {}));
    album.meta = nullptr;
    EXPECT_FALSE(MetaContainer::make(album, true, nullptr, {}));

    auto version = record<CaptureOneVersionDefinition>(std::make_shared<CaptureOnePhotoMetadata>(), std::nullopt);
    auto ofVersion = MetaContainer::make(version, true, someKeywords(), someFaces);
    ASSERT_TRUE(ofVersion);
    EXPECT_TRUE(ofVersion->_keywords);
    EXPECT_EQ(ofVersion->UNRATED_STRING, "Unrated");
}

TEST(MetaContainerFromCatalogObject, IViewItemsAlwaysNameTheirFile) {
    auto meta = std::make_shared<IVPhotoMetadata>();
    meta->_title = std::string("Parsed");
    Album item;
    item.meta = meta;
    struct WithPath : Album {
        std::optional<std::string> masterPath() const override { return std::string("/nowhere/b.tif"); }
    } withPath;
    withPath.meta = meta;
    auto container = MetaContainer::make(withPath, false, someKeywords(), someFaces);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->source, MetaContainerSource::iViewMediaParsedEntity);
    EXPECT_EQ(container->_imageUrl, std::filesystem::path("/nowhere/b.tif"));
    EXPECT_EQ(container->title, "Parsed");
    EXPECT_FALSE(container->_keywords);
    auto pathless = MetaContainer::make(item, true, nullptr, {});
    ASSERT_TRUE(pathless);
    EXPECT_FALSE(pathless->_imageUrl);
}

TEST(MetaContainerFromCatalogObject, AFolderItemIsReadFromItsImageFile) {
    QuilloTest::TempDir dir;
    const auto jpeg = dir.path() / "IMG_1.jpg";
    CatalogKitTest::JPEGMetadata written;
    written.iptc = {{"Iptc.Application2.ObjectName", "From the file"}};
    CatalogKitTest::writeJPEG(jpeg, 16, 8, written);
    auto meta = std::make_shared<FinderPhotoMetadata>();
    meta->_title = std::string("From the catalog");
    struct Master : CatalogRecordBase<MasterDefinition> {};
    auto master = record<Master>(meta, jpeg.string());
    auto container = MetaContainer::make(master, false, someKeywords(), someFaces);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->_imageUrl, jpeg);
    EXPECT_EQ(container->title, "From the file");
    EXPECT_FALSE(container->_keywords);

    master._masterPath.reset();
    EXPECT_FALSE(MetaContainer::make(master, true, nullptr, {}));
}

TEST(CatalogMetadataRecords, EachApplicationsRecordAnswersAsPhotoMetadata) {
    CaptureOnePhotoMetadata captureOne;
    captureOne.iptcStringData = std::map<std::string, std::string>{{"ObjectName", "T"}, {"Byline", "Ann"}};
    captureOne.starRating = 3;
    const PhotoMetadata& asMetadata = captureOne;
    EXPECT_EQ(asMetadata.title(), "T");
    EXPECT_EQ(asMetadata.creator(), "Ann");
    EXPECT_EQ(asMetadata.rating(), 3);
    EXPECT_FALSE(asMetadata.caption());

    NewApplePhotosMetadata photos;
    photos._editedIPTCAttributes = ZEDITEDIPTCATTRIBUTES{std::string("Edited"), std::nullopt};
    EXPECT_EQ(static_cast<const PhotoMetadata&>(photos).title(), "Edited");
    photos._title = std::string("Own");
    EXPECT_EQ(static_cast<const PhotoMetadata&>(photos).title(), "Own");

    ApplePhotosMetadata legacy;
    legacy.mediaProperties = ApplePhotosMediaProperties{ApplePhotosIPTC{std::string("(c)"), 5}};
    EXPECT_EQ(static_cast<const PhotoMetadata&>(legacy).rights(), "(c)");
    EXPECT_EQ(static_cast<const PhotoMetadata&>(legacy).rating(), 5);

    FinderPhotoMetadata folder;
    EXPECT_EQ(folder.description(), "");
    folder._caption = std::string("c");
    EXPECT_EQ(folder.description(), "c");
    EXPECT_FALSE(folder.exif());
    folder.setExif(EXIF(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(folder.exif());
}
