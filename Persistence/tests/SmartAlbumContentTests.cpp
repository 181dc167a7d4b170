#include <gtest/gtest.h>

#include "Persistence/Models/UserData/Album/SmartAlbumContent.h"
#include "tests/support/ConfiguredLog.h"

using namespace Persistence;
using Platform::JSON;

namespace {

const char* kLineA =
    R"({"id":"6F1B0C52-1D1A-4B8E-9E52-3C7E5D1A2B01","index":0,"internalRule":0,"externalRule":0,
  "active":true,"kind":"File","criteria":"FileFileExtension","operator":"Is","firstValue":"jpg"})";
const char* kLineB =
    R"({"id":"6F1B0C52-1D1A-4B8E-9E52-3C7E5D1A2B02","index":1,"internalRule":1,"externalRule":1,
  "active":false,"kind":"Filter","criteria":"FilterKeyword","operator":"Contains","firstValue":"sea"})";

std::string contentWith(const std::string& lines, const std::string& prompt = "null") {
    return R"({"criteria":[)" + lines + R"(],"prompt":)" + prompt + "}";
}

SmartAlbumContent::LineContent line(SmartAlbumOperator op = SmartAlbumOperator::Is) {
    return {0,
            InternalLogicRule::all,
            ExternalLogicRule::and_,
            true,
            SmartAlbumCriteriaCategory::File,
            "FileFileExtension",
            op,
            std::string("jpg"),
            std::nullopt};
}

TEST(SmartAlbumContent, EncodesTheStoredFormWithANullPrompt) {
    SmartAlbumContent content({line()}, std::nullopt);
    JSON j = JSON::parse(content.jsonText());
    ASSERT_TRUE(j.contains("prompt"));
    EXPECT_TRUE(j["prompt"].is_null());
    const JSON& l = j["criteria"][0];
    EXPECT_EQ(l["id"], content.content[0]._id.uuidString());
    EXPECT_EQ(l["index"], 0);
    EXPECT_EQ(l["internalRule"], 0);
    EXPECT_EQ(l["externalRule"], 0);
    EXPECT_EQ(l["active"], true);
    EXPECT_EQ(l["kind"], "File");
    EXPECT_EQ(l["criteria"], "FileFileExtension");
    EXPECT_EQ(l["operator"], "Is");
    EXPECT_EQ(l["firstValue"], "jpg");
    EXPECT_FALSE(l.contains("secondValue"));
    EXPECT_EQ(SmartAlbumContent::fromJSONText(content.jsonText()), content);
}

TEST(SmartAlbumContent, OperatorsWithSingleCharacterRawValues) {
    EXPECT_EQ(SmartAlbumOperators::rawValue(SmartAlbumOperator::GreaterOrEqualThan), "\u2265");
    EXPECT_EQ(SmartAlbumOperators::rawValue(SmartAlbumOperator::LessOrEqualThan), "\u2264");
    EXPECT_EQ(SmartAlbumOperators::rawValue(SmartAlbumOperator::IsNot), "Is not");
    EXPECT_EQ(SmartAlbumOperators::rawValue(SmartAlbumOperator::NoOperator), "None");
    EXPECT_EQ(SmartAlbumOperators::fromRawValue(">="), std::nullopt);
    SmartAlbumContent content({line(SmartAlbumOperator::GreaterOrEqualThan)}, std::nullopt);
    EXPECT_NE(content.jsonText().find("\"operator\":\"\u2265\""), std::string::npos);
}

TEST(SmartAlbumContent, LegacyKindsReadAsImageAnalysis) {
    for (const char* kind : {"Panorama", "AI"}) {
        JSON j = JSON::parse(kLineA);
        j["kind"] = kind;
        auto content = SmartAlbumContent::fromJSONText(contentWith(j.dump()));
        ASSERT_EQ(content.content.size(), 1u) << kind;
        EXPECT_EQ(content.content[0].selectedCriteriaCategory, SmartAlbumCriteriaCategory::ImageAnalysis);
    }
}

// A line that cannot be read is reported and kept; the other rules stay.
TEST(SmartAlbumContent, AnUndecodableLineIsKeptAndReportedWithoutEmptyingTheRules) {
    struct Case {
        const char* name;
        const char* field;
        JSON value;
    };
    const Case cases[] = {
        {"unknown kind", "kind", "Somewhere"},       {"numeric kind", "kind", 3},
        {"unknown operator", "operator", "Roughly"}, {"bad identifier", "id", "not-a-uuid"},
        {"unknown rule", "internalRule", 7},
    };
    for (const auto& c : cases) {
        QuilloTest::ConfiguredLog log;
        JSON bad = JSON::parse(kLineB);
        bad[c.field] = c.value;
        const std::string stored = contentWith(std::string(kLineA) + "," + bad.dump() + "," + kLineA);
        auto content = SmartAlbumContent::fromJSONText(stored);
        EXPECT_EQ(content.content.size(), 2u) << c.name;
        ASSERT_EQ(content.undecodedLines.size(), 1u) << c.name;
        EXPECT_EQ(content.undecodedLines[0].position, 1u);
        EXPECT_NE(log.text().find("Could not decode the Smart Album rule at position 1"), std::string::npos)
            << c.name;
        // Written back, the stored rules come out as they went in.
        EXPECT_EQ(JSON::parse(content.jsonText())["criteria"], JSON::parse(stored)["criteria"]) << c.name;
    }
}

