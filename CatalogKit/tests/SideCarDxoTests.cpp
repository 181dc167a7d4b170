#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using K = SideCarMetadata;
namespace fs = std::filesystem;

namespace {

const std::string dop = R"(Sidecar = {
    Version = "18.1",
    Source = {
        Items = {
            {
                UUID = "AB12", CreationDate = "2021-05-01T10:00:00", Rating = 2.5, ColorLabel = 2,
                ShouldProcess = 1, Orientation = 6, ShotDate = "2021-03-04T10:20:30.5+01:00",
                ModificationDate = "2021-06-01T08:00:00.250Z",
                IPTC = { statusTitle = "Dunes", JobTitle = "Photographer", contactWebsite = "https://e.x" },
                Keywords = { "Places", { "Europe", "France" } },
                ProcessingStatus = 3,
                OutputItems = {
                    { Name = "old.jpg", ModificationDate = "2023-01-02" },
                    { Name = "new.jpg", ModificationDate = "2023-05-06" },
                },
            },
            {
                UUID = "CD34", CreationDate = "2020-12-31T09:00:00", Rating = "3", ShouldProcess = 0,
                ShotDate = "2021-03-04T10:20:30Z",
                ProcessingStatus = 3,
                OutputItems = { { Name = "../escape.jpg", ModificationDate = "2024-01-01" } },
            },
            { UUID = "EF56", ShouldProcess = 2, ShotDate = "2021-03-04T10:20:30", Keywords = {} },
        },
    },
})";

std::shared_ptr<DxoSideCarDefinition> make(const QuilloTest::TempDir& dir, const std::string& text,
                                           const std::string& name = "IMG_1.CR2.dop") {
    auto path = dir.write(name, text);
    return DxoSideCarDefinition::make(SideCarType::dxo, path.string(), dir.file("IMG_1.CR2"));
}

SideCarVersion version(const std::string& uuid) { return SideCarVersion{uuid, nullptr}; }

} // namespace

TEST(SideCarDxo, VersionsValuesAndKeywords) {
    QuilloTest::TempDir dir;
    auto dxo = make(dir, dop);
    ASSERT_TRUE(dxo);
    EXPECT_EQ(dxo->dxoFileVersionNumber(), DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV7);
    auto versions = dxo->sideCarVersions();
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].uuid, "AB12");
    EXPECT_EQ(versions[0].sideCarDef, dxo);
    const auto a = version("AB12"), c = version("CD34"), e = version("EF56");
    EXPECT_EQ(dxo->value(a, K::Rating), "2");
    EXPECT_EQ(dxo->value(c, K::Rating), std::nullopt);
    EXPECT_EQ(dxo->value(a, K::Label), "2.0");
    EXPECT_EQ(dxo->value(a, K::Orientation), "6");
    EXPECT_EQ(dxo->value(a, K::Title), "Dunes");
    EXPECT_EQ(dxo->value(a, K::JobTitle), "Photographer");
    EXPECT_EQ(dxo->value(a, K::ContactWebSite), "https://e.x");
    EXPECT_EQ(dxo->value(a, K::CopyrightInfoUrl), std::nullopt);
    EXPECT_EQ(dxo->value(a, K::Faces), std::nullopt);
    EXPECT_EQ(dxo->keywords(a), (std::vector<std::string>{"Places", "Europe|France"}));
    // An empty table produces no value, so the key is not there at all.
    EXPECT_EQ(dxo->keywords(e), std::nullopt);
    EXPECT_EQ(dxo->keywords(c), std::nullopt);
    EXPECT_EQ(dxo->value(version("nope"), K::Rating), std::nullopt);
    EXPECT_TRUE(dxo->isApplicationSpecific());
}

TEST(SideCarDxo, FlagsDatesAndTheMasterVersion) {
    QuilloTest::TempDir dir;
    auto dxo = make(dir, dop);
    ASSERT_TRUE(dxo);
    const auto a = version("AB12"), c = version("CD34"), e = version("EF56");
    EXPECT_EQ(dxo->flag(a), PhotoStatusFlag::rejected);
    EXPECT_EQ(dxo->flag(c), PhotoStatusFlag::picked);
    EXPECT_EQ(dxo->flag(e), PhotoStatusFlag::none);

    using namespace std::chrono;
    const auto wall = sys_days(2021y / March / 4) + 10h + 20min + 30s;
    EXPECT_EQ(dxo->captureDate(a), Platform::Date(wall + 500ms));
    EXPECT_EQ(dxo->captureDateOffset(a), 3600);
    EXPECT_EQ(dxo->captureDateUTC(a), Platform::Date(wall + 500ms - 1h));
    EXPECT_EQ(dxo->captureDateOffset(c), std::nullopt);
    EXPECT_EQ(dxo->captureDateUTC(c), Platform::Date(wall));
    EXPECT_EQ(dxo->captureDate(e), Platform::Date(wall));
    EXPECT_EQ(dxo->captureDateUTC(e), std::nullopt);
    EXPECT_EQ(dxo->lastEditDate(a), Platform::Date(sys_days(2021y / June / 1) + 8h + 250ms));

    EXPECT_TRUE(dxo->isMasterVersion(c));
    EXPECT_FALSE(dxo->isMasterVersion(a));
    EXPECT_FALSE(dxo->isMasterVersion(e));
    EXPECT_THROW(dxo->save(), CatalogError);
    EXPECT_FALSE(dxo->updateKeywords(a, {"x"}));
}

