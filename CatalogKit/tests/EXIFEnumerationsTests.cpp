#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/DecodingError.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"

using namespace CatalogKit;

namespace {

// Every raw value from -1 to 70000 that makes a case, with the case's own
// raw value and serialised form agreeing.
template <typename E, typename Make> std::vector<std::int64_t> rawValuesOf(Make make) {
    std::vector<std::int64_t> found;
    for (std::int64_t raw = -1; raw <= 70000; ++raw) {
        auto value = make(raw);
        if (!value)
            continue;
        EXPECT_EQ(static_cast<std::int64_t>(*value), raw);
        EXPECT_EQ(nlohmann::json(*value), nlohmann::json(raw));
        EXPECT_EQ(nlohmann::json(raw).get<E>(), *value);
        found.push_back(raw);
    }
    return found;
}

using Raws = std::vector<std::int64_t>;

} // namespace

TEST(EXIFEnumerations, RawValuesOfEveryEnumeration) {
    EXPECT_EQ(rawValuesOf<EXIFOrientation>(EXIFOrientations::fromRawValue), (Raws{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rawValuesOf<EXIFExposureProgram>(EXIFExposurePrograms::fromRawValue),
              (Raws{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rawValuesOf<EXIFMeteringMode>(EXIFMeteringModes::fromRawValue),
              (Raws{0, 1, 2, 3, 4, 5, 6, 255}));
    EXPECT_EQ(rawValuesOf<EXIFLightSource>(EXIFLightSources::fromRawValue),
              (Raws{0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 255}));
    EXPECT_EQ(rawValuesOf<EXIFColorSpace>(EXIFColorSpaces::fromRawValue), (Raws{0, 1, 2, 65535}));
    EXPECT_EQ(rawValuesOf<EXIFExposureMode>(EXIFExposureModes::fromRawValue), (Raws{0, 1, 2}));
    EXPECT_EQ(rawValuesOf<EXIFSceneType>(EXIFSceneTypes::fromRawValue), (Raws{0, 1}));
    EXPECT_EQ(rawValuesOf<EXIFSceneCaptureType>(EXIFSceneCaptureTypes::fromRawValue), (Raws{0, 1, 2, 3}));
    EXPECT_EQ(rawValuesOf<EXIFCustomRendered>(EXIFCustomRendereds::fromRawValue),
              (Raws{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rawValuesOf<EXIFFocalPlaneResolutionUnit>(EXIFFocalPlaneResolutionUnits::fromRawValue),
              (Raws{1, 2, 3, 4, 5}));
    EXPECT_EQ(rawValuesOf<EXIFWhiteBalance>(EXIFWhiteBalances::fromRawValue), (Raws{0, 1}));
    EXPECT_EQ(rawValuesOf<EXIFSensingMethod>(EXIFSensingMethods::fromRawValue), (Raws{1, 2, 3, 4, 5, 7, 8}));
    EXPECT_EQ(rawValuesOf<EXIFFlashCode>(EXIFFlashCodes::fromRawValue),
              (Raws{0,  1,  5,  7,  8,  9,  13, 15, 16, 20, 24, 25, 29, 31,
                    32, 48, 65, 69, 71, 73, 77, 79, 80, 88, 89, 93, 95}));
}

TEST(EXIFEnumerations, TextsAreTheCaseNames) {
    EXPECT_EQ(EXIFOrientations::text(EXIFOrientation::RightTop), "RightTop");
    EXPECT_EQ(EXIFExposurePrograms::text(EXIFExposureProgram::AperturePriority), "AperturePriority");
    EXPECT_EQ(EXIFMeteringModes::text(EXIFMeteringMode::Other), "Other");
    EXPECT_EQ(EXIFExposureModes::text(EXIFExposureMode::AutoBracket), "AutoBracket");
}

TEST(EXIFEnumerations, AllCasesInDeclarationOrder) {
    const auto& lights = EXIFLightSources::allCases();
    ASSERT_EQ(lights.size(), 21u);
    EXPECT_EQ(lights.front(), EXIFLightSource::Unknown);
    EXPECT_EQ(lights.back(), EXIFLightSource::OtherLightSource);
    EXPECT_EQ(EXIFOrientations::allCases().size(), 8u);
    EXPECT_EQ(EXIFOrientations::allCases().front(), EXIFOrientation::TopLeft);
    EXPECT_EQ(EXIFExposurePrograms::allCases().size(), 9u);
    EXPECT_EQ(EXIFMeteringModes::allCases().back(), EXIFMeteringMode::Other);
    EXPECT_EQ(EXIFExposureModes::allCases().size(), 3u);
    EXPECT_EQ(EXIFWhiteBalances::allCases().size(), 2u);
}

TEST(EXIFEnumerations, DecodingAnUnknownCodeFails) {
    try {
        (void)nlohmann::json(0).get<EXIFOrientation>();
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.code(), DecodingError::Code::dataCorrupted);
        EXPECT_EQ(error.typeName(), "EXIFOrientation");
    }
    EXPECT_THROW((void)nlohmann::json(16).get<EXIFLightSource>(), DecodingError);
    EXPECT_THROW((void)nlohmann::json(3).get<EXIFColorSpace>(), DecodingError);
    EXPECT_THROW((void)nlohmann::json("6").get<EXIFOrientation>(), nlohmann::json::type_error);
    EXPECT_THROW((void)nlohmann::json(6.0).get<EXIFOrientation>(), nlohmann::json::type_error);
}
