#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TavikXMPKit/XMLElement.h"
#include "TavikXMPKit/XMPFile.h"
#include "tests/support/TempDir.h"

using namespace TavikXMPKit;

namespace {

Platform::Data bytes(const std::string& text) { return Platform::Data(text.begin(), text.end()); }

std::string packet(const std::string& toolkit, const std::string& body, const std::string& extraNS = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" + (toolkit.empty() ? std::string() : " x:xmptk=\"" + toolkit + "\"") +
           "><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " + extraNS + ">" + body +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::shared_ptr<XMPFile> open(const std::string& text) { return XMPFile::make(bytes(text)); }

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(XMPFileOpening, VersionFromToolkitOrRoot) {
    struct Case {
        std::string text;
        bool opens;
        XMPFileVersion version;
    } cases[] = {
        {packet("Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21", ""), true, XMPFileVersion::coreV5_6},
        {packet("XMP Core 4.4.0-Exiv2", ""), true, XMPFileVersion::unknow},
        {packet("", ""), true, XMPFileVersion::unknow},
        {"<P:xmpmeta xmlns:P=\"adobe:ns:meta/\"/>", true, XMPFileVersion::unknow},
        {"<P:xmpmeta xmlns:P=\"adobe:ns:other/\"/>", false, XMPFileVersion::unknow},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>", false, XMPFileVersion::unknow},
        {"<anything x:xmptk=\"Toolkit=IDimager;Version=3.0\"/>", true, XMPFileVersion::IDImagerV3},
        {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><unclosed>", false, XMPFileVersion::unknow},
        {"", false, XMPFileVersion::unknow},
    };
    for (const auto& c : cases) {
        auto file = open(c.text);
        EXPECT_EQ(file != nullptr, c.opens) << c.text;
        if (file && c.opens) {
            EXPECT_EQ(file->xmpVersion(), c.version) << c.text;
        }
    }
}

TEST(XMPFileOpening, ToolkitVersionTable) {
    EXPECT_EQ(XMPFileVersions::fromToolkit("XMP Core 5.5 and XMP Core 7.0"), XMPFileVersion::adobeV7_0);
    EXPECT_EQ(XMPFileVersions::fromToolkit("Adobe XMP Core 6.0-c002"), XMPFileVersion::coreV6_0);
    EXPECT_EQ(XMPFileVersions::fromToolkit("Adobe XMP Core 5.5-c021"), XMPFileVersion::coreV5_5);
    EXPECT_EQ(XMPFileVersions::fromToolkit("xmp core 7.0"), XMPFileVersion::unknow);
}

TEST(XMPFileOpening, ExternalEntitiesAreNeverLoaded) {
    QuilloTest::TempDir dir;
    const auto secret = dir.write("secret.txt", "TOP-SECRET");
    const std::string text = "<!DOCTYPE x:xmpmeta [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]>" +
                             packet("", "<dc:format>&e;</dc:format>");
    auto file = open(text);
    if (file) {
        const auto value = file->value("dc:format");
        EXPECT_TRUE(!value || value->find("TOP-SECRET") == std::string::npos);
        EXPECT_EQ(file->serialized(true).find("TOP-SECRET"), std::string::npos);
    }
}

TEST(XMPFileReading, KeysPathsAndAlternatives) {
    auto file = open(packet("XMP Core 5.6", "<dc:title><rdf:Alt><rdf:li xml:lang=\"fr\">Titre</rdf:li>"
                                            "<rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
                                            "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b &amp; c</rdf:li>"
                                            "</rdf:Bag></dc:subject>"
                                            "<xmp:Label>\n   Red  \n</xmp:Label>"
                                            "<xmp:Rating></xmp:Rating>",
                        "xmp:CreatorTool=\"  Tool \""));
    ASSERT_TRUE(file);
    // value(forKey:) takes the first item of an alternative, whatever its language.
    EXPECT_EQ(file->value("dc:title"), "Titre");
    EXPECT_EQ(file->value(std::vector<std::string>{"dc:title", "rdf:Alt", "rdf:li"}), "Titre");
    EXPECT_EQ(file->value("xmp:CreatorTool"), "  Tool ");
    EXPECT_EQ(file->value("xmp:Label"), "Red");
    EXPECT_EQ(file->value("xmp:Rating"), std::nullopt);
    EXPECT_EQ(file->value("xmp:Missing"), std::nullopt);
    EXPECT_EQ(file->values({"dc:subject", "rdf:Bag", "rdf:li"}), (std::vector<std::string>{"a", "b & c"}));
    EXPECT_EQ(file->values({"dc:subject", "rdf:Seq", "rdf:li"}), std::vector<std::string>{});
    EXPECT_EQ(file->values({"dc:subject"}), std::vector<std::string>{});
    EXPECT_EQ(file->value("dc:title", "rdf:Alt"), "Titre");
    EXPECT_EQ(file->value("dc:title", "rdf:Seq"), std::nullopt);
    // rootResource prefers the x-default item.
    EXPECT_EQ(file->rootResource().string(XMPName{XMPNamespace::dc, "title", "dc"}), "Title");
}

TEST(XMPFileReading, AttributePathsAndStructures) {
    auto file = open(packet("", "<Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiAdrCity=\"Lyon\">"
                                "<Iptc4xmpCore:CiEmailWork>a@b.c</Iptc4xmpCore:CiEmailWork>"
                                "</Iptc4xmpCore:CreatorContactInfo>"
                                "<exif:Flash exif:Fired=\"True\" exif:Mode=\"3\"/>",
                            "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                            "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value(std::vector<std::string>{"Iptc4xmpCore:CreatorContactInfo", "@Iptc4xmpCore:CiAdrCity"}),
              "Lyon");
    EXPECT_EQ(file->value(std::vector<std::string>{"Iptc4xmpCore:CreatorContactInfo", "@Iptc4xmpCore:CiEmailWork"}),
              "a@b.c");
    EXPECT_EQ(file->attribute("exif:Fired", "exif:Flash"), "True");
    EXPECT_EQ(file->attribute("exif:Return", "exif:Flash"), std::nullopt);
}

TEST(XMPFileReading, LightroomPrefixAndResolution) {
    auto file = open(packet("", "<lightroom:hierarchicalSubject><rdf:Bag><rdf:li>A|B</rdf:li></rdf:Bag>"
                                "</lightroom:hierarchicalSubject><dcx:subject><rdf:Bag><rdf:li>k</rdf:li>"
                                "</rdf:Bag></dcx:subject>",
                            "xmlns:lightroom=\"http://ns.adobe.com/lightroom/1.0/\""));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->currentNamespaceLR(), "lightroom");
    EXPECT_EQ(file->values({"#lr:hierarchicalSubject", "rdf:Bag", "rdf:li"}), std::vector<std::string>{"A|B"});
    EXPECT_EQ(file->values({"lr:hierarchicalSubject", "rdf:Bag", "rdf:li"}), std::vector<std::string>{"A|B"});
    EXPECT_EQ(file->prefixes(XMPNamespace::lr), std::vector<std::string>{"lightroom"});
    EXPECT_EQ(file->namespaceURI("lightroom"), XMPNamespace::lr);
    // Saving declares the document's own Lightroom prefix only.
    file->declareStandardNamespaces();
    const auto text = file->serialized(true);
    EXPECT_EQ(text.find("xmlns:lr="), std::string::npos);
}

TEST(XMPFileReading, CreationEventPrefersCreated) {
    auto history = [](const std::string& items) {
        return open(packet("", "<xmpMM:History><rdf:Seq>" + items + "</rdf:Seq></xmpMM:History>",
                           "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                           "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\""));
    };
    auto both = history("<rdf:li stEvt:action=\"saved\" stEvt:when=\"1\" stEvt:softwareAgent=\"S\"/>"
                        "<rdf:li><stEvt:action>created</stEvt:action><stEvt:when>2</stEvt:when>"
                        "<stEvt:softwareAgent>C</stEvt:softwareAgent></rdf:li>");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->creationEvent().when, "2");
    EXPECT_EQ(both->creationEvent().softwareAgent, "C");
    auto saved = history("<rdf:li stEvt:action=\"saved\" stEvt:when=\"1\"/><rdf:li stEvt:action=\"saved\"/>");
    EXPECT_EQ(saved->creationEvent().when, "1");
    EXPECT_EQ(saved->creationEvent().softwareAgent, std::nullopt);
    EXPECT_EQ(history("")->creationEvent().when, std::nullopt);
}

TEST(XMPFileWriting, SimpleValueFormDependsOnToolkit) {
    struct Case {
        std::string toolkit;
        bool attribute;
    } cases[] = {{"Adobe XMP Core 7.0-c000", true},
                 {"Adobe XMP Core 5.6-c140", true},
                 {"Adobe XMP Core 6.0-c002", false},
                 {"Adobe XMP Core 5.5-c021", false},
                 {"", false}};
    for (const auto& c : cases) {
        auto file = open(packet(c.toolkit, ""));
        ASSERT_TRUE(file);
        file->setValue("3", "xmp:Rating");
        const auto& description = *file->descriptions().front();
        EXPECT_EQ(description.hasAttribute("xmp:Rating"), c.attribute) << c.toolkit;
        EXPECT_EQ(description.firstChild("xmp:Rating") != nullptr, !c.attribute) << c.toolkit;
        EXPECT_EQ(file->value("xmp:Rating"), "3");
        file->setValue("4", "xmp:Rating");
        EXPECT_EQ(file->value("xmp:Rating"), "4");
        EXPECT_EQ(description.children().size(), c.attribute ? 0u : 1u);
    }
    // An existing form is updated in place.
    auto element = open(packet("XMP Core 7.0", "<xmp:Rating>1</xmp:Rating>"));
    element->setValue("5", "xmp:Rating");
    EXPECT_FALSE(element->descriptions().front()->hasAttribute("xmp:Rating"));
    EXPECT_EQ(element->value("xmp:Rating"), "5");
}

TEST(XMPFileWriting, IDImagerDocumentsAreReadOnly) {
    auto file = open("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Toolkit=IDimager;Version=3.0\">"
                     "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description/>"
                     "<group><rdf:Description><dc:title>T</dc:title></rdf:Description></group></rdf:RDF>"
                     "</x:xmpmeta>");
    ASSERT_TRUE(file);
    const auto before = file->serialized(false);
    EXPECT_THROW(file->setValue("x", "dc:title"), XMPFile::Errors);
    EXPECT_THROW(file->setValue("x", std::vector<std::string>{"a:b", "c:d"}), XMPFile::Errors);
    EXPECT_THROW(file->setValues({"x"}, {"dc:subject", "rdf:Bag", "rdf:li"}), XMPFile::Errors);
    EXPECT_EQ(file->serialized(false), before);
    // Nested descriptions are searched for reads.
    EXPECT_EQ(file->value("dc:title"), "T");
}

TEST(XMPFileWriting, ListsGoToTheDescriptionThatHoldsThem) {
    auto file = open("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\">"
                     "<rdf:Description rdf:about=\"\"/><rdf:Description><dc:subject><rdf:Bag><rdf:li>old</rdf:li>"
                     "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>");
    ASSERT_TRUE(file);
    file->setValues({"a", "b"}, {"dc:subject", "rdf:Bag", "rdf:li"});
    auto all = file->descriptions();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0]->children().empty());
    EXPECT_EQ(file->values({"dc:subject", "rdf:Bag", "rdf:li"}), (std::vector<std::string>{"a", "b"}));
    file->setValue("T", std::vector<std::string>{"dc:title", "rdf:Alt", "rdf:li"});
    EXPECT_EQ(all[0]->firstChild("dc:title")->firstChild("rdf:Alt")->firstChild("rdf:li")->text(), "T");
}

