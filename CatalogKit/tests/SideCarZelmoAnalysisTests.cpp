#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ZelmoAnalysis.h"
#include "TavikXMPKit/XMPFile.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

std::string document(const std::string& inside, const std::string& outside = "") {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:zelmo="http://ns.zelmo.app/xmp/1.0/" xmlns:dwc="http://rs.tdwg.org/dwc/terms/">)" +
           outside + inside + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

const std::string analysis = R"(<zelmo:PhotoId>outer</zelmo:PhotoId>
<zelmo:Analysis rdf:parseType="Resource">
 <zelmo:SchemaVersion>1</zelmo:SchemaVersion>
 <zelmo:DetectionCount>+12</zelmo:DetectionCount>
 <zelmo:WrittenCount>10</zelmo:WrittenCount>
 <zelmo:Detections><rdf:Seq>
  <rdf:li rdf:parseType="Resource">
   <zelmo:DetectionId>d1</zelmo:DetectionId>
   <zelmo:Status>bestMatch</zelmo:Status>
   <zelmo:DetectionConfidence>0.93</zelmo:DetectionConfidence>
   <zelmo:FocusScore>0,5</zelmo:FocusScore>
   <zelmo:Area rdf:parseType="Resource"><zelmo:X>0.1</zelmo:X><zelmo:Y>0.2</zelmo:Y><zelmo:W>0.3</zelmo:W><zelmo:H>0.4</zelmo:H></zelmo:Area>
   <zelmo:Taxa><rdf:Seq>
    <rdf:li rdf:parseType="Resource">
     <dwc:scientificName>Vulpes vulpes</dwc:scientificName>
     <dwc:vernacularName><rdf:Alt><rdf:li xml:lang="fr">Renard</rdf:li><rdf:li xml:lang="en">Fox</rdf:li></rdf:Alt></dwc:vernacularName>
     <zelmo:Confidence>0.8</zelmo:Confidence>
    </rdf:li>
    <rdf:li rdf:parseType="Resource"><dwc:vernacularName>Dog</dwc:vernacularName></rdf:li>
   </rdf:Seq></zelmo:Taxa>
  </rdf:li>
  <rdf:li rdf:parseType="Resource">
   <zelmo:Area rdf:parseType="Resource"><zelmo:X>0.1</zelmo:X><zelmo:Y>0.2</zelmo:Y><zelmo:W>0.3</zelmo:W></zelmo:Area>
  </rdf:li>
 </rdf:Seq></zelmo:Detections>
</zelmo:Analysis>)";

std::optional<ZelmoAnalysis> read(const std::string& text) {
    auto bytes = Platform::Data(text.begin(), text.end());
    auto xmp = TavikXMPKit::XMPFile::make(bytes);
    return xmp ? ZelmoAnalysis::make(*xmp) : std::nullopt;
}

} // namespace

TEST(SideCarZelmoAnalysis, ReadsDetectionsAndTaxa) {
    auto a = read(document(analysis));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->schemaVersion, "1");
    EXPECT_EQ(a->photoId, "outer");
    EXPECT_EQ(a->detectionCount, 12);
    EXPECT_TRUE(a->isPartiallyWritten());
    ASSERT_EQ(a->detections.size(), 2u);
    const auto& d = a->detections[0];
    EXPECT_EQ(d.status, ZelmoAnalysis::Status::bestMatch());
    EXPECT_EQ(d.detectionConfidence, 0.93);
    EXPECT_EQ(d.focusScore, std::nullopt);
    EXPECT_EQ(d.area, (ZelmoAnalysis::Area{0.1, 0.2, 0.3, 0.4}));
    ASSERT_EQ(d.taxa.size(), 2u);
    EXPECT_EQ(d.taxa[0].scientificName, "Vulpes vulpes");
    EXPECT_EQ(d.taxa[0].displayVernacularName(), "Fox");
    EXPECT_EQ(d.taxa[1].vernacularNames, (std::map<std::string, std::string>{{"x-default", "Dog"}}));
    EXPECT_TRUE(d.taxa[1].externalIds.empty());
    EXPECT_FALSE(a->detections[1].area);

    EXPECT_FALSE(read(document("<zelmo:PhotoId>p</zelmo:PhotoId>")));
    auto counts = read(document(R"(<zelmo:Analysis rdf:parseType="Resource"><zelmo:PhotoId>inner</zelmo:PhotoId>
        <zelmo:DetectionCount>7.0</zelmo:DetectionCount><zelmo:WrittenCount>ten</zelmo:WrittenCount></zelmo:Analysis>)",
                                "<zelmo:PhotoId>outer</zelmo:PhotoId>"));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->photoId, "inner");
    EXPECT_EQ(counts->detectionCount, std::nullopt);
    EXPECT_FALSE(counts->isPartiallyWritten());
}

TEST(SideCarZelmoAnalysis, JsonFormRoundTripsAndRequiresItsLists) {
    auto a = read(document(analysis));
    ASSERT_TRUE(a);
    nlohmann::json j = *a;
    EXPECT_EQ(j["detections"][0]["status"], "bestMatch");
    EXPECT_TRUE(j["detections"][0]["taxa"][1]["externalIds"].is_array());
    EXPECT_FALSE(j.contains("appVersion"));
    EXPECT_EQ(j.get<ZelmoAnalysis>(), *a);
    j["detections"][0].erase("taxa");
    EXPECT_ANY_THROW(j.get<ZelmoAnalysis>());
}

TEST(SideCarZelmoAnalysis, OnlyTheMasterVersionOfAnApplicationSidecarGetsTheMastersAnalysis) {
    QuilloTest::TempDir dir;
    auto xmpPath = dir.write("IMG_1.xmp", document(analysis));
    auto xmp = XmpSideCarDefinition::make(xmpPath.string(), dir.file("IMG_1.CR2"));
    ASSERT_TRUE(xmp);
    EXPECT_TRUE(zelmoAnalysis(xmp->sideCarVersions()[0]));
    auto dop = dir.write("IMG_1.CR2.dop", R"(Sidecar = { Source = { Items = {
        { UUID = "A", CreationDate = "1" }, { UUID = "B", CreationDate = "2" } } } })");
    auto dxo = DxoSideCarDefinition::make(SideCarType::dxo, dop.string(), dir.file("IMG_1.CR2"))
                   ->settingMasterXmp(MasterXmp{xmp, Platform::now()});
    auto versions = dxo->sideCarVersions();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_TRUE(zelmoAnalysis(versions[0]));
    EXPECT_FALSE(zelmoAnalysis(versions[1]));
}
