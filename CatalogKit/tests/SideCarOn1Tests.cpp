#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/On1SideCarDefinition.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using K = SideCarMetadata;

namespace {

const std::string on1 = R"({"photos": {
  "u-nef": {"name": "IMG_1.NEF", "type": 2, "settings": {"exposure": 1},
            "metadata": {"Rating": 3, "UserFlag": "4", "Title": "Fox", "CaptureDate": "Tue Mar 07 14:03:21 2023",
                         "CaptureDateOffset": 3600, "HierarchicalKeywords": ["Animals|Fox", "Snow"],
                         "Artists": ["Ann", 2]}},
  "u-jpg": {"name": "IMG_1.jpg", "type": 1, "settings": {}, "metadata": {"UserFlag": 1}},
  "u-copy": {"name": "IMG_1.nef", "type": 1, "settings": [],
             "metadata": {"UserFlag": 2, "CaptureDate": "Mar 07 14:03:21 2023"}}
}})";

SideCarVersion version(const std::string& uuid) { return SideCarVersion{uuid, nullptr}; }

} // namespace

TEST(SideCarOn1, VersionsFollowTheMastersExtension) {
    QuilloTest::TempDir dir;
    auto path = dir.write("IMG_1.on1", on1).string();
    auto def = On1SideCarDefinition::make(path, dir.file("IMG_1.nef"));
    ASSERT_TRUE(def);
    std::set<std::string> uuids;
    for (const auto& v : def->sideCarVersions())
        uuids.insert(*v.uuid);
    EXPECT_EQ(uuids, (std::set<std::string>{"u-nef", "u-copy"}));
    EXPECT_TRUE(On1SideCarDefinition::make(path, std::nullopt)->sideCarVersions().empty());
    EXPECT_FALSE(On1SideCarDefinition::make(dir.write("bin.on1", "\xff\xfe").string(), std::nullopt));
    auto notJson = On1SideCarDefinition::make(dir.write("bad.on1", "{nope").string(), dir.file("bad.CR2"));
    ASSERT_TRUE(notJson);
    EXPECT_TRUE(notJson->sideCarVersions().empty());
    EXPECT_EQ(notJson->value(version("u"), K::Title), "");
}

TEST(SideCarOn1, ValuesFlagsDatesAndMasterVersion) {
    QuilloTest::TempDir dir;
    auto def = On1SideCarDefinition::make(dir.write("IMG_1.on1", on1).string(), dir.file("IMG_1.NEF"));
    ASSERT_TRUE(def);
    const auto nef = version("u-nef"), jpg = version("u-jpg"), copy = version("u-copy");
    EXPECT_EQ(def->value(nef, K::Rating), "3");
    EXPECT_EQ(def->value(nef, K::Title), "Fox");
    EXPECT_EQ(def->value(copy, K::Title), "");
    EXPECT_EQ(def->value(nef, K::Faces), "");
    EXPECT_EQ(def->values(nef, K::Faces), std::nullopt);
    EXPECT_EQ(def->values(nef, K::ContactCreator), (std::vector<std::string>{"Ann", "2"}));
    EXPECT_EQ(def->keywords(nef), (std::vector<std::string>{"Animals|Fox", "Snow"}));
    EXPECT_EQ(def->flag(nef), PhotoStatusFlag::picked);
    EXPECT_EQ(def->flag(jpg), std::nullopt);
    EXPECT_EQ(def->flag(copy), PhotoStatusFlag::rejected);
    using namespace std::chrono;
    EXPECT_EQ(def->captureDate(nef), Platform::Date(sys_days(2023y / March / 7) + 14h + 3min + 21s));
    EXPECT_EQ(def->captureDateUTC(nef), def->captureDate(nef));
    EXPECT_EQ(def->captureDate(copy), std::nullopt);
    EXPECT_EQ(def->captureDateShift(nef), 3600);
    EXPECT_TRUE(def->isMasterVersion(nef));
    EXPECT_FALSE(def->isMasterVersion(copy));
    EXPECT_TRUE(def->hasSettings(nef));
    EXPECT_FALSE(def->hasSettings(jpg));
    EXPECT_FALSE(def->hasSettings(copy));
    EXPECT_THROW(def->save(), CatalogError);
    EXPECT_FALSE(def->updateFlag(nef, PhotoStatusFlag::picked));
}

TEST(SideCarOn1, PreviewFilesStayInTheExportCache) {
    EXPECT_EQ(On1SideCarDefinition::previewFilePath("/c/Files", "ab"), std::filesystem::path("/c/Files/ab/ab.jpg"));
    EXPECT_EQ(On1SideCarDefinition::previewFilePath("/c/Files", "abcdef"),
              std::filesystem::path("/c/Files/abc/abcdef.jpg"));
    for (const auto* id : {"", "..", "../../etc/x", "a/b", "..x"})
        EXPECT_EQ(On1SideCarDefinition::previewFilePath("/c/Files", id), std::nullopt) << id;
}
