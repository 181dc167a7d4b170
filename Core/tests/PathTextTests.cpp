/*
 * Checks the path and text helpers by comparing fixed inputs with expected strings, and checks
 * text measuring by comparing sizes with each other.
 */
#include <gtest/gtest.h>

#include "Core/PathHelpers/PathText.h"
#include "Core/PathHelpers/TextMeasure.h"

using namespace Core::PathText;

TEST(PathText, RelativePathTable) {
    struct Case {
        std::string path;
        std::optional<std::string> base;
        // Keeps the slash after the base: "/a/b/c" against "/a" gives "/b/c" instead of "b/c".
        // With base "/a/" the result is "b/c" either way.
        bool keep;
        std::string expected;
    };
    const Case cases[] = {
        {"/a/b/c", "/a", false, "b/c"},
        {"/a/b/c", "/a", true, "/b/c"},
        {"/a/b/c", "/a/", false, "b/c"},
        {"/a/b/c", "/a/", true, "b/c"},
        {"/a/b", "/a/b", false, ""},
        {"/a/b", "/a/b", true, "/"},
        {"/a/x/y", "/a/b/c", false, "../../x/y"},
        {"/a/x/y", "/a/b/c", true, "/../../x/y"},
        {"/a/b/", "/c", false, "../a/b/"},
        {"a/b", "c/d", false, "a/b"},
        {"/a/b", std::nullopt, false, "/a/b"},
        {"/a/b", "/", true, "/a/b"},
        {"/ab", "/a", false, "../ab"},
    };
    // The last row shows that whole components are compared, not characters: "/ab" is not inside
    // "/a".
    for (const auto& c : cases)
        EXPECT_EQ(relativePath(c.path, c.base, c.keep), c.expected)
            << c.path << " vs " << c.base.value_or("-");
}

TEST(PathText, ComponentsAndSlashes) {
    EXPECT_EQ(*pathComponents("/a/b/c/", true), (std::vector<std::string>{"/a", "/a/b", "/a/b/c"}));
    // With true, a path that does not start with a slash yields no value.
    EXPECT_FALSE(pathComponents("a/b", true));
    EXPECT_EQ(*pathComponents("a/b", false), (std::vector<std::string>{"a", "a/b"}));
    EXPECT_EQ(removingTrailingSlashes("///"), "");
    EXPECT_EQ(removingLeadingSlashes("//a/"), "a/");
    EXPECT_EQ(withTrailingSlash("a"), "a/");
    EXPECT_EQ(withLeadingSlash("/a"), "/a");
    EXPECT_EQ(standardizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(unescapingSlashes("a\\/b"), "a/b");
}

TEST(PathText, TextCleanups) {
    EXPECT_EQ(addingFileNameSuffix("IMG_1.jpg", "_v2"), "IMG_1_v2.jpg");
    EXPECT_EQ(addingFileNameSuffix("README", "2"), "README2.");
    EXPECT_FALSE(containsSpecialCharacters("Photo (1) - copy.jpg"));
    EXPECT_TRUE(containsSpecialCharacters("Caf\u00e9"));
    EXPECT_TRUE(containsSpecialCharacters("a&b"));
    // An underscore counts as special, while the spaces, brackets, hyphen and dot above do not.
    EXPECT_TRUE(containsSpecialCharacters("a_b"));
    // Inner whitespace goes too, and lowercasing reaches beyond ASCII.
    EXPECT_EQ(removingWhitespacesLowercased(" A b\n\u00C9\t"), "ab\u00e9");
    // The no-break space counts as whitespace; the space between x and y stays.
    EXPECT_EQ(droppingTrailingWhitespace("x y \n\u00a0"), "x y");
    EXPECT_EQ(removingPrefix("prefix-x", "prefix-"), "x");
    EXPECT_EQ(removingSuffix("x.tmp", ".jpg"), "x.tmp");
}

TEST(PathText, MeasuresText) {
    auto small = size("Hello", "Sans 12"), big = size("Hello", "Sans 24");
    // Exact widths depend on the installed fonts, so just the relations are checked.
    EXPECT_GT(small.width, 0);
    EXPECT_GT(big.width, small.width);
    EXPECT_EQ(width("", "Sans 12"), 0);
}
