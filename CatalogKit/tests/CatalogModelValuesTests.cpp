#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/CatalogSignature.h"
#include "CatalogKit/Catalogs/Organizable.h"
#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Catalogs/ReaderVocabularies.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "Platform/Foundation/Date.h"

using namespace CatalogKit;
using Option = CatalogHelperConfigurationOption;

TEST(CatalogErrors, PayloadCasesShowTheirKeyWhenTheTableHasNoText) {
    // The kit's bundle has no table here, so every description is its key.
    EXPECT_STREQ(CatalogError::make(CatalogError::Code::lockedByAnotherApp).what(),
                 "CatalogError.lockedByAnotherApp.localizedDescription");
    EXPECT_STREQ(CoreError::operationCancelledByUser("detail").what(),
                 "CoreError.operationCancelledByUser.localizedDescription");
    EXPECT_EQ(CatalogError::cannotLoad("x").payload(), std::optional<std::string>("x"));
    EXPECT_EQ(CatalogError::cannotLoad("x").localizedKey(), "CatalogError.cannotLoad.localizedDescription");
    EXPECT_EQ(fillLocalizedFormat("Cannot load: %@.", "no file"), "Cannot load: no file.");
    EXPECT_EQ(CatalogError::cannotLoad("a"), CatalogError::cannotLoad("a"));
    EXPECT_FALSE(CatalogError::cannotLoad("a") == CatalogError::cannotLoad("b"));
    std::set<CatalogError::CatalogReadError> keys{CatalogError::CatalogReadError::missingFilePath,
                                                  CatalogError::CatalogReadError::missingUniqueIdentifier};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(PhotoLabels, ColourNamesRawValuesAndAssets) {
    struct Case {
        std::optional<std::string> name;
        PhotoColorTag tag;
    } cases[] = {{"RED", PhotoColorTag::red},     {"Red", PhotoColorTag::red},     {"red", PhotoColorTag::red},
                 {"gray", PhotoColorTag::clear},  {"", PhotoColorTag::clear},      {std::nullopt, PhotoColorTag::clear},
                 {"Cyan", PhotoColorTag::cyan},   {"brown", PhotoColorTag::brown}};
    for (const auto& c : cases)
        EXPECT_EQ(PhotoColorTags::fromColorName(c.name), c.tag) << c.name.value_or("<none>");
    EXPECT_FALSE(PhotoColorTags::fromRawValue(11));
    EXPECT_FALSE(PhotoColorTags::fromRawValue(-1));
    EXPECT_FALSE(PhotoStatusFlags::fromRawValue(2));
    EXPECT_EQ(PhotoStatusFlags::fromRawValue(-1), PhotoStatusFlag::rejected);
    EXPECT_FALSE(PhotoColorTags::colorAssetName(PhotoColorTag::clear));
    EXPECT_EQ(PhotoColorTags::colorAssetName(PhotoColorTag::cyan), "TavikAqua");
    EXPECT_EQ(PhotoColorTags::colorAssetName(PhotoColorTag::grey), "TavikGray");
    EXPECT_EQ(PhotoColorTags::allCases().size(), 11u);
    EXPECT_EQ(nlohmann::json(PhotoColorTag::blue), 5);
}

TEST(PhotoLabels, ProxiesNameTheirObjects) {
    auto album = CatalogObjectProxy::named(CatalogObjectProxy::Kind::album, "Trip");
    auto file = CatalogObjectProxy::fileOnDisk(album, "/a/b.jpg");
    EXPECT_EQ(file.name(), "Trip");
    EXPECT_EQ(file.typeName(), "CatalogObjectType.FileOnDisk");
    auto error = CatalogObjectProxy::taskError("Copy", "failed", std::nullopt);
    EXPECT_EQ(error.name(), "");
    EXPECT_EQ(error.typeName(), "Copy");
    EXPECT_EQ(CatalogObjectProxy::named(CatalogObjectProxy::Kind::videoMaster, "clip.mov").typeName(),
              "CatalogObjectType.VideoMaster");
    auto date = Platform::Date(std::chrono::seconds(1614834367) + std::chrono::milliseconds(89));
    EXPECT_EQ(CatalogObjectProxy::importSession(date).name(), "Import 2021-03-04T05:06:07.089Z");
    EXPECT_EQ(CatalogObjectProxy::importSession(date), CatalogObjectProxy::importSession(date));
    EXPECT_FALSE(CatalogObjectProxy::importSession(date) ==
                 CatalogObjectProxy::importSession(date + std::chrono::seconds(1)));
    EXPECT_FALSE(CatalogObjectProxy::taskError("a", "b", std::nullopt) ==
                 CatalogObjectProxy::taskError("a", "b", std::string("")));
    for (auto type : CatalogObjectTypes::allCases())
        EXPECT_EQ(CatalogObjectTypes::localizedName(type), CatalogObjectTypes::localizationKey(type));
    EXPECT_EQ(CatalogObjectTypes::localizationKey(CatalogObjectType::importSession), "CatalogObjectType.ImportSession");
}

namespace {

struct Node : Organizable {
    std::string id, label;
    std::optional<std::string> parent;
    Node(std::string id, std::optional<std::string> parent, std::string label = "")
        : id(std::move(id)), label(label.empty() ? this->id : std::move(label)), parent(std::move(parent)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> parentUuid() const override { return parent; }
    std::string name() const override { return label; }
};

std::vector<std::string> ids(const std::vector<OrganizablePtr>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n->uuid());
    return out;
}

} // namespace

TEST(OrganisationTrees, AncestryRootFirstAndStopsAtUnknownParents) {
    OrganizableHelper helper;
    EXPECT_FALSE(helper.hasChildren(Node("A", std::nullopt)));
    helper.add(std::make_shared<Node>("A", std::nullopt));
    helper.add(std::make_shared<Node>("B", "A"));
    helper.add(std::make_shared<Node>("C", "B"));
    helper.add(std::make_shared<Node>("Orphan", "Missing"));
    helper.add(std::make_shared<Node>("L1", "L2"));
    helper.add(std::make_shared<Node>("L2", "L1"));
    EXPECT_EQ(ids(*helper.path("C", true)), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ids(*helper.path("C", false)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ids(*helper.path("Orphan", true)), (std::vector<std::string>{"Orphan"}));
    EXPECT_TRUE(helper.path("Orphan", false)->empty());
    EXPECT_FALSE(helper.path("Nope", true));
    EXPECT_EQ(helper.path("L1", true)->size(), 2u); // a loop ends the walk
    EXPECT_TRUE(Node("C", "B").path(nullptr, true).empty());
    EXPECT_TRUE(helper.hasChildren(Node("A", std::nullopt)));
}

TEST(OrganisationTrees, SorterPutsParentsFirstThenNames) {
    OrganizableTreeSorter sorter({std::make_shared<Node>("z", std::nullopt, "Zoo"),
                                  std::make_shared<Node>("a", "z", "Apple"),
                                  std::make_shared<Node>("m", std::nullopt, "Mango"),
                                  std::make_shared<Node>("o", "elsewhere", "Orphan"),
                                  std::make_shared<Node>("m", std::nullopt, "Mango2")});
    auto sorted = sorter.sorted();
    std::vector<std::string> names;
    for (const auto& n : sorted)
        names.push_back(n->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Mango2", "Zoo", "Apple", "Orphan"}));
    EXPECT_FALSE(sorter.isLeaf("unknown"));
    EXPECT_TRUE(sorter.isLeaf("a"));
    EXPECT_FALSE(sorter.isLeaf("z"));
}

TEST(ReaderConfiguration, OptionsCompareByTheirTextForm) {
    CatalogHelperConfiguration configuration{Option::sizeLimit(10)};
    EXPECT_TRUE(configuration.contains(Option::sizeLimit(10)));
    EXPECT_FALSE(configuration.contains(Option::sizeLimit(20)));
    configuration.update(Option::sizeLimit(20));
    EXPECT_EQ(configuration.size(), 2u);
    configuration.update(Option::stopRecursionForFolders(nullptr));
    configuration.update(Option::stopRecursionForFolders(nullptr));
    EXPECT_EQ(configuration.size(), 3u);
    configuration.remove(Option::Kind::skipReadAdjustments);
    EXPECT_EQ(configuration.size(), 3u);
    CatalogHelperConfiguration twice{Option::Kind::processPhotoStreams, Option::Kind::processPhotoStreams};
    twice.remove(Option::Kind::processPhotoStreams);
    EXPECT_EQ(twice.size(), 1u);
    EXPECT_EQ(Option(Option::Kind::finderExcludeVersionWithoutAppSpecificSideCar).description(),
              "finderExcludeVersionWithNoSideCar");
    EXPECT_FALSE(Option::finderFilterOnSideCar({SideCarType::xmp, SideCarType::dxo}) ==
                 Option::finderFilterOnSideCar({SideCarType::dxo, SideCarType::xmp}));
    EXPECT_EQ(Option::sizeLimit(7).description(), "size limit = 7");
}

TEST(CatalogSummary, CountsFollowKindAndConfiguration) {
    CatalogInfo empty(CatalogType::lightroom(), std::filesystem::path("/Photos/Travel.lrcat"));
    EXPECT_EQ(empty.masterCount({}), 0);
    EXPECT_EQ(empty.sizeOnDisk, std::optional<std::uint64_t>(0));
    auto json = nlohmann::json::parse(*empty.toJSON());
    for (const char* key : {"photoCount", "startDate", "endDate", "lastImportDate", "lastEditDate", "databaseVersion",
                            "appVersion"})
        EXPECT_EQ(json[key], "Unknown") << key;
    EXPECT_EQ(json["path"], "/Photos/Travel.lrcat");
    EXPECT_EQ(json["type"], 2);
    EXPECT_EQ(empty.name(), "Travel");

    CatalogInfo lightroom(CatalogType::lightroom(), std::nullopt);
    lightroom.photoCount = CatalogPhotoCount{100, 50, 10, 20, 7};
    lightroom.videoCount = CatalogVideoCount{5, 0, 0, 0};
    EXPECT_EQ(lightroom.masterCount({Option::Kind::processPhotoStreams}), 140);
    EXPECT_EQ(lightroom.mediaCount(), 165);
    EXPECT_EQ(lightroom.path(), "Unknown");

    CatalogHelperConfiguration streams{Option::Kind::processPhotoStreams};
    for (const auto& kind : {CatalogType::aperture(), CatalogType::newApplePhotos()}) {
        CatalogInfo info(kind, std::nullopt);
        info.photoCount = CatalogPhotoCount{10, 0, 0, 0, 10};
        info.cloudUsage = CatalogCloudUsage{true, 30, 0, 0};
        const int extra = kind == CatalogType::aperture() ? 30 : 0;
        EXPECT_EQ(info.masterCount(streams), 10 + extra);
        EXPECT_EQ(info.versionCount(streams), 10 + extra);
        EXPECT_EQ(info.masterCount({}), 10);
    }
    EXPECT_EQ(toString(SemanticVersion{11, 2, std::nullopt, std::nullopt, std::nullopt}), "11.2");
    EXPECT_EQ(toString(SemanticVersion{7, 0, 1, std::string("beta"), std::string("42")}), "7.0.1-beta+42");
    auto counts = nlohmann::json(CatalogPhotoCount{2, 3, 1, 1, 0});
    EXPECT_EQ(counts["masterCount"], 6);
}

TEST(CatalogSignature, DefaultDigestsAndCombinedHash) {
    CatalogSignature signature(CatalogSignature::SignatureType::Catalog, "LR", std::nullopt, 1234, 10, 2, 3, 4,
                               std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(signature.version, "Unknown");
    EXPECT_EQ(signature.startDateAsIso8601, "Unknown");
    EXPECT_EQ(signature.masterHash(), CatalogSignature::digest("1234"));
    EXPECT_EQ(signature.importHash(), CatalogSignature::digest("Unknown"));
    EXPECT_EQ(signature.albumContentHash(), signature.albumMetaHash());
    EXPECT_EQ(CatalogSignature::digest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    auto first = signature.hash();
    signature.setTrashHash(std::string("other"));
    EXPECT_FALSE(signature.cachedHash());
    EXPECT_EQ(signature.hash(), first);
    signature.setMasterHash(std::string("x"));
    EXPECT_NE(signature.hash(), first);

    CatalogSignature a(CatalogSignature::SignatureType::Catalog, "LR", std::string("1"), 1, 1, 1, 1, 1, std::nullopt,
                       std::nullopt, std::nullopt);
    CatalogSignature b(CatalogSignature::SignatureType::Catalog, "LR", std::string("1"), 1, 1, 1, 99, 1, std::nullopt,
                       std::nullopt, std::nullopt);
    EXPECT_EQ(a.hash(), b.hash());

    nlohmann::json coded = a;
    coded.erase("masterHash");
    coded.erase("_hash");
    auto decoded = catalogSignatureFromJSON(coded);
    EXPECT_FALSE(decoded.masterHash());
    EXPECT_NE(decoded.hash(), a.hash());
    EXPECT_FALSE(CatalogSignature::signatureType("catalog"));
    nlohmann::json missing = a;
    missing.erase("type");
    EXPECT_ANY_THROW(catalogSignatureFromJSON(missing));
}

TEST(ReaderVocabularies, RawValues) {
    EXPECT_EQ(RenderSignatureKinds::fromRawValue("fileState"), RenderSignatureKind::fileState);
    EXPECT_FALSE(RenderSignatureKinds::fromRawValue("FileState"));
    EXPECT_EQ(SQLJournalModes::fromRawValue("truncate"), SQLJournalMode::TRUNCATE);
    EXPECT_FALSE(SQLJournalModes::fromRawValue("memory"));
}

TEST(CatalogEntities, DefaultsFromPathsAndRotations) {
    using CatalogKitTest::FakeMaster;
    using CatalogKitTest::FakeVersion;
    FakeMaster master("m", std::string("/a/IMG_1.CR2"));
    EXPECT_EQ(master.fileName(), "IMG_1.CR2");
    EXPECT_FALSE(FakeMaster("n").fileName());
    struct Case {
        std::optional<int> rotation;
        EXIFOrientation orientation;
        int turns;
    } cases[] = {{90, EXIFOrientation::RightTop, 1},
                 {180, EXIFOrientation::BottomRight, 2},
                 {270, EXIFOrientation::LeftBottom, 3},
                 {45, EXIFOrientation::TopLeft, 0},
                 {std::nullopt, EXIFOrientation::TopLeft, 0}};
    for (const auto& c : cases) {
        master.rot = c.rotation;
        EXPECT_EQ(master.orientation(), c.orientation);
        EXPECT_EQ(master.quarterTurns(), c.turns);
    }
    FakeVersion version("v", "m");
    EXPECT_FALSE(version.thumbnailRef());
    version.thumb = "/t/thumb.jpg";
    EXPECT_EQ(version.thumbnailRef(), std::filesystem::path("/t/thumb.jpg"));
    struct Turn {
        EXIFOrientation orientation;
        int rotation;
    } turns[] = {{EXIFOrientation::LeftTop, 90}, {EXIFOrientation::RightBottom, 270}, {EXIFOrientation::TopRight, 0}};
    for (const auto& t : turns) {
        version.orientation = t.orientation;
        EXPECT_EQ(version.masterRotation(), t.rotation);
    }
    EXPECT_EQ(xmpSidecarCandidates("/a/IMG_1.CR2"), (std::vector<std::string>{"/a/IMG_1.xmp", "/a/IMG_1.CR2.xmp"}));
    EXPECT_EQ(xmpSidecarCandidates("/a/IMG_1"), (std::vector<std::string>{"/a/IMG_1.xmp", "/a/IMG_1.xmp"}));
    master.width = 100;
    master.height = 50;
    EXPECT_EQ(master.formatDescription(), "Unknown (100 x 50px)");
}

TEST(CatalogEntities, StarRating) {
    struct Meta : PhotoMetadata {
        std::optional<int> stars;
        std::optional<int> rating() const override { return stars; }
    } meta;
    EXPECT_EQ(meta.starRating(), "Unrated status for the starRating property");
    meta.stars = 0;
    EXPECT_EQ(meta.starRating(), "");
    meta.stars = 3;
    EXPECT_EQ(meta.starRating(), "\u272A\u272A\u272A");
}

#include <nlohmann/json.hpp>

TEST(CatalogEntities, ResolvedOrientedSizeFallsBackInOrder) {
    struct WithProperties : HasMasterFileProperties {
        std::optional<double> oriented;
        std::string uuid() const override { return "p"; }
        std::optional<std::string> masterPath() const override { return std::string("/nowhere/x.jpg"); }
        std::optional<double> orientedWidth() const override { return oriented; }
        std::optional<double> orientedHeight() const override { return oriented; }
        std::optional<nlohmann::json> masterIOProperties() const override {
            return nlohmann::json{{"PixelWidth", 640}, {"PixelHeight", 480}};
        }
        void loadMasterFileProperties() override {}
        void loadCCT() override {}
    } master;
    EXPECT_EQ(master.resolvedOrientedSize(), (Size{640, 480}));
    master.oriented = 10;
    EXPECT_EQ(master.resolvedOrientedSize(), (Size{10, 10}));
    CatalogKitTest::FakeMaster missing("m", std::string("/nowhere/y.jpg"));
    EXPECT_FALSE(missing.resolvedOrientedSize());
    EXPECT_TRUE(missing.lacksGeometry());
}

#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

TEST(CatalogEntities, AsShotTemperatureOnlyForRawFilesThatExist) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    struct Raw : CatalogKitTest::FakeMaster {
        bool raw = true;
        using FakeMaster::FakeMaster;
        bool isTrulyRaw() const override { return raw; }
    };
    Raw heif("h", dir.file("IMG.HEIF"));
    EXPECT_FALSE(heif.computeCCT());
    EXPECT_TRUE(log.lines().empty());
    Raw missing("m", dir.file("IMG_1.CR2"));
    EXPECT_FALSE(missing.computeCCT());
    EXPECT_TRUE(log.contains("Skipping CCT for missing RAW file: " + dir.file("IMG_1.CR2")));
    dir.write("IMG_2.CR2", "not a raw file");
    Raw unreadable("u", dir.file("IMG_2.CR2"));
    EXPECT_FALSE(unreadable.computeCCT());
    EXPECT_TRUE(log.contains("Computed CCT from RAW for " + dir.file("IMG_2.CR2") + " failed!"));
    Raw jpeg("j", dir.file("IMG_2.CR2"));
    jpeg.raw = false;
    EXPECT_FALSE(jpeg.computeCCT());
    EXPECT_FALSE(jpeg.rawChannelMultipliers());
}
