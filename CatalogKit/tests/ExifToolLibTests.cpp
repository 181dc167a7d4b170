#include <gtest/gtest.h>

#include <cmath>

#include "CatalogKit/Utils/EXIFGPS.h"
#include "CatalogKit/Utils/ExifToolLib.h"
#include "CatalogKit/Utils/ExivMetaData.h"
#include "MetadataFixtures.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

int entries(const std::filesystem::path& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

TEST(ExifToolLib, WritesThePositionInPlace) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 16, 16, {});
    ExifToolLib tool;
    ASSERT_TRUE(tool.writeGPSData(-33.85, 151.2, -12.5, path.string()));
    auto read = ExivLib().readMetaDataFrom(path.string());
    ASSERT_TRUE(read && read->gpsMetadata);
    EXPECT_NEAR(read->gpsMetadata->latitude, -33.85, 1e-6);
    EXPECT_NEAR(read->gpsMetadata->longitude, 151.2, 1e-6);
    // The reference is written with the altitude: below sea level stays below.
    EXPECT_NEAR(read->gpsMetadata->altitude, -12.5, 1e-6);
    ASSERT_TRUE(tool.writeGPSData(10, -20, path.string()));
    read = ExivLib().readMetaDataFrom(path.string());
    EXPECT_NEAR(read->gpsMetadata->longitude, -20, 1e-6);
    EXPECT_EQ(read->gpsMetadata->altitude, 0);
    // No copy of the original is left beside the user's file.
    EXPECT_EQ(entries(dir.path()), 1);
    // The same process serves further files.
    ExifGPS gps(1.5, 2.5, std::nullopt, 100);
    gps.write(path.string(), tool);
    read = ExivLib().readMetaDataFrom(path.string());
    EXPECT_NEAR(read->gpsMetadata->latitude, 1.5, 1e-6);
    EXPECT_NEAR(read->gpsMetadata->altitude, 100, 1e-6);
}

TEST(ExifToolLib, RefusesUnsafeArgumentsAndValues) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 16, 16, {});
    const auto newline = dir / "a\nb.jpg";
    std::filesystem::copy_file(path, newline);
    ExifToolLib tool;
    EXPECT_FALSE(tool.writeGPSData(1, 2, newline.string()));
    EXPECT_FALSE(tool.writeGPSData(NAN, 2, path.string()));
    EXPECT_FALSE(tool.writeGPSData(1, INFINITY, path.string()));
    EXPECT_FALSE(tool.writeGPSData(1, 2, NAN, path.string()));
    EXPECT_FALSE(tool.writeGPSData(91, 2, path.string()));
    EXPECT_FALSE(tool.writeGPSData(1, 2, dir.file("missing.jpg")));
    EXPECT_FALSE(tool.run({"-GPSLatitude=1\n-o", path.string()}));
    // A relative path that would read as an option is refused too.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::copy_file(path, dir / "-dash.jpg");
    EXPECT_FALSE(tool.writeGPSData(1, 2, "-dash.jpg"));
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(ExivLib().readMetaDataFrom(path.string())->gpsMetadata);
    EXPECT_FALSE(ExivLib().readMetaDataFrom(newline.string())->gpsMetadata);
}

TEST(ExifToolLib, AMissingToolFails) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 8, 8, {});
    ExifToolLib tool((dir / "no-exiftool").string());
    EXPECT_FALSE(tool.writeGPSData(1, 2, path.string()));
}
