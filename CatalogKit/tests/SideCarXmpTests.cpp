#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "TavikXMPKit/XMPFile.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using K = SideCarMetadata;
using List = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

std::string packet(const std::string& attributes, const std::string& body) {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 5.5.0">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:hier="http://ns.adobe.com/lightroom/1.0/"
    xmlns:nitro="http://com.gentlemencoders/xmp/nitro/1.0/"
    xmlns:acme="http://example.com/acme/1.0/"
    xmlns:Iptc4xmpExt="http://iptc.org/std/Iptc4xmpExt/2008-02-29/" )" +
           attributes + R"(>
)" + body + R"(
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";
}

const std::string richBody = R"(   <xmp:Rating>4</xmp:Rating>
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour</rdf:li></rdf:Alt></dc:title>
   <hier:hierarchicalSubject><rdf:Bag><rdf:li>Places|France|Paris</rdf:li></rdf:Bag></hier:hierarchicalSubject>
   <dc:subject><rdf:Seq><rdf:li>paris</rdf:li><rdf:li>Cats</rdf:li><rdf:li>Cats</rdf:li><rdf:li>cats</rdf:li></rdf:Seq></dc:subject>
   <acme:Private><rdf:Bag><rdf:li>keep me</rdf:li></rdf:Bag></acme:Private>)";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::shared_ptr<XmpSideCarDefinition> read(const QuilloTest::TempDir& dir, const std::string& name,
                                           const std::string& content,
                                           std::optional<std::string> master = std::nullopt) {
    auto path = dir.write(name, content);
    return XmpSideCarDefinition::make(path.string(), master ? std::optional<std::string>(dir.file(*master)) : std::nullopt);
}

} // namespace

TEST(SideCarXmp, ReadsRatingTitleAndKeywords) {
    QuilloTest::TempDir dir;
    auto xmp = read(dir, "IMG_1.xmp", packet("", richBody), "IMG_1.CR2");
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->sideCarType(), SideCarType::xmp);
    auto versions = xmp->sideCarVersions();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_FALSE(versions[0].uuid);
    EXPECT_EQ(xmp->value(versions[0], K::Rating), "4");
    EXPECT_EQ(xmp->value(versions[0], K::Title), "Harbour");
    EXPECT_EQ(xmp->value(versions[0], K::Favorite), std::nullopt);
    EXPECT_EQ(xmp->keywords(versions[0]), (List{"Places|France|Paris", "Cats", "cats"}));
    EXPECT_EQ(xmp->values(versions[0], K::Rating), List{});
    EXPECT_FALSE(xmp->isApplicationSpecific());
    EXPECT_TRUE(xmp->getPreviews(versions[0], nullptr).empty());
}

TEST(SideCarXmp, FormatSuffixAndNitroMarkerDecideWhichMasterASidecarServes) {
    QuilloTest::TempDir dir;
    const auto plain = packet("", "");
    const auto nitro = packet(R"(nitro:OriginalPixelSize="6000x4000" nitro:Flag="1")", "");
    EXPECT_TRUE(read(dir, "IMG_1_dng.xmp", plain, "IMG_1.DNG"));
    EXPECT_FALSE(read(dir, "IMG_1_dng.xmp", plain, "IMG_1.CR2"));
    EXPECT_FALSE(read(dir, "IMG_1_JPG.xmp", plain, "IMG_1.jpeg"));
    EXPECT_TRUE(read(dir, "IMG_1_JPG.xmp", plain, "IMG_1.jpg"));
    auto raw = read(dir, "IMG_1.xmp", nitro, "IMG_1.NEF");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->sideCarType(), SideCarType::xmpNitro);
    EXPECT_EQ(raw->sideCarVersions()[0].uuid, dir.file("IMG_1.NEF"));
    EXPECT_EQ(raw->flag({}), PhotoStatusFlag::picked);
    EXPECT_FALSE(read(dir, "IMG_1.xmp", nitro, "IMG_1.jpg"));
    EXPECT_FALSE(read(dir, "IMG_1.xmp", nitro, "IMG_1.DNG"));
    auto jpeg = read(dir, "IMG_1_jpg.xmp", nitro, "IMG_1.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->sideCarType(), SideCarType::xmpNitro);
    EXPECT_FALSE(read(dir, "broken.xmp", "<x:xmpmeta", "broken.CR2"));
    EXPECT_FALSE(XmpSideCarDefinition::make(dir.file("missing.xmp"), std::nullopt));
}

