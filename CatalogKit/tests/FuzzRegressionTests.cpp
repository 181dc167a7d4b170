// The inputs the fuzz targets found faults with, replayed through the same
// entry points: each gives a result or a clean error.
#include <gtest/gtest.h>

#include <exception>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"
#include "CatalogKit/Conversion/DevelopPresetXMP.h"
#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/QuickTimeCameraDates.h"
#include "CatalogKit/Utils/TavikEIPReader.h"
#include "tests/fuzz/Regressions.h"

using namespace CatalogKit;
using QuilloFuzz::readRegressionInput;
using QuilloFuzz::regressionInputs;

TEST(FuzzRegressions, QuickTimeBoxes) {
    const auto inputs = regressionInputs("quicktime_boxes");
    EXPECT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const auto text = readRegressionInput(path);
        const Platform::Data bytes(text.begin(), text.end());
        EXPECT_NO_THROW(QuickTimeCameraDates::boxes(bytes, 0, bytes.size()));
        EXPECT_NO_THROW(QuickTimeCameraDates::readMovieBox(path));
        EXPECT_NO_THROW(QuickTimeCameraDates::make(path));
    }
}

TEST(FuzzRegressions, DateTextsOfAnyFourDigitYearKeepTheirYear) {
    const auto& exif = exifDateFormatter();
    struct Case {
        const char* text;
        Platform::LocalDateTime fields;
    } cases[] = {
        {"2823:05:01 14:30:00", {2823, 5, 1, 14, 30, 0, 0}},  {"1677:12:31 23:59:59", {1677, 12, 31, 23, 59, 59, 0}},
        {"2262:04:12 00:00:00", {2262, 4, 12, 0, 0, 0, 0}},   {"0001:01:01 00:00:00", {1, 1, 1, 0, 0, 0, 0}},
        {"9999:12:31 23:59:59", {9999, 12, 31, 23, 59, 59, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = exif.date(c.text);
        ASSERT_TRUE(date);
        EXPECT_EQ(Platform::utcDateTime(*date), c.fields);
    }
    EXPECT_FALSE(exif.date("0000:00:00 00:00:00"));
}

TEST(FuzzRegressions, MXFProbe) {
    for (const auto& path : regressionInputs("mxf_probe")) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_NO_THROW(MXFEssenceProbe::probe(path.string()));
    }
}

TEST(FuzzRegressions, TextReadersThrowOnlyTheirErrors) {
    auto clean = [](const std::string& target, const std::function<void(const std::string&)>& read) {
        for (const auto& path : regressionInputs(target)) {
            SCOPED_TRACE(target + "/" + path.filename().string());
            try {
                read(readRegressionInput(path));
            } catch (const std::exception&) {
            }
        }
    };
    clean("eip_manifest", [](const std::string& text) { (void)EIPManifest::decode(text); });
    clean("integrity_json", [](const std::string& text) { (void)FinderCatalogIntegrity::decodeIntegrityJSON(text); });
    clean("dop_sidecar", [](const std::string& text) { DOPParser parser(text, std::chrono::milliseconds(4000)); });
    clean("develop_preset_xmp", [](const std::string& text) { (void)parseXMPPreset(text); });
}
