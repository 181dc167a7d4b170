// The companion's sidecar analyses of folder versions become links,
// detections and taxa of the user-data database.

#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using CatalogKit::ZelmoAnalysis;

namespace {

std::shared_ptr<CatalogKit::FinderVersionItem> folderVersion(const std::string& uuid, std::optional<ZelmoAnalysis> analysis) {
    CatalogKit::FinderVersionDefinition record;
    record.uuid = uuid;
    record.masterUuid = "M-" + uuid;
    record.zelmoAnalysis = std::move(analysis);
    return std::make_shared<CatalogKit::FinderVersionItem>(record);
}

// A version of another catalog kind: no sidecar analysis capability.
class OtherVersion final : public CatalogKit::VersionDefinition {
public:
    std::string uuid() const override { return "other"; }
    std::string masterUuid() const override { return "M"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
};

ZelmoAnalysis::Taxon taxon(const std::string& name, std::map<std::string, std::string> names, double confidence) {
    ZelmoAnalysis::Taxon t;
    t.scientificName = name;
    t.rank = "species";
    t.vernacularNames = std::move(names);
    t.confidence = confidence;
    return t;
}

ZelmoAnalysis analysis(std::optional<std::string> photoId, std::optional<std::string> installId) {
    ZelmoAnalysis a;
    a.photoId = std::move(photoId);
    a.installId = std::move(installId);
    a.analysisDate = "2024-05-01T10:00:00.250Z";
    ZelmoAnalysis::Detection first;
    first.status = ZelmoAnalysis::Status::bestMatch();
    first.area = ZelmoAnalysis::Area{0.1, 0.2, 0.3, 0.4};
    first.taxa = {taxon("Pica pica", {{"x-default", "Magpie"}, {"de", "Elster"}, {"la", "Pica"}}, 0.9)};
    ZelmoAnalysis::Detection second;
    second.status = ZelmoAnalysis::Status::rejected();
    second.taxa = {taxon("Pica pica", {{"fr", "Pie"}}, 0.5), taxon("Corvus corax", {}, 0.2)};
    ZelmoAnalysis::Detection third;
    a.detections = {first, second, third};
    return a;
}

class ZelmoIngestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = CorePersistence::GRDBConnectionFactory(
                         {dir.path(), "UserData", std::nullopt, "sqlite", false, std::nullopt})
                         .open();
        CorePersistence::GRDBMigrator(connection, Persistence::DatabasesSettings::makeUserData()).migrate();
        repository = std::make_shared<Persistence::GRDBZelmoLinkRepository>(connection);
    }
    ZelmoAnalysisIngestion ingestion(std::shared_ptr<Persistence::ZelmoLinkRepository> repo = nullptr) {
        return ZelmoAnalysisIngestion(repo ? repo : repository, log.logger(),
                                      [] { return Platform::dateWithTimeIntervalSinceReferenceDate(5000); });
    }

    QuilloTest::TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection;
    std::shared_ptr<Persistence::GRDBZelmoLinkRepository> repository;
    QuilloTest::RecordingLogger log{"ingestion", Platform::LogLevel::verbose};
};

} // namespace

