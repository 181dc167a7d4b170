#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/FSFileVolume.h"

using namespace CatalogKit;

TEST(FinderFileVolume, TakesTheCatalogVolumeAsBuilt) {
    CatalogVolume offline("/media/usb", "usb", "usb", "ABC", false, "/media/usb/Photos");
    FSFileVolume volume(offline);
    EXPECT_EQ(volume.uuid(), "ABC");
    EXPECT_FALSE(volume.isOnline());
    EXPECT_EQ(volume.baseURL(), std::filesystem::path("/media/usb"));
    EXPECT_EQ(FSFileVolume("ABC", true, "/").description(), "FSFileVolume\nuuid:ABC\nisOnline:true\nbaseURL:/");
}

TEST(FinderFileVolume, CaptureTimeZonesOfVideos) {
    EXPECT_EQ(finderCaptureDateTimeZoneIdentifier(Platform::TimeZone::named("Europe/Paris")), "Europe/Paris");
    EXPECT_EQ(finderCaptureDateTimeZoneIdentifier(Platform::TimeZone::named("UTC")), std::nullopt);
    EXPECT_EQ(finderCaptureDateTimeZoneIdentifier(Platform::TimeZone::named("GMT+0200")), std::nullopt);
    EXPECT_EQ(finderCaptureDateTimeZoneIdentifier(std::nullopt), std::nullopt);
}
