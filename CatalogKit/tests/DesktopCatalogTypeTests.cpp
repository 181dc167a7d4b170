#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/DesktopCatalogType.h"

using namespace CatalogKit;

TEST(DesktopCatalogKinds, CasesKeysAndRawValuesInDeclarationOrder) {
    struct Row {
        DesktopCatalogType type;
        const char* key;
        std::int64_t rawValue;
    };
    using D = DesktopCatalogType;
    const std::vector<Row> rows{
        {D::Unknown, "Unknown", 0},
        {D::Aperture, "Aperture", 1},
        {D::Lightroom, "Lightroom", 2},
        {D::ApplePhotos, "ApplePhotos", 3},
        {D::NewApplePhotos, "NewApplePhotos", 4},
        {D::DXO, "DXO", 5},
        {D::ACDSee, "ACDSee", 6},
        {D::Luminar2018, "Luminar2018", 7},
        {D::CaptureOne, "CaptureOne", 8},
        {D::CaptureOneSession, "CaptureOneSession", 9},
        {D::Luminar3, "Luminar3", 10},
        {D::Luminar4, "Luminar4", 11},
        {D::LuminarAI, "LuminarAI", 12},
        {D::LuminarNeo, "LuminarNeo", 13},
        {D::MigratedAperture, "MigratedAperture", 14},
        {D::FileSystem, "FileSystem", 200},
        {D::GooglePhotos, "GooglePhotos", 201},
        {D::iViewMedia, "iViewMedia", 202},
        {D::MediaPro, "MediaPro", 203},
        {D::AdobePremierePro, "AdobePremierePro", 207},
        {D::iMovieLibrary, "iMovieLibrary", 205},
        {D::FinalCutProLibrary, "FinalCutProLibrary", 204},
    };
    ASSERT_EQ(DesktopCatalogTypes::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(DesktopCatalogTypes::allCases()[i], row.type);
        EXPECT_EQ(DesktopCatalogTypes::codingKey(row.type), row.key);
        EXPECT_EQ(DesktopCatalogTypes::fromCodingKey(row.key), row.type);
        EXPECT_EQ(DesktopCatalogTypes::rawValue(row.type).rawValue, row.rawValue);
        EXPECT_EQ(DesktopCatalogTypes::fromRawValue(CatalogType(row.rawValue)), row.type);
        // Encoding then decoding gives the case back.
        auto coded = nlohmann::json(row.type);
        EXPECT_EQ(coded, nlohmann::json::parse(std::string("{\"") + row.key + "\":{}}"));
        EXPECT_EQ(coded.get<DesktopCatalogType>(), row.type);
    }
    EXPECT_FALSE(DesktopCatalogTypes::fromCodingKey("aperture"));
}

TEST(DesktopCatalogKinds, KindsWithoutADesktopCaseHaveNone) {
    for (const auto& kind :
         {CatalogType::daVinciResolve(), CatalogType::instagram(), CatalogType::lightroomCloud(),
          CatalogType::bynder(), CatalogType(15), CatalogType(999)})
        EXPECT_FALSE(DesktopCatalogTypes::fromRawValue(kind)) << kind.rawValue;
    EXPECT_EQ(DesktopCatalogTypes::fromRawValue(CatalogType::photosLegacy()),
              DesktopCatalogType::ApplePhotos);
}

TEST(DesktopCatalogKinds, DecodingTakesExactlyOneCaseMember) {
    struct Case {
        const char* json;
        std::optional<DesktopCatalogType> decoded; // none: the key-count error
    };
    const std::vector<Case> cases{
        {R"({"Aperture": {}})", DesktopCatalogType::Aperture},
        {R"({"Aperture": {"extra": 1}})", DesktopCatalogType::Aperture},
        {R"({"Aperture": {}, "somethingElse": 3})", DesktopCatalogType::Aperture},
        {R"({})", std::nullopt},
        {R"({"Aperture": {}, "Lightroom": {}})", std::nullopt},
        {R"({"aperture": {}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto j = nlohmann::json::parse(c.json);
        if (c.decoded) {
            EXPECT_EQ(j.get<DesktopCatalogType>(), *c.decoded);
            continue;
        }
        try {
            (void)j.get<DesktopCatalogType>();
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.code(), DecodingError::Code::typeMismatch);
            EXPECT_EQ(error.typeName(), "DesktopCatalogType");
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(DesktopCatalogKinds, AMemberThatIsNoObjectIsTheJSONLibrarysError) {
    for (const char* json : {R"({"Aperture": 3})", R"({"Aperture": []})", "[]", "7"})
        EXPECT_THROW(nlohmann::json::parse(json).get<DesktopCatalogType>(), nlohmann::json::type_error)
            << json;
}

TEST(DesktopCatalogKinds, FileSystemKindsMapToTheirCatalogKinds) {
    const std::vector<std::pair<FSType, std::int64_t>> rows{{FSType::Finder, 200},
                                                            {FSType::GooglePhoto, 201},
                                                            {FSType::FinalCutPro, 204},
                                                            {FSType::iMovie, 205},
                                                            {FSType::AdobePremierePro, 207}};
    ASSERT_EQ(FSTypes::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(FSTypes::allCases()[i], rows[i].first);
        EXPECT_EQ(FSTypes::catalogType(rows[i].first).rawValue, rows[i].second);
    }
}