TEST(SideCarDxo, CreationRulesAndFileVersions) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    auto path = dir.write("IMG_1.dop", dop);
    EXPECT_FALSE(DxoSideCarDefinition::make(SideCarType::dxo, path.string(), dir.file("IMG_1.CR2")));
    EXPECT_FALSE(make(dir, "Sidecar = { A = 1, 2 }"));
    EXPECT_TRUE(log.contains("[DXO Side Car] Can't parse dop file "));
    auto binary = make(dir, "\xff\xfe\x00");
    ASSERT_TRUE(binary);
    EXPECT_TRUE(binary->sideCarVersions().empty());
    EXPECT_TRUE(binary->isMasterVersion(version("x")));
    const std::vector<std::pair<std::string, DxoSideCarDefinition::DxoFileVersionNumber>> cases{
        {"\"18.1\"", DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV7},
        {"18.1", DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV7},
        {"\"17.9\"", DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV6andBefore},
        {"7", DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV6andBefore},
        {"\"v20\"", DxoSideCarDefinition::DxoFileVersionNumber::PhotolabV6andBefore}};
    for (const auto& [text, expected] : cases) {
        auto dxo = make(dir, "Sidecar = { Version = " + text + " }");
        ASSERT_TRUE(dxo) << text;
        EXPECT_EQ(dxo->dxoFileVersionNumber(), expected) << text;
    }
}

TEST(SideCarDxo, MasterXmpAnswersDescriptiveKeysOfTheMasterVersionOnly) {
    QuilloTest::TempDir dir;
    auto dxo = make(dir, dop);
    auto xmpPath = dir.write("IMG_1.xmp", R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="5"/></rdf:RDF></x:xmpmeta>)");
    auto xmp = XmpSideCarDefinition::make(xmpPath.string(), dir.file("IMG_1.CR2"));
    ASSERT_TRUE(dxo && xmp);
    auto withXmp = dxo->settingMasterXmp(MasterXmp{xmp, Platform::now()});
    EXPECT_FALSE(dxo->masterXmp());
    EXPECT_EQ(withXmp->value(version("CD34"), K::Rating), "5");
    EXPECT_EQ(withXmp->value(version("AB12"), K::Rating), "2");
    EXPECT_EQ(withXmp->flag(version("CD34")), PhotoStatusFlag::picked);
}

TEST(SideCarDxo, OutputsAndCachedImagesStayInsideTheirFolders) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    auto path = dir.write("sub/IMG_1.CR2.dop", dop);
    auto dxo = DxoSideCarDefinition::make(SideCarType::dxo, path.string(), dir.file("sub/IMG_1.CR2"));
    ASSERT_TRUE(dxo);
    dir.write("sub/new.jpg", "x");
    dir.write("sub/old.jpg", "x");
    dir.write("escape.jpg", "x");
    EXPECT_EQ(dxo->fullSizeOutputPath(version("AB12")), dir.file("sub/new.jpg"));
    EXPECT_EQ(dxo->fullSizeOutputPath(version("CD34")), std::nullopt);

    auto& base = TavikCatalogKitModule::libraryCachesURL();
    const auto saved = base;
    base = dir / "Caches";
    dir.write("Caches/com.dxo.PhotoLab6/previews/A/B/AB12-6.jpg", "x");
    dir.write("Caches/com.dxo.PhotoLab7/previews/A/B/AB12-7.jpg", "x");
    EXPECT_EQ(dxo->getCachedImagePath(version("AB12"), DxoSideCarDefinition::CacheFolder::previews),
              dir.file("Caches/com.dxo.PhotoLab7/previews/A/B/AB12-7.jpg"));
    EXPECT_EQ(dxo->getCachedImagePath(version("AB12"), DxoSideCarDefinition::CacheFolder::thumbnails), std::nullopt);
    EXPECT_EQ(dxo->getCachedImagePath(version("../x"), DxoSideCarDefinition::CacheFolder::previews), std::nullopt);
    base = saved;
}
