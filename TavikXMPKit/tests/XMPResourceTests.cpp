#include <gtest/gtest.h>

#include "TavikXMPKit/XMLElement.h"
#include "TavikXMPKit/XMPResource.h"

using namespace TavikXMPKit;

namespace {

std::unique_ptr<XMLElement> tree(const std::string& text) {
    auto root = parseXML(text);
    EXPECT_TRUE(root) << text;
    return root;
}

const std::string rdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";

} // namespace

TEST(XMPNamespaceBindings, FirstDeclarationWinsAndEveryIdentifierListsItsPrefixes) {
    auto root = tree("<r xmlns:dc=\"one\"><a xmlns:dc=\"two\" xmlns:b=\"one\"/><c xmlns=\"default\"/></r>");
    XMPNamespaceBindings bindings(*root);
    EXPECT_EQ(bindings.uriByPrefix.at("dc"), "one");
    EXPECT_EQ(bindings.prefixesByURI.at("one"), (std::vector<std::string>{"dc", "b"}));
    EXPECT_EQ(bindings.prefixesByURI.at("two"), std::vector<std::string>{"dc"});
    EXPECT_EQ(bindings.uriByPrefix.count(""), 0u);
}

TEST(XMPNamespaceBindings, ResolvedKeys) {
    auto root = tree("<r xmlns:dcx=\"http://purl.org/dc/elements/1.1/\" xmlns:zz=\"urn:zz\"/>");
    XMPNamespaceBindings bindings(*root);
    EXPECT_EQ(bindings.resolvedKey("dc:subject"), "dcx:subject");
    EXPECT_EQ(bindings.resolvedKey("@dc:title"), "@dcx:title");
    EXPECT_EQ(bindings.resolvedKey("zz:a"), "zz:a");
    EXPECT_EQ(bindings.resolvedKey("xmp:Rating"), "xmp:Rating");
    EXPECT_EQ(bindings.resolvedKey("plain"), "plain");
    XMPNamespaceBindings none;
    EXPECT_EQ(none.resolvedKey("dc:subject"), "dc:subject");
    EXPECT_EQ(XMPNamespace::knownPrefixes().size(), 14u);
}

TEST(XMPResource, FindsPropertiesByNamespace) {
    auto root = tree("<rdf:RDF " + rdf + "><rdf:Description xmlns:lightroom=\"http://ns.adobe.com/lightroom/1.0/\" "
                     "dc:title=\"  As attribute \">"
                     "<lightroom:hierarchicalSubject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>  </rdf:li><rdf:li>b"
                     "</rdf:li></rdf:Bag><rdf:Seq><rdf:li>c</rdf:li></rdf:Seq></lightroom:hierarchicalSubject>"
                     "<dc:description>\n  Leaf text \n</dc:description>"
                     "<dc:rights><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></dc:rights>"
                     "<dc:subject><rdf:Alt><rdf:li xml:lang=\"fr\">Un</rdf:li><rdf:li>Two</rdf:li>"
                     "<rdf:li xml:lang=\"fr\">Deux</rdf:li></rdf:Alt></dc:subject>"
                     "</rdf:Description></rdf:RDF>");
    XMPResource resource(*root, XMPNamespaceBindings(*root));
    const XMPName hierarchical{XMPNamespace::lr, "hierarchicalSubject", "lr"};
    EXPECT_EQ(resource.strings(hierarchical), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(resource.string({XMPNamespace::dc, "title", "dc"}), "  As attribute ");
    EXPECT_EQ(resource.string({XMPNamespace::dc, "description", "dc"}), "Leaf text");
    EXPECT_EQ(resource.string({XMPNamespace::dc, "rights", "dc"}), std::nullopt);
    EXPECT_EQ(resource.string({XMPNamespace::dc, "subject", "dc"}), "Un");
    auto localized = resource.localizedStrings({XMPNamespace::dc, "subject", "dc"});
    EXPECT_EQ(localized.at("fr"), "Deux");
    EXPECT_EQ(localized.at("x-default"), "Two");
    EXPECT_EQ(resource.resources(hierarchical).size(), 4u);
    EXPECT_TRUE(resource.resource({XMPNamespace::dc, "rights", "dc"}));
    EXPECT_FALSE(resource.resource({XMPNamespace::dc, "creator", "dc"}));
}

TEST(XMPResource, FallbackPrefixOnlyWhenItIsFree) {
    auto undeclared = tree("<rdf:Description " + rdf + "><dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag>"
                           "</dc:subject></rdf:Description>");
    XMPResource a(*undeclared, XMPNamespaceBindings(*undeclared));
    EXPECT_EQ(a.strings({XMPNamespace::dc, "subject", "dc"}), std::vector<std::string>{"k"});
    EXPECT_TRUE(a.strings({XMPNamespace::dc, "subject", std::nullopt}).empty());
    auto taken = tree("<rdf:Description " + rdf + " xmlns:dc=\"urn:other\"><dc:subject><rdf:Bag><rdf:li>k"
                      "</rdf:li></rdf:Bag></dc:subject></rdf:Description>");
    XMPResource b(*taken, XMPNamespaceBindings(*taken));
    EXPECT_TRUE(b.strings({XMPNamespace::dc, "subject", "dc"}).empty());
    EXPECT_NE(XMPName({"u", "l", std::nullopt}), XMPName({"u", "l", std::string("p")}));
}

TEST(XMPResource, AlternativeAnswersXDefaultFirst) {
    auto root = tree("<d><dc:title><rdf:Alt><rdf:li xml:lang=\"fr\">F</rdf:li>"
                     "<rdf:li xml:lang=\"x-default\">D</rdf:li></rdf:Alt></dc:title></d>");
    XMPResource resource(std::vector<const XMLElement*>{root.get()}, XMPNamespaceBindings(*root));
    EXPECT_EQ(resource.string({XMPNamespace::dc, "title", "dc"}), "D");
}