TEST_F(ZelmoIngestionTest, LinksDetectionsAndNewTaxa) {
    auto linked = folderVersion("v1", analysis("P1", "I1"));
    auto detectionOnly = folderVersion("v2", analysis("P2", std::nullopt));
    auto without = folderVersion("v3", std::nullopt);
    ingestion().ingest({{"R1", linked}, {"R2", detectionOnly}, {"R3", without}});

    auto link = repository->link("R1");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->photoId, "P1");
    EXPECT_EQ(link->sourceOfTruth, Persistence::ZelmoPhotoLink::SourceOfTruth::xmp);
    EXPECT_EQ(link->linkQuality, Persistence::ZelmoPhotoLink::Quality::exact);
    EXPECT_EQ(link->linkedAt, Platform::dateWithTimeIntervalSinceReferenceDate(5000));
    ASSERT_TRUE(link->analyzedAt);
    EXPECT_EQ(*link->analyzedAt, *Platform::dateFromISO8601("2024-05-01T10:00:00.250Z"));
    EXPECT_FALSE(repository->link("R2"));

    auto detections = repository->detections({"R1"});
    ASSERT_EQ(detections.size(), 3u);
    std::map<std::string, Persistence::ZelmoDetection> byId;
    for (const auto& d : detections)
        byId[d.detectionId] = d;
    EXPECT_EQ(byId.at("xmp-0").status, "to_review");
    EXPECT_EQ(byId.at("xmp-0").boxWidth, std::optional<double>(0.3));
    EXPECT_EQ(byId.at("xmp-0").bestScientificName, std::optional<std::string>("Pica pica"));
    EXPECT_EQ(byId.at("xmp-1").status, "rejected");
    EXPECT_FALSE(byId.at("xmp-1").boxX);
    EXPECT_EQ(byId.at("xmp-2").status, "to_review");
    EXPECT_FALSE(byId.at("xmp-2").bestScientificName);
    EXPECT_EQ(repository->detections({"R2"}).size(), 3u);

    auto taxa = repository->taxa({"Pica pica", "Corvus corax"});
    ASSERT_EQ(taxa.size(), 2u);
    for (const auto& t : taxa) {
        if (t.scientificName == "Pica pica") {
            EXPECT_EQ(t.nameMap(), (std::map<std::string, std::string>{{"de", "Elster"}, {"en", "Magpie"}}));
        }
    }
    EXPECT_EQ(log.linesContaining("[ZelmoLink] stored the sidecar analysis of 2 representation(s)").size(), 1u);
}

TEST_F(ZelmoIngestionTest, InterfaceLinksWinAndKnownTaxaStay) {
    Persistence::ZelmoPhotoLink api;
    api.representationUuid = "R1";
    api.installId = "I";
    api.photoId = "API";
    api.sourceOfTruth = Persistence::ZelmoPhotoLink::SourceOfTruth::api;
    repository->saveLinks({api});
    Persistence::ZelmoTaxon known("Corvus corax", std::map<std::string, std::string>{{"en", "Raven"}}, std::nullopt,
                                  std::nullopt);
    repository->saveTaxa({known});

    auto owned = folderVersion("v1", analysis("P1", "I1"));
    auto other = folderVersion("v2", analysis("P2", "I1"));
    ingestion().ingest({{"R1", owned}, {"R2", other}});
    EXPECT_EQ(repository->link("R1")->photoId, "API");
    EXPECT_TRUE(repository->detections({"R1"}).empty());
    EXPECT_EQ(repository->link("R2")->photoId, "P2");
    auto raven = repository->taxa({"Corvus corax"});
    ASSERT_EQ(raven.size(), 1u);
    EXPECT_EQ(raven[0].nameMap(), (std::map<std::string, std::string>{{"en", "Raven"}}));
    EXPECT_EQ(log.linesContaining("stored the sidecar analysis of 1 representation(s)").size(), 1u);
}

TEST_F(ZelmoIngestionTest, OtherCatalogsAreIgnoredAndFailuresAreLogged) {
    ingestion().ingest({{"R", std::make_shared<OtherVersion>()}, {"R0", nullptr}});
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());

    // A database without the companion tables: the first read fails.
    QuilloTest::TempDir emptyDir;
    auto empty = CorePersistence::GRDBConnectionFactory(
                     {emptyDir.path(), "Empty", std::nullopt, "sqlite", false, std::nullopt})
                     .open();
    auto broken = std::make_shared<Persistence::GRDBZelmoLinkRepository>(empty);
    auto a = folderVersion("v1", analysis("P1", "I1"));
    auto b = folderVersion("v2", analysis("P2", "I1"));
    EXPECT_NO_THROW(ingestion(broken).ingest({{"R1", a}, {"R2", b}}));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot store the sidecar analysis of 2 representation(s): ").size(),
              1u);
}
