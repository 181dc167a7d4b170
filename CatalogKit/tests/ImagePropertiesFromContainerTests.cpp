#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/ImagePropertiesFromContainer.h"
#include "CatalogKit/Utils/MetaContainer.h"

using namespace CatalogKit;
using nlohmann::json;

namespace {
MetaContainer container() { return MetaContainer(std::string("/nowhere/image.jpg")); }
} // namespace

TEST(ImagePropertiesFromContainer, AContainerWithoutGroups) {
    auto meta = container();
    meta.rating = 3;
    meta.description = std::string("Harbour at dusk");
    auto p = imageProperties(meta, true, true);
    EXPECT_EQ(p["{TIFF}"], (json{{"ImageDescription", "Harbour at dusk"}}));
    EXPECT_EQ(p["{Exif}"], (json{{"LensSpecification", json::array()}}));
    EXPECT_EQ(p["{ExifAux}"], json::object());
    EXPECT_FALSE(p.contains("{GPS}"));
    EXPECT_EQ(p["{IPTC}"], (json{{"StarRating", 3}, {"CreatorContactInfo", json::object()}}));
    EXPECT_FALSE(imageProperties(meta, false, true).contains("{IPTC}"));
}

TEST(ImagePropertiesFromContainer, ExifValues) {
    auto meta = container();
    meta.exif = EXIF(Platform::Date(std::chrono::seconds(1622542830)), std::nullopt, std::nullopt); // 2021-06-01 10:20:30
    meta.exif->_captureDateOffset = 7200;
    meta.exif->photo.colorSpace = EXIFColorSpace::Uncalibrated;
    meta.exif->exposure.aperture = 4.0;
    meta.exif->exposure.contrast = 12.0;
    meta.exif->exposure.saturation = 0.00001;
    meta.exif->gps.setLatitude(33.5, std::string("S"));
    meta.exif->gps.setLongitude(151.2, std::string("E"));
    meta.iptc = IPTC();
    meta.iptc->contact.creator = std::vector<std::string>{"Ann", "Bo"};
    auto p = imageProperties(meta, true, true);
    EXPECT_EQ(p["{TIFF}"]["DateTime"], "2021:06:01 10:20:30");
    EXPECT_EQ(p["{Exif}"]["DateTimeOriginal"], "2021:06:01 10:20:30");
    EXPECT_EQ(p["{Exif}"]["OffsetTimeOriginal"], "+02:00");
    EXPECT_EQ(p["{Exif}"]["ColorSpace"], "65535");
    EXPECT_EQ(p["{Exif}"]["ApertureValue"], 4.0);
    EXPECT_EQ(p["{Exif}"]["Contrast"], "12.0");
    EXPECT_EQ(p["{Exif}"]["Saturation"], "1e-05");
    EXPECT_EQ(p["{Exif}"]["Flash"], 0);
    EXPECT_EQ(p["{GPS}"]["Latitude"], "33.5");
    EXPECT_EQ(p["{GPS}"]["LatitudeRef"], "S");
    EXPECT_EQ(p["{GPS}"]["Longitude"], "151.2");
    EXPECT_EQ(p["{GPS}"]["LongitudeRef"], "E");
    EXPECT_EQ(p["{TIFF}"]["Artist"], "Ann, Bo");
    EXPECT_EQ(p["{IPTC}"]["Byline"], "Ann, Bo");
    EXPECT_FALSE(imageProperties(meta, true, false).contains("{GPS}"));

    meta.exif->exposure.aperture = 0.0;
    meta.exif->photo.colorSpace = EXIFColorSpace::AdobeRGB;
    auto zero = imageProperties(meta, false, false);
    EXPECT_EQ(zero["{Exif}"]["FNumber"], 0.0);
    EXPECT_FALSE(zero["{Exif}"].contains("ApertureValue"));
    EXPECT_EQ(zero["{Exif}"]["ColorSpace"], "2");
}