TEST(XMPFileSaving, NewSidecarLayout) {
    QuilloTest::TempDir dir;
    auto file = XMPFile::makeSidecarForMediaPath("/photos/DSC_0001.NEF");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->xmpVersion(), XMPFileVersion::adobeV7_0);
    const auto path = dir.file("DSC_0001.xmp");
    file->save(path, false);
    const auto text = readAll(path);
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "<x:xmpmeta x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00        \" "
                        "xmlns:x=\"adobe:ns:meta/\">");
    EXPECT_EQ(lines[1], "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
    const std::string order[] = {"photoshop:SidecarForExtension=\"NEF\"", "rdf:about=\"\"", "xmlns:Iptc4xmpExt",
                                 "xmlns:aux", "xmlns:crd", "xmlns:crs", "xmlns:dc", "xmlns:exif", "xmlns:lr",
                                 "xmlns:onone", "xmlns:photoshop", "xmlns:stEvt", "xmlns:tiff", "xmlns:xmp=",
                                 "xmlns:xmpMM", "xmlns:xmpRights"};
    std::size_t at = 0;
    for (const auto& piece : order) {
        const auto found = lines[2].find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
    EXPECT_EQ(lines[2].rfind("\t\t<rdf:Description ", 0), 0u);
    EXPECT_NE(lines[2].find("\"></rdf:Description>"), std::string::npos);
    EXPECT_EQ(lines[3], "\t</rdf:RDF>");
    EXPECT_EQ(lines[4], "</x:xmpmeta>");
    EXPECT_NE(text.back(), '\n');
    // Reopened, it keeps its version and extension.
    auto reopened = XMPFile::makePath(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->xmpVersion(), XMPFileVersion::adobeV7_0);
    EXPECT_EQ(reopened->value("photoshop:SidecarForExtension"), "NEF");
}

TEST(XMPFileSaving, EscapingCompactFormAndEmptyContainers) {
    QuilloTest::TempDir dir;
    auto file = open(packet("", ""));
    file->setValues({"rock & roll"}, {"dc:subject", "rdf:Bag", "rdf:li"});
    file->setValue("line1\nline2", "dc:description");
    file->setValues({}, {"dc:creator", "rdf:Seq", "rdf:li"});
    const auto path = dir.file("a.xmp");
    file->save(path, true);
    const auto text = readAll(path);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_NE(text.find("rock &amp; roll"), std::string::npos);
    EXPECT_NE(text.find("line1&#10;line2"), std::string::npos);
    EXPECT_NE(text.find("<rdf:Seq />"), std::string::npos);
    auto reopened = XMPFile::makePath(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->value("dc:description"), "line1\nline2");
    // No temporary files are left beside the sidecar.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(XMPFileSaving, FailedSaveLeavesTheFormerFile) {
    QuilloTest::TempDir dir;
    auto file = open(packet("", ""));
    EXPECT_THROW(file->save(dir.file("missing/folder/a.xmp"), false), std::system_error);
    const auto path = dir.write("b.xmp", "old");
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(dir / "c.xmp");
    EXPECT_THROW(file->save(dir.file("c.xmp"), false), std::system_error);
    EXPECT_EQ(readAll(path.string()), "old");
}
