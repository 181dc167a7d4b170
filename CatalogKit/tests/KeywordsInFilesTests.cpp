#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include "CatalogKit/Utils/KeywordsInFiles.h"

using namespace CatalogKit;

namespace {
Exiv2::XmpData parse(const std::string& body) {
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                         "<rdf:Description rdf:about=\"\" xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\" "
                         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                         body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    Exiv2::XmpData data;
    EXPECT_EQ(Exiv2::XmpParser::decode(data, packet), 0);
    return data;
}
} // namespace

TEST(KeywordsInFiles, HierarchicalKeywordsKeepTheirArrayKind) {
    auto data = parse("<lr:hierarchicalSubject><rdf:Seq><rdf:li>Places|Oslo</rdf:li><rdf:li>People|Ann</rdf:li>"
                      "</rdf:Seq></lr:hierarchicalSubject>");
    auto existing = existingHierarchicalKeywords(data);
    EXPECT_EQ(existing.prefix, "lr");
    EXPECT_TRUE(existing.isOrdered);
    EXPECT_EQ(existing.keywords, (std::vector<std::string>{"Places|Oslo", "People|Ann"}));
    setHierarchical({"Places|Bergen"}, data, existing);
    auto rewritten = existingHierarchicalKeywords(data);
    EXPECT_EQ(rewritten.keywords, std::vector<std::string>{"Places|Bergen"});
    EXPECT_TRUE(rewritten.isOrdered);
    setHierarchical({}, data, rewritten);
    EXPECT_FALSE(existingHierarchicalKeywords(data).prefix);
}

TEST(KeywordsInFiles, NewHierarchicalKeywordsAreABag) {
    Exiv2::XmpData data;
    setHierarchical({}, data, ExistingHierarchicalKeywords::none());
    EXPECT_TRUE(data.empty());
    setHierarchical({"A|B", "C"}, data, ExistingHierarchicalKeywords::none());
    auto found = existingHierarchicalKeywords(data);
    EXPECT_EQ(found.prefix, "lr");
    EXPECT_FALSE(found.isOrdered);
    EXPECT_EQ(found.keywords, (std::vector<std::string>{"A|B", "C"}));
}

TEST(KeywordsInFiles, FlatKeywordsAndTagValues) {
    auto data = parse("<dc:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag></dc:subject>");
    setFlat({"sea"}, data);
    auto it = data.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(it, data.end());
    EXPECT_EQ(tagStringValues(*it), std::vector<std::string>{"sea"});
    setFlat({}, data);
    EXPECT_EQ(data.findKey(Exiv2::XmpKey("Xmp.dc.subject")), data.end());

    Exiv2::XmpData single;
    single["Xmp.dc.format"] = "image/jpeg";
    EXPECT_TRUE(tagStringValues(*single.findKey(Exiv2::XmpKey("Xmp.dc.format"))).empty());
}
