#include <gtest/gtest.h>

#include "Shared/SourceConfiguration/FolderExclusionRules.h"

using namespace Shared;
using Platform::JSON;

namespace {

FolderExclusionRule rule(FolderNameMatchOperator op, std::string value, bool enabled = true) {
    return FolderExclusionRule{Platform::UUID(), op, std::move(value), enabled};
}

} // namespace

TEST(FolderExclusionRule, MatchesByOperatorIgnoringCase) {
    struct Case {
        FolderNameMatchOperator op;
        std::string value;
        std::string name;
        bool matches;
    };
    const Case cases[] = {
        {FolderNameMatchOperator::is, "Backup", "backup", true},
        {FolderNameMatchOperator::is, "Backup", "BACKUP", true},
        {FolderNameMatchOperator::is, "Backup", "Backups", false},
        {FolderNameMatchOperator::contains, "", "anything", false},
        {FolderNameMatchOperator::contains, " ", "My Photos", true},
        {FolderNameMatchOperator::contains, " ", "MyPhotos", false},
        {FolderNameMatchOperator::startsWith, ".", ".git", true},
        {FolderNameMatchOperator::startsWith, ".", ".cache", true},
        {FolderNameMatchOperator::startsWith, ".", "git.", false},
        {FolderNameMatchOperator::endsWith, ".lrdata", "Catalog Previews.LRDATA", true},
        {FolderNameMatchOperator::is, "\xC3\xA9t\xC3\xA9", "E\xCC\x81T\xC3\x89",
         true}, // été vs decomposed ÉTÉ
        {FolderNameMatchOperator::is, "STRASSE", "strasse", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rule(c.op, c.value).matches(c.name), c.matches)
            << toString(c.op) << " '" << c.value << "' on " << c.name;
    EXPECT_FALSE(rule(FolderNameMatchOperator::is, "backup", false).matches("backup"));
}

TEST(FolderExclusionRules, TheSetSwitchAndTheFirstMatch) {
    FolderExclusionRules set{
        true,
        {rule(FolderNameMatchOperator::is, "tmp", false), rule(FolderNameMatchOperator::contains, "old")}};
    EXPECT_TRUE(set.excludes("Old Stuff"));
    EXPECT_FALSE(set.excludes("tmp"));
    set.isEnabled = false;
    EXPECT_FALSE(set.excludes("Old Stuff"));
    FolderExclusionRules reordered{false, {set.rules[1], set.rules[0]}};
    EXPECT_FALSE(set == reordered);
}

TEST(FolderExclusionRules, JSONFormAndStrictReading) {
    auto id = *Platform::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    FolderExclusionRules set{true, {FolderExclusionRule{id, FolderNameMatchOperator::startsWith, ".", true}}};
    JSON j = set;
    EXPECT_EQ(
        j.dump(),
        R"({"isEnabled":true,"rules":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isEnabled":true,"op":"startsWith","value":"."}]})");
    auto lower = j;
    lower["rules"][0]["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    lower["rules"][0]["extra"] = 1;
    EXPECT_EQ(lower.get<FolderExclusionRules>(), set);

    auto badOp = j["rules"][0];
    badOp["op"] = "StartsWith";
    EXPECT_THROW(badOp.get<FolderExclusionRule>(), Platform::DecodingError);
    auto noEnabled = j["rules"][0];
    noEnabled.erase("isEnabled");
    EXPECT_ANY_THROW(noEnabled.get<FolderExclusionRule>());
    auto wrongKind = j["rules"][0];
    wrongKind["isEnabled"] = 1;
    EXPECT_ANY_THROW(wrongKind.get<FolderExclusionRule>());
    auto badId = j["rules"][0];
    badId["id"] = "not-a-uuid";
    EXPECT_ANY_THROW(badId.get<FolderExclusionRule>());
}
