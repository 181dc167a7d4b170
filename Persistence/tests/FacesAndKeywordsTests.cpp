#include <gtest/gtest.h>

#include <unordered_set>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/Faces/Face.h"
#include "Persistence/Models/App/Faces/FaceKeywordsRoot.h"
#include "Persistence/Models/App/Faces/Keyword.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

using namespace Persistence;
using namespace CorePersistence;

TEST(FaceValues, ConstructionAndEquality) {
    Face made("Ann", std::string(""));
    EXPECT_EQ(made.fullName, std::string("Ann"));
    EXPECT_TRUE(Platform::UUID::fromString(made.externalId));
    EXPECT_EQ(made.externalId, Platform::UUID::fromString(made.externalId)->uuidString());
    EXPECT_EQ(Face("Ann", std::nullopt).fullName, std::string("Ann"));
    EXPECT_EQ(Face("Ann", std::string("Ann Lee")).fullName, std::string("Ann Lee"));
    EXPECT_FALSE(made.id || made.email || made.sourceId);

    Face a(7, "X", "Ann", std::nullopt, std::nullopt, 1), b(7, "Y", "Bob", std::nullopt, std::nullopt, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Face>()(a), std::hash<Face>()(b));
    // Unsaved faces of different people stay apart.
    std::unordered_set<Face> unsaved{Face("Ann", std::nullopt), Face("Ann", std::nullopt)};
    EXPECT_EQ(unsaved.size(), 2u);

    Source source;
    source.id = 4;
    auto f = Face::fromDefinition("P1", "Ann", std::string("Ann Lee"), std::string("a@x"), &source);
    EXPECT_EQ(f.sourceId, 4);
    EXPECT_EQ(f.email, std::string("a@x"));
    EXPECT_FALSE(Face::fromDefinition("P1", "Ann", std::nullopt, std::nullopt, nullptr).sourceId);
}

TEST(KeywordValues, ConstructionAndEquality) {
    Source source;
    source.id = 2;
    auto k = Keyword::fromCatalogKeyword("K1", std::string("Paris\nFrance\r\n\u2028Europe"), true,
                                         CatalogKeywordType::place, std::string("K0"), 5, &source);
    EXPECT_EQ(k.name, "Paris, France, Europe");
    EXPECT_EQ(k.type, CatalogKeywordType::place);
    EXPECT_EQ(k.parentId, 5);
    EXPECT_EQ(k.parentExternalId, std::string("K0"));
    EXPECT_EQ(k.sourceId, 2);
    EXPECT_FALSE(k.orderNumber);
    EXPECT_FALSE(k.id);
    auto unnamed = Keyword::fromCatalogKeyword("K2", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                                               nullptr);
    EXPECT_EQ(unnamed.name, "");
    EXPECT_EQ(unnamed.type, CatalogKeywordType::none);
    EXPECT_FALSE(unnamed.sourceId);

    Keyword a(3, "A", std::nullopt, "x", std::nullopt, false, CatalogKeywordType::none, 1);
    Keyword b(3, "B", std::nullopt, "x", std::nullopt, false, CatalogKeywordType::none, 1);
    EXPECT_NE(a, b);
    b.externalId = "A";
    b.name = "y";
    EXPECT_EQ(a, b);
    EXPECT_FALSE(b.parentId);

    auto json = Platform::JSON(k);
    EXPECT_EQ(json.at("type"), 2);
    EXPECT_EQ(json.get<Keyword>().name, k.name);
    json["type"] = 5;
    EXPECT_THROW(json.get<Keyword>(), Platform::DecodingError);
}

