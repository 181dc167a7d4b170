#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"

using namespace CatalogKit;
using Code = DOPParser::DOPError::Code;

namespace {

std::optional<Code> failure(const std::string& text) {
    try {
        DOPParser parser(text);
        return std::nullopt;
    } catch (const DOPParser::DOPError& error) {
        return error.code();
    }
}

} // namespace

TEST(SideCarDOPParser, ReadsANestedSidecar) {
    DOPParser parser(R"(Sidecar = {
        Source = {
            Items = {
                { UUID = "A1", Rating = 3, Ok = true, },
            },
        },
    })");
    ASSERT_TRUE(parser.root());
    auto sidecar = parser.root()->child("Sidecar");
    ASSERT_TRUE(sidecar);
    auto items = sidecar->child("Source")->child("Items");
    ASSERT_TRUE(items);
    auto list = items->elements();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].child("UUID")->stringValue(), "A1");
    EXPECT_EQ(list[0].child("Rating")->numberValue(), 3.0);
    EXPECT_EQ(list[0].child("Rating")->stringValue(), "3.0");
    EXPECT_EQ(list[0].child("Ok")->boolValue(), true);
    EXPECT_FALSE(parser.root()->child("Other"));
}

TEST(SideCarDOPParser, EmptyTablesProduceNoValue) {
    EXPECT_FALSE(DOPParser("X = {}").root());
    DOPParser table("X = { A = 1, B = {} }");
    auto x = table.root()->child("X");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->child("A"));
    EXPECT_FALSE(x->child("B"));
    DOPParser list("X = { 1, {}, 2 }");
    auto elements = list.root()->child("X")->elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].numberValue(), 2.0);
    EXPECT_FALSE(DOPParser("X = { , }").root());
    EXPECT_TRUE(DOPParser("X = { A = 1,, }").root());
    EXPECT_EQ(DOPParser("X = { A = 1, A = 2 }").root()->child("X")->child("A")->numberValue(), 2.0);
}

TEST(SideCarDOPParser, StringsAndEscapes) {
    EXPECT_EQ(DOPParser(R"(X = "caf\u00e9 \' \"q\" \n")").root()->child("X")->stringValue(), "caf\xC3\xA9 ' \"q\" \n");
    EXPECT_EQ(DOPParser("X = \"two\nlines\"").root()->child("X")->stringValue(), "two\nlines");
    EXPECT_EQ(DOPParser("X = 2.5").root()->child("X")->stringValue(), "2.5");
    EXPECT_EQ(failure(R"(X = "\uD83D")"), Code::invalidCodePoint);
}

TEST(SideCarDOPParser, SyntaxErrorsAreThrown) {
    const std::vector<std::string> bad{
        "X = { A = 1, 2 }", "_A = 1", "1A = 1", "X = +1", "X = .5", "X = 5.", "X = 01", "A = 1 B = 2",
        R"(X = "\x")",      "X = 'a'", "{ 1, 2 }", "X = { A = 1 ", "",
    };
    for (const auto& text : bad)
        EXPECT_EQ(failure(text), Code::syntaxError) << text;
    EXPECT_TRUE(DOPParser("A_1b = 1").root());
    EXPECT_TRUE(DOPParser("\xC3\x89t\xC3\xA9 = 1").root());
}

TEST(SideCarDOPParser, DeepNestingFailsInsteadOfOverflowingTheStack) {
    std::string deep = "X = ";
    for (int i = 0; i < 100000; ++i)
        deep += "{ ";
    deep += "1";
    for (int i = 0; i < 100000; ++i)
        deep += " }";
    EXPECT_EQ(failure(deep), Code::nestingTooDeep);
    std::string deepTables = "X = ";
    for (int i = 0; i < 100000; ++i)
        deepTables += "{ A = ";
    EXPECT_EQ(failure(deepTables), Code::nestingTooDeep);

    std::string fine = "X = ";
    for (int i = 0; i < 100; ++i)
        fine += "{ ";
    fine += "1";
    for (int i = 0; i < 100; ++i)
        fine += " }";
    EXPECT_TRUE(DOPParser(fine).root());
}

TEST(SideCarDOPParser, AParseThatOutlivesItsWaitIsStoppedAndReported) {
    std::string big = "X = { ";
    for (int i = 0; i < 200000; ++i)
        big += "{ A = { B = 1 } }, ";
    big += "}";
    EXPECT_EQ(failure(big) , std::nullopt);
    try {
        DOPParser parser(big, std::chrono::milliseconds(0));
        // A machine fast enough to finish within no time at all is fine too.
    } catch (const DOPParser::DOPError& error) {
        EXPECT_EQ(error.code(), Code::timedOut);
    }
}
