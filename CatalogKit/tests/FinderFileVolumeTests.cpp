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

#include "CatalogKit/Catalogs/FileSystem/Finder/PreviewApp.h"

TEST(FinderFileVolume, PreviewAppVersions) {
    const auto& app = PreviewApp::shared();
    EXPECT_EQ(app.name(), "Preview");
    EXPECT_EQ(app.bundleIdentifier(), "com.apple.Preview");
    auto v = [](std::uint64_t major, std::optional<std::uint64_t> minor, std::optional<std::uint64_t> patch,
                std::optional<std::string> pre = std::nullopt) { return SemanticVersion{major, minor, patch, pre, {}}; };
    EXPECT_TRUE(app.isSupported(v(0, 0, 1)));
    EXPECT_TRUE(app.isSupported(v(15, 2, std::nullopt)));
    EXPECT_TRUE(app.isSupported(v(0, std::nullopt, std::nullopt)));
    EXPECT_FALSE(app.isSupported(v(0, 0, 0, std::string("beta"))));
    EXPECT_FALSE(app.isSupported(std::nullopt));
    EXPECT_TRUE(app.isReferenceVersion(v(0, 0, 0)));
    EXPECT_TRUE(app.isReferenceVersion(v(0, std::nullopt, std::nullopt)));
    EXPECT_FALSE(app.isReferenceVersion(v(0, 0, 1)));
    EXPECT_FALSE(app.isReferenceVersion(std::nullopt));
}