TEST(SmartAlbumContent, MissingCriteriaIsLoggedAsEmptyContent) {
    QuilloTest::ConfiguredLog log;
    auto content = SmartAlbumContent::fromJSONText(R"({"prompt":null})");
    EXPECT_TRUE(content.content.empty());
    EXPECT_NE(log.text().find("Could not decode the Smart Album content because of error: "),
              std::string::npos);
    EXPECT_NE(log.text().find(". Resetting to empty content"), std::string::npos);
}

TEST(SmartAlbumContent, NonObjectValuesFailTheWholeDecoding) {
    EXPECT_THROW(SmartAlbumContent::fromJSONText("[1,2]"), Platform::DecodingError);
    EXPECT_THROW(SmartAlbumContent::fromJSONText("not json"), Platform::DecodingError);
}

TEST(SmartAlbumContent, PromptFallsBackToNoneAndLogs) {
    {
        QuilloTest::ConfiguredLog log;
        auto content = SmartAlbumContent::fromJSONText(contentWith(kLineA));
        EXPECT_FALSE(content.prompt);
        EXPECT_EQ(log.text().find("Could not decode"), std::string::npos);
    }
    {
        QuilloTest::ConfiguredLog log;
        auto content =
            SmartAlbumContent::fromJSONText(contentWith(kLineA, R"({"value":"dogs","tolerance":1})"));
        EXPECT_FALSE(content.prompt);
        EXPECT_EQ(content.content.size(), 1u);
        EXPECT_NE(
            log.text().find("Could not decode the Smart Album prompt content. Resetting to empty prompt"),
            std::string::npos);
    }
    auto good = SmartAlbumContent::fromJSONText(
        contentWith(kLineA, R"({"value":"dogs","tolerance":3,"language":"en"})"));
    ASSERT_TRUE(good.prompt);
    EXPECT_EQ(good.prompt->tolerance, ClipSearchTolerance::VeryTolerant);
    auto badTolerance = SmartAlbumContent::fromJSONText(
        contentWith(kLineA, R"({"value":"dogs","tolerance":4,"language":"en"})"));
    EXPECT_FALSE(badTolerance.prompt);
}

TEST(SmartAlbumContent, OptionalValuesOfAnotherTypeReadAsAbsent) {
    JSON j = JSON::parse(kLineA);
    j["firstValue"] = 12;
    j["secondValue"] = nullptr;
    auto content = SmartAlbumContent::fromJSONText(contentWith(j.dump()));
    ASSERT_EQ(content.content.size(), 1u);
    EXPECT_FALSE(content.content[0].firstValue);
    EXPECT_FALSE(content.content[0].secondValue);
}

TEST(SmartAlbumContent, EqualityIdentityAndConstruction) {
    auto a = line();
    auto b = a.duplicated();
    EXPECT_NE(a, b);
    b._id = a._id;
    EXPECT_EQ(a, b);
    auto other = line();
    SmartAlbumContent content({a, std::nullopt, other}, std::nullopt);
    ASSERT_EQ(content.content.size(), 2u);
    EXPECT_EQ(content.content[1], other);
    EXPECT_EQ(SmartAlbumCriteriaCategories::selectableCategories().size(), 9u);
    for (auto c : SmartAlbumCriteriaCategories::selectableCategories())
        EXPECT_NE(c, SmartAlbumCriteriaCategory::Unknow);
    EXPECT_EQ(InternalLogicRules::localizedName(InternalLogicRule::any), "any");
}

TEST(SmartAlbumContent, StoredAsTextInAColumn) {
    SmartAlbumContent content({line()},
                              SmartAlbumContent::PromptContent{"cats", ClipSearchTolerance::Close, "en"});
    auto stored = CorePersistence::toDatabaseValue(content);
    ASSERT_TRUE(stored.text());
    EXPECT_EQ(CorePersistence::fromDatabaseValue<SmartAlbumContent>(stored), content);
    EXPECT_THROW(CorePersistence::fromDatabaseValue<SmartAlbumContent>(CorePersistence::DatabaseValue(
                     CorePersistence::DatabaseValue::Storage(std::string("{oops")))),
                 CorePersistence::RowDecodingError);
    EXPECT_THROW(CorePersistence::fromDatabaseValue<SmartAlbumOperator>(CorePersistence::DatabaseValue(
                     CorePersistence::DatabaseValue::Storage(std::string("Like")))),
                 CorePersistence::RowDecodingError);
}

} // namespace
