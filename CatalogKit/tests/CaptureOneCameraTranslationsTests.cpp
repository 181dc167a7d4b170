#include <gtest/gtest.h>

#include <algorithm>

#include "CatalogKit/CaptureOne/CaptureOneCameraTranslations.h"

using namespace CatalogKit;

namespace {

TEST(CaptureOneCameraTranslations, TableShape) {
    const auto& table = CaptureOneCameraTranslations::translation();
    EXPECT_EQ(table.size(), 164u);
    auto count = [&](const std::string& value) {
        return std::count_if(table.begin(), table.end(),
                             [&](const auto& entry) { return entry.second == value; });
    };
    EXPECT_EQ(count(""), 11);
    EXPECT_EQ(count("None"), 4);
    EXPECT_EQ(count("PanasonicFZ45"), 11);
    EXPECT_EQ(count("canonpowershots90"), 9);
    auto self = std::count_if(table.begin(), table.end(), [](const auto& e) { return e.first == e.second; });
    EXPECT_EQ(self, 1);
}

TEST(CaptureOneCameraTranslations, SpotChecks) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"NikonCoolpixB700", std::string("NikonD7200")},
        {"NikonZ6II", std::string("nikonz6_2")},
        {"NikonZ62", std::string("nikonz6_2")},
        {"Nikon D1", std::string("NikonD1X")},
        {"NIKON D1", std::string("nikond1x")},
        {"SonyHX99", std::string("SonyHX99")},
        {"CanonPowerShotA720IS", std::string("")},
        {"LeicaDLUX4", std::string("None")},
        {"nikondf", std::nullopt},
        {"Pentax*istD", std::string("PentaxStaristD")},
        {"Pentax*istDS2", std::string("PentaxStaristDS2")},
        {"OlympusEM1MarkII", std::string("OlympusEM1II")},
        {"LeicaC(Typ112)", std::string("LeicaC")},
        {"M8DigitalCamera", std::string("LeicaM8")},
        {"PENTAXK3MarkIII", std::string("PentaxK3II")},
        {"SonyDCZV1B", std::string("SonyA100")},
        {"SigmaDP1Merrill", std::string("")},
        {"KonicaMinoltaDiMAGEA200", std::string("MinoltaDiMageA2")},
        {"PanasonicDCZS200", std::string("PanasonicFZ200")},
        {"SamsungG935F", std::string("SamsungNX200")},
        {"CanonEOS1DXMarkII", std::string("CanonEOS1DX2")},
        {"FujifilmXE2S", std::string("FujiXE2s")},
        {"NikonD1X", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureOneCameraTranslations::translated(c.name), c.value) << c.name;
}

} // namespace
