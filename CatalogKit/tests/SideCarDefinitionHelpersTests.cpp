#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using List = std::vector<std::string>;

TEST(SideCarDefinitionHelpers, StatusFlagKeywords) {
    EXPECT_EQ(statusFlagKeywords(PhotoStatusFlag::picked, List{"a", "Rejected in Quillo", "b", "Picked in Quillo"}),
              (List{"a", "b", "Picked in Quillo"}));
    EXPECT_EQ(statusFlagKeywords(PhotoStatusFlag::none, std::nullopt), List{});
    EXPECT_FALSE(readsFromMasterXmp(SideCarMetadata::Flag));
    EXPECT_FALSE(readsFromMasterXmp(SideCarMetadata::CreatorTool));
    EXPECT_TRUE(readsFromMasterXmp(SideCarMetadata::FaceKeywords));
}

TEST(SideCarDefinitionHelpers, IptcOfAVersion) {
    QuilloTest::TempDir dir;
    auto path = dir.write("IMG_1.CR2.dop", R"(Sidecar = { Source = { Items = { { UUID = "A",
        Keywords = { { "A", "B" }, { "B", "C" }, "D" },
        IPTC = { statusTitle = "T", contentDescriptionWriter = "W", statusCreditLine = "C", contactCity = "Lyon" } } } } })");
    auto dxo = DxoSideCarDefinition::make(SideCarType::dxo, path.string(), dir.file("IMG_1.CR2"));
    ASSERT_TRUE(dxo);
    auto iptc = iptcFromSideCarVersion(dxo->sideCarVersions().at(0));
    EXPECT_EQ(iptc.content.keywords, (List{"A", "B", "C", "D"}));
    EXPECT_EQ(iptc.status.title, "T");
    EXPECT_EQ(iptc.content.descriptionWriter, List{"W"});
    EXPECT_EQ(iptc.status.creditLine, List{"C"});
    EXPECT_EQ(iptc.contact.city, "Lyon");
    EXPECT_FALSE(iptc.content.headline);
    EXPECT_FALSE(iptc.image.intellectualGenre);
    EXPECT_FALSE(iptc.content.faces);
}

TEST(SideCarDefinitionHelpers, PositionFromDegreesMinutesSeconds) {
    ExifGPS gps;
    setCoordinatesFromDMS(gps, "at 48\xC2\xB0" "51'24.00\" N 2\xC2\xB0" "21'36.00\" W, Paris");
    ASSERT_TRUE(gps.latitude() && gps.longitude());
    EXPECT_NEAR(*gps.latitude(), 48 + 51.4 / 60, 1e-9);
    EXPECT_NEAR(*gps.longitude(), -(2 + 21.6 / 60), 1e-9);
    ExifGPS untouched;
    setCoordinatesFromDMS(untouched, "48 51 24 N 2 21 36 E");
    EXPECT_FALSE(untouched.latitude());
}