TEST(SideCarXmp, FlagsFromTheNitroFlag) {
    QuilloTest::TempDir dir;
    const std::vector<std::pair<std::string, std::optional<PhotoStatusFlag>>> cases{
        {"1", PhotoStatusFlag::picked}, {"-1", PhotoStatusFlag::rejected}, {"0", PhotoStatusFlag::none},
        {"2", std::nullopt},            {"yes", std::nullopt},             {"1.0", std::nullopt}};
    for (const auto& [text, flag] : cases) {
        auto xmp = read(dir, "f.xmp", packet("nitro:Flag=\"" + text + "\"", ""));
        ASSERT_TRUE(xmp);
        EXPECT_EQ(xmp->flag({}), flag) << text;
    }
}

TEST(SideCarXmp, CaptureDatesWithAndWithoutZones) {
    QuilloTest::TempDir dir;
    using namespace std::chrono;
    const auto ten = sys_days(2023y / May / 1) + 10h;
    struct Case {
        std::string text;
        std::optional<int> offset;
        std::optional<Platform::Date> utc;
    };
    const std::vector<Case> cases{{"2023-05-01T10:00:00+02:00", 7200, ten - 2h},
                                  {"2023-05-01T10:00:00Z", std::nullopt, ten},
                                  {"2023-05-01T10:00:00", std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        auto xmp = read(dir, "d.xmp", packet("exif:DateTimeOriginal=\"" + c.text + "\"", ""));
        ASSERT_TRUE(xmp);
        EXPECT_EQ(xmp->captureDate({}), Platform::Date(ten)) << c.text;
        EXPECT_EQ(xmp->captureDateOffset({}), c.offset) << c.text;
        EXPECT_EQ(xmp->captureDateUTC({}), c.utc) << c.text;
    }
    EXPECT_TRUE(XmpSideCarDefinition::isUTCMarked(" 2023-05-01T10:00:00-00:00 "));
    EXPECT_FALSE(XmpSideCarDefinition::isUTCMarked("2023-05-01T10:00:00+00:00"));
}

TEST(SideCarXmp, KeywordRewriteKeepsContainersAndWhatWeDoNotModel) {
    QuilloTest::TempDir dir;
    auto xmp = read(dir, "IMG_1.xmp", packet("", richBody), "IMG_1.CR2");
    ASSERT_TRUE(xmp);
    const auto before = readText(dir / "IMG_1.xmp");
    // The lists as they are: nothing to write.
    EXPECT_FALSE(xmp->rewriteKeywords(std::nullopt, std::nullopt, std::nullopt, {}, {}));

    EXPECT_TRUE(xmp->updateKeywords({}, {"Places|France|Paris", "Boats"}));
    EXPECT_TRUE(xmp->updateFlag({}, PhotoStatusFlag::picked));
    xmp->setPersonsInImage({}, {"Ann", ""});
    EXPECT_EQ(readText(dir / "IMG_1.xmp"), before) << "nothing is written before save";
    xmp->save();

    auto again = XmpSideCarDefinition::make(dir.file("IMG_1.xmp"), dir.file("IMG_1.CR2"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->xmpFile()->values({"dc:subject", "rdf:Seq", "rdf:li"}),
              (List{"paris", "Paris", "Boats", "Picked in Quillo"}));
    EXPECT_EQ(again->xmpFile()->values({"hier:hierarchicalSubject", "rdf:Bag", "rdf:li"}),
              (List{"Places|France|Paris", "Boats", "Picked in Quillo"}));
    EXPECT_EQ(again->values({}, K::Faces), List{"Ann"});
    const auto after = readText(dir / "IMG_1.xmp");
    EXPECT_NE(after.find("keep me"), std::string::npos);
    EXPECT_NE(after.find("acme:Private"), std::string::npos);
    EXPECT_EQ(again->value({}, K::Title), "Harbour");
    EXPECT_EQ(again->observedFileState(), SideCarFileState::of(dir.file("IMG_1.xmp")));
}

TEST(SideCarXmp, AFileWithoutFlatKeywordsGetsAnUnorderedList) {
    QuilloTest::TempDir dir;
    auto xmp = read(dir, "IMG_2.xmp", packet("", "   <xmp:Rating>1</xmp:Rating>"), "IMG_2.CR2");
    ASSERT_TRUE(xmp);
    EXPECT_TRUE(xmp->updateKeywords({}, {"Sea"}));
    xmp->save();
    auto again = XmpSideCarDefinition::make(dir.file("IMG_2.xmp"), dir.file("IMG_2.CR2"));
    EXPECT_EQ(again->xmpFile()->values({"dc:subject", "rdf:Bag", "rdf:li"}), List{"Sea"});
    EXPECT_EQ(again->keywords({}), List{"Sea"});
}

TEST(SideCarXmp, AFailedSaveLeavesTheFileAndTheObservedState) {
    QuilloTest::TempDir dir;
    auto xmp = read(dir, "IMG_3.xmp", packet("", richBody), "IMG_3.CR2");
    ASSERT_TRUE(xmp);
    const auto observed = xmp->observedFileState();
    const auto before = readText(dir / "IMG_3.xmp");
    xmp->setValue({}, K::Rating, "1");
    // The folder goes away under the sidecar: the temporary file cannot be made.
    fs::rename(dir.path(), dir.path().string() + "-gone");
    EXPECT_ANY_THROW(xmp->save());
    fs::rename(dir.path().string() + "-gone", dir.path());
    EXPECT_EQ(readText(dir / "IMG_3.xmp"), before);
    EXPECT_EQ(xmp->observedFileState(), observed);
}

TEST(SideCarXmp, SiblingMastersNeverShareOneSidecar) {
    QuilloTest::TempDir dir;
    for (const auto* name : {"IMG.JPG", "IMG.CR2", "SOLO.jpg", "PAIR.png", "PAIR.NEF", "TWO.CR2", "TWO.NEF"})
        dir.write(name, "x");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"IMG.JPG", "IMG_jpg.xmp"}, {"IMG.CR2", "IMG.xmp"},  {"SOLO.jpg", "SOLO.xmp"}, {"PAIR.png", std::nullopt},
        {"PAIR.NEF", "PAIR.xmp"},   {"TWO.CR2", std::nullopt}, {"TWO.NEF", std::nullopt}};
    for (const auto& [master, sidecar] : cases) {
        auto path = XmpSideCarProvider::sideCarPath(dir.file(master));
        EXPECT_EQ(path, sidecar ? std::optional<std::string>(dir.file(*sidecar)) : std::nullopt) << master;
    }
}