TEST(FacesAndKeywordsRows, StoredPerSourceAndDeletedWithIt) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-1");
        Face face(std::nullopt, "P1", "Ann", std::string("Ann Lee"), std::nullopt, 1);
        insert(db, face);
        ASSERT_TRUE(face.id);
        auto back = *fetchOne<Face>(db, *face.id);
        EXPECT_EQ(back.name, "Ann");
        EXPECT_EQ(back.fullName, std::string("Ann Lee"));

        Keyword root(std::nullopt, "R", std::nullopt, "Places", 1, true, CatalogKeywordType::place, 1);
        insert(db, root);
        auto child = Keyword::fromCatalogKeyword("C", std::string("Paris"), false, CatalogKeywordType::place,
                                                 std::string("R"), root.id, nullptr);
        child.sourceId = 1;
        insert(db, child);
        auto readChild = *fetchOne<Keyword>(db, *child.id);
        EXPECT_EQ(readChild.parentId, root.id);
        EXPECT_EQ(readChild.type, CatalogKeywordType::place);
        EXPECT_EQ(fetchOne<Keyword>(db, *root.id)->orderNumber, 1);

        // The children and parent associations join by parentId.
        auto children = fetchAllSQL<Keyword>(db, "SELECT \"children\".* FROM \"keyword\"" +
                                                     Keyword::Associations::children().joinSQL("keyword", true) +
                                                     " WHERE \"keyword\".\"id\" = ?",
                                             arguments(*root.id));
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children.front().externalId, "C");
        auto volumeName = db.fetchValue<std::string>(
            "SELECT \"volume\".\"name\" FROM \"face\"" + Face::Associations::volume().joinSQL("face", true) +
                " WHERE \"face\".\"id\" = ?",
            arguments(*face.id));
        EXPECT_EQ(volumeName, std::string("Disk"));

        db.execute("UPDATE keyword SET type = 5 WHERE id = ?", arguments(*child.id));
        EXPECT_THROW(fetchOne<Keyword>(db, *child.id), RowDecodingError);

        // Deleting a keyword deletes its descendants; deleting the source the rest.
        db.execute("DELETE FROM keyword WHERE id = ?", arguments(*root.id));
        EXPECT_EQ(fetchCount<Keyword>(db), 0);
        insert(db, root);
        db.execute("DELETE FROM source WHERE id = 1");
        EXPECT_EQ(fetchCount<Face>(db), 0);
        EXPECT_EQ(fetchCount<Keyword>(db), 0);
    });
}

TEST(FaceKeywordsRootTests, LocalizedNameByLanguage) {
    const std::vector<std::pair<std::optional<std::string>, const char*>> cases = {
        {std::string("fr-CA"), "Visages Quillo"},   {std::string("FR_ca"), "Visages Quillo"},
        {std::string("pt-BR"), "Quillo Faces"},     {std::string(""), "Quillo Faces"},
        {std::nullopt, "Quillo Faces"},             {std::string("_de"), "Quillo-Gesichter"},
        {std::string("es"), "Caras de Quillo"},     {std::string("ja-JP"), "Quillo \u306E\u9854"},
    };
    for (const auto& [language, name] : cases)
        EXPECT_EQ(FaceKeywordsRoot::localizedName(language), name) << language.value_or("none");
    EXPECT_EQ(FaceKeywordsRoot::allNames().size(), 5u);
}

TEST(FaceKeywordsRootTests, RecognisesRootNames) {
    EXPECT_TRUE(FaceKeywordsRoot::isRootName("  QUILLO FACES\n"));
    EXPECT_TRUE(FaceKeywordsRoot::isRootName("visages quillo"));
    EXPECT_FALSE(FaceKeywordsRoot::isRootName("Quillo Face"));
    // A decomposed e with its accent composes to the same text.
    EXPECT_EQ(FaceKeywordsRoot::normalized("Cafe\u0301"), FaceKeywordsRoot::normalized("caf\u00E9"));
}

TEST(FaceKeywordsRootTests, ResolvedName) {
    using FaceKeywordsRoot::resolvedName;
    EXPECT_EQ(resolvedName(std::string("  Mine \n"), {"Quillo Faces"}, std::string("en")), "Mine");
    EXPECT_EQ(resolvedName(std::string("   "), {}, std::string("de")), "Quillo-Gesichter");
    EXPECT_EQ(resolvedName(std::nullopt, {"Trips", "quillo-gesichter"}, std::string("en")), "quillo-gesichter");
    EXPECT_EQ(resolvedName(std::nullopt, {"Visages Quillo", "Quillo Faces"}, std::string("en")), "Quillo Faces");
    EXPECT_EQ(resolvedName(std::nullopt, {"Trips", "Family"}, std::string("es")), "Caras de Quillo");
}

TEST(FaceKeywordsRootTests, KeptInTheSourceInfo) {
    Source source;
    EXPECT_FALSE(faceKeywordsRoot(source));
    source.setInfo(std::string(R"({"legacyUUID":"L-1","pendingInternalUUID":true})"));
    setFaceKeywordsRoot(source, std::string("Quillo Faces"));
    EXPECT_EQ(faceKeywordsRoot(source), std::string("Quillo Faces"));
    auto info = Platform::JSON::parse(*source.info());
    EXPECT_EQ(info.at("legacyUUID"), "L-1");
    EXPECT_EQ(info.at("pendingInternalUUID"), true);
    setFaceKeywordsRoot(source, std::nullopt);
    EXPECT_FALSE(faceKeywordsRoot(source));
    EXPECT_EQ(Platform::JSON::parse(*source.info()).at("legacyUUID"), "L-1");

    source.setInfo(std::string("not json"));
    EXPECT_FALSE(faceKeywordsRoot(source));
    setFaceKeywordsRoot(source, std::string("Visages Quillo"));
    EXPECT_EQ(faceKeywordsRoot(source), std::string("Visages Quillo"));
}
