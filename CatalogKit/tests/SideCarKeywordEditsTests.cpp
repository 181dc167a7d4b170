#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKeywordEdits.h"

using namespace CatalogKit;
using namespace CatalogKit::SideCarKeywordEdits;
using List = std::vector<std::string>;

TEST(SideCarKeywordEdits, MergeKeepsAncestorsFaceAndStatusKeywords) {
    auto [h, d] = mergeKeywords({"Places|France", "Places", "Cats", "People|Ann"},
                                {"Places", "France", "Cats", "Ann", "Dogs"}, {"Places|France|Paris", " Food "},
                                {"people"});
    EXPECT_EQ(h, (List{"Places|France", "Places", "People|Ann", "Places|France|Paris", "Food"}));
    EXPECT_EQ(d, (List{"Places", "France", "Ann", "Paris", "Food"}));
}

TEST(SideCarKeywordEdits, MergeNeverAddsStatusOrFaceKeywordsAndMatchesAncestorsCaseInsensitively) {
    auto [h, d] = mergeKeywords({"places", "Rejected in Quillo", "Old"}, {"Old", "stray"},
                                {"Picked in Quillo", "People|Bob", "Places|France"}, {"people"});
    EXPECT_EQ(h, (List{"places", "Rejected in Quillo", "Places|France"}));
    EXPECT_EQ(d, (List{"places", "Rejected in Quillo", "France"}));
    auto [h2, d2] = mergeKeywords({}, {"a", "b"}, {}, {});
    EXPECT_TRUE(h2.empty());
    EXPECT_TRUE(d2.empty());
}

TEST(SideCarKeywordEdits, StatusFlagReplacesTheOtherStatusKeyword) {
    auto [h, d] = applyStatusFlag(PhotoStatusFlag::picked, {"A", "Rejected in Quillo"}, {"Rejected in Quillo", "A", "A"});
    EXPECT_EQ(h, (List{"A", "Picked in Quillo"}));
    EXPECT_EQ(d, (List{"A", "Picked in Quillo"}));
    auto [h2, d2] = applyStatusFlag(PhotoStatusFlag::none, {"Picked in Quillo", "B"}, {"Rejected in Quillo"});
    EXPECT_EQ(h2, (List{"B"}));
    EXPECT_TRUE(d2.empty());
}

TEST(SideCarKeywordEdits, FaceNamesAreCleaned) {
    EXPECT_EQ(cleanedFaceNames({" Ann ", "ann", "B|C", ""}), (List{"Ann", "B C"}));
}

TEST(SideCarKeywordEdits, FaceKeywordsFollowThePeopleShown) {
    auto [h, d] = applyFaceKeywords({"People|Bob", "Travel"}, {"Bob", "People", "Travel"}, "People", {"Ann"},
                                    {"people"});
    EXPECT_EQ(h, (List{"Travel", "People|Ann"}));
    EXPECT_EQ(d, (List{"People", "Travel", "Ann"}));

    auto [h2, d2] = applyFaceKeywords({"people|ann"}, {"ann"}, "People", {"Ann"}, {"people"});
    EXPECT_EQ(h2, (List{"People|Ann"}));
    EXPECT_EQ(d2, (List{"ann"}));

    auto [h3, d3] = applyFaceKeywords({"People|Ann", "Friends|Bo", "Trip"}, {"Ann", "Bo", "Trip"}, "", {"Zed"},
                                      {"people", "friends"});
    EXPECT_EQ(h3, (List{"Trip"}));
    EXPECT_EQ(d3, (List{"Trip"}));
}

TEST(SideCarKeywordEdits, NormalFormIsTrimmedComposedAndLowerCased) {
    EXPECT_EQ(normalized("  E\xCC\x81t\xC3\xA9\n"), "\xC3\xA9t\xC3\xA9");
}

TEST(SideCarKeywordEdits, FacesChangeTravelsAsSortedCompactJSON) {
    FaceKeywordsUpdate update{"People", {"Ann", "Bo"}};
    EXPECT_EQ(jsonString(update), R"({"names":["Ann","Bo"],"root":"People"})");
    EXPECT_EQ(faceKeywordsUpdate(jsonString(update)), update);
    EXPECT_FALSE(faceKeywordsUpdate(R"({"root":"People"})"));
    EXPECT_FALSE(faceKeywordsUpdate("not json"));
    auto empty = faceKeywordsUpdate(R"({"root":"","names":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->root.empty());
    EXPECT_TRUE(empty->names.empty());
}