namespace {

class SyncReader : public CatalogKitTest::FakeReaderBase, public HasMetadataSync {
public:
    std::shared_ptr<XmpSideCarProvider> provider = std::make_shared<XmpSideCarProvider>();
    bool supportsMetadataSync() const override { return true; }
    bool writeMetadata(const MasterDefinition& master, const VersionDefinition& version,
                       const MetadataUpdates& updates) override {
        writeMasterVersionMetadataInsideXMP(master, version, updates);
        return true;
    }
    using HasMetadataSync::writeMetadata;
    std::shared_ptr<MetadataSidecarProvider> sidecarProvider() const override { return provider; }
};

MetadataWriteFailure::Code failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const MetadataSyncError& error) {
        return error.reason()->code;
    }
    ADD_FAILURE() << "no failure";
    return MetadataWriteFailure::Code::missingIntegritySnapshot;
}

} // namespace

TEST(SideCarXmp, WriteBackGoesToEachMastersOwnSidecarOnlyWhileUnchanged) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    dir.write("IMG.JPG", "x");
    dir.write("IMG.CR2", "x");
    dir.write("IMG.xmp", packet("", richBody));
    SyncReader reader;
    EXPECT_TRUE(reader.writeMetadata(dir.file("IMG.JPG"), "u", K::Rating, "2"));
    EXPECT_TRUE(reader.writeMetadata(dir.file("IMG.CR2"), "u", K::Rating, "5"));
    auto jpeg = XmpSideCarDefinition::make(dir.file("IMG_jpg.xmp"), dir.file("IMG.JPG"));
    auto raw = XmpSideCarDefinition::make(dir.file("IMG.xmp"), dir.file("IMG.CR2"));
    ASSERT_TRUE(jpeg && raw);
    EXPECT_EQ(jpeg->value({}, K::Rating), "2");
    EXPECT_EQ(raw->value({}, K::Rating), "5");
    EXPECT_NE(readText(dir / "IMG.xmp").find("keep me"), std::string::npos);

    // Another application rewrites the sidecar before every save: refused.
    const auto master = dir.file("IMG.CR2");
    int touches = 0;
    EXPECT_EQ(failureOf([&] {
                  reader.save(master, [](MetadataSidecar& s) { s.setValue("xmp:Rating", "1"); },
                              [&](MetadataSidecar& s) {
                                  std::ofstream(s.fullPath(), std::ios::app) << "\n<!-- " << ++touches << " -->";
                              });
              }),
              MetadataWriteFailure::Code::sidecarChangedDuringWrite);
    EXPECT_EQ(XmpSideCarDefinition::make(dir.file("IMG.xmp"), master)->value({}, K::Rating), "5");

    // A sidecar we cannot read is never replaced by an empty one.
    dir.write("BAD.CR2", "x");
    dir.write("BAD.xmp", "not xml");
    EXPECT_EQ(failureOf([&] { reader.writeMetadata(dir.file("BAD.CR2"), "u", K::Rating, "3"); }),
              MetadataWriteFailure::Code::noSidecarForMaster);
    EXPECT_EQ(readText(dir / "BAD.xmp"), "not xml");
}
