/*
 * Follows a photo from catalog definition to database rows: stub photo and version definitions go
 * through CatalogKitMasterService, and the aggregates it builds are stored, read back and
 * refreshed through GRDBMasterRepository. The fixture first saves a source with one folder,
 * /photos/trip, and opens a folder helper for it, since a referenced master is filed under its
 * source's folders. A master aggregate has to be built before its versions, because the version
 * builder takes it as input. The repository tests share the fixture's database connection, so they
 * can compare row ids, row counts and the tables touched by a commit.
 */
#include <gtest/gtest.h>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "FakeCatalogHelper.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// Catalog master with its id, path, reference flag and capture date chosen by the test. The width
// is fixed, and the first test looks for that 640 in the built master.
class Photo : public CatalogKit::MasterDefinition {
public:
    // By default the photo is a referenced file, which gets a folder. Passing false stands for a
    // file kept inside the catalog, which gets none.
    Photo(std::string id, std::optional<std::string> path, bool referenced = true,
          std::optional<Platform::Date> captured = std::nullopt)
        : id_(std::move(id)), path_(std::move(path)), referenced_(referenced), captured_(captured) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return path_; }
    bool fileIsReference() const override { return referenced_; }
    std::optional<Platform::Date> captureDate() const override { return captured_; }
    std::optional<double> fileWidth() const override { return 640; }

private:
    std::string id_;
    std::optional<std::string> path_;
    bool referenced_;
    std::optional<Platform::Date> captured_;
};

// Midnight UTC on January 1. sys_days counts from the Unix epoch, so the result does not depend on
// the machine's time zone.
Platform::Date yearStart(int year) {
    return std::chrono::sys_days(std::chrono::year(year) / 1 / 1);
}

// Gives each test a fresh database with one saved source, a reader whose volume is mounted at "/",
// and a service wired to the same folder helpers.
class MasterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The volume starts at "/", so the absolute paths used below lie on it and their relative
        // part is the path without the leading slash.
        reader->addMastersFilesVolume(CatalogKit::CatalogVolume("/", "Root", "Root", "ROOT", true, "/"));
        auto source = SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Unknown);
        // The aggregate returned by save is kept, not the one passed in: the tests compare against
        // what was stored, such as the root volume's id.
        saved = repository->save(SourceAggregate(
            source, Persistence::Volume::make("/", "Root", "ROOT"), {},
            {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/photos/trip", std::nullopt, std::nullopt)}));
        // createHelper takes plain folder records, so they are pulled out of the saved folder
        // aggregates first.
        std::vector<Persistence::SourceFileSystemFolder> roots;
        for (const auto& f : saved.sourceFileSystemFolders)
            roots.push_back(f.sourceFileSystemFolder());
        // This has to happen before a referenced master is built, because the folder service looks
        // its helper up by source.
        folders->createHelper(saved.source, roots);
    }

    // Members are initialized in declaration order and depend on each other: repository reads
    // app.connection, folders takes repository, and service takes folders. Moving one above what
    // it uses would hand over an uninitialized object.
    MigratedAppDatabase app;
    std::shared_ptr<GRDBSourceProcessingRepository> repository =
        std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    std::shared_ptr<FileSystemFolderIngestionService> folders =
        std::make_shared<FileSystemFolderIngestionService>(repository);
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
    // The null is the reverse geocoder. That is enough for versions without GPS data; the test
    // that sets coordinates builds its own service.
    CatalogKitMasterService service{nullptr, folders};
    SourceAggregate saved;
};

} // namespace

TEST_F(MasterServiceTest, LocatesAReferencedMasterAndFilesItUnderItsFolder) {
    // The path is split in three: volume "/", relative folder "photos/trip/A" and file name
    // "a.jpg". The master's own masterPath holds just the file name.
    auto aggregate = service.makeMasterAggregate(*reader, Photo("E1", "/photos/trip/A/a.jpg"), saved);
    EXPECT_EQ(aggregate.master.externalId, "E1");
    EXPECT_EQ(aggregate.master.masterPath, "a.jpg");
    ASSERT_TRUE(aggregate.pathLocation);
    EXPECT_EQ(aggregate.pathLocation->relativePath, "photos/trip/A");
    EXPECT_EQ(aggregate.volume.id, saved.rootVolume.id) << "the stored volume is taken for the same url";
    EXPECT_EQ(aggregate.master.fileWidth, 640);
    // Folder A lies under the saved /photos/trip but was not known yet, so one folder aggregate is
    // reported and the master points to it.
    ASSERT_EQ(aggregate.updatedFolderAgregates.size(), 1u);
    EXPECT_EQ(aggregate.master.fsFolderID, aggregate.updatedFolderAgregates[0].id);
    // Joining volume, relative path and file name must give back the path the photo started with,
    // which shows that the split lost nothing.
    Persistence::PathLocationInfo info{*aggregate.pathLocation, aggregate.volume};
    EXPECT_EQ(info.fullPath(aggregate.master.masterPath), "/photos/trip/A/a.jpg");

    // The uuid is derived from the input and not drawn at random, so a second build agrees with
    // the first. The helper now knows folder A, so there is no folder left to report.
    auto again = service.makeMasterAggregate(*reader, Photo("E1", "/photos/trip/A/a.jpg"), saved);
    EXPECT_EQ(again.master.internalUuid, aggregate.master.internalUuid) << "a catalog read again gives the same uuid";
    EXPECT_TRUE(again.updatedFolderAgregates.empty());
}

TEST_F(MasterServiceTest, KeepsTheCaptureDateAndRefusesMastersWithoutPath) {
    auto fine = service.makeMasterAggregate(*reader, Photo("E3", "/photos/trip/c.jpg", true, yearStart(2001)), saved);
    EXPECT_EQ(fine.master.captureDate, yearStart(2001));
    // The error code is checked as well as the type, hence try and catch instead of EXPECT_THROW.
    // FAIL is reached only when the call returns normally.
    try {
        service.makeMasterAggregate(*reader, Photo("E4", std::nullopt), saved);
        FAIL();
    } catch (const MasterServiceError& e) {
        EXPECT_EQ(e.code(), MasterServiceError::Code::emptyMasterPath);
    }
    auto inside = service.makeMasterAggregate(*reader, Photo("E5", "/photos/trip/d.jpg", false), saved);
    EXPECT_EQ(inside.master.fsFolderID, std::nullopt) << "a file stored inside the catalog gets no folder";

    // The copy leaves saved untouched. With the source uuid changed, the same external id "E1"
    // must give another master uuid, so two catalogs that reuse an id do not collide.
    auto otherSource = saved;
    otherSource.source.setInternalUuid("OTHER");
    EXPECT_NE(masterRecord(Photo("E1", "/x"), otherSource.source).internalUuid,
              masterRecord(Photo("E1", "/x"), saved.source).internalUuid);
}

namespace {

// Full metadata with a fixed title and rating. The EXIF and IPTC blocks are public and mutable so
// that a test can fill them in before building; the accessors hand out the same objects as const,
// so later changes show through.
class Metadata final : public CatalogKit::PhotoFullMetadata {
public:
    std::optional<std::string> title() const override { return std::string("Harbour"); }
    std::optional<int> rating() const override { return 4; }
    std::shared_ptr<const CatalogKit::EXIF> exif() const override { return exif_; }
    std::shared_ptr<const CatalogKit::IPTC> iptc() const override { return iptc_; }
    std::shared_ptr<CatalogKit::EXIF> exif_ = std::make_shared<CatalogKit::EXIF>(std::nullopt, std::nullopt, std::nullopt);
    std::shared_ptr<CatalogKit::IPTC> iptc_ = std::make_shared<CatalogKit::IPTC>();
};

// Version of the photo "E1" at /photos/trip/A/a.jpg; the tests pair it with a Photo of the same id
// and path. It implements two interfaces: the version's own data, and access to the full metadata.
class Version final : public CatalogKit::VersionDefinition, public CatalogKit::HasPhotoFullMetadata {
public:
    std::string uuid() const override { return "V1"; }
    std::string masterUuid() const override { return "E1"; }
    std::optional<std::string> masterPath() const override { return std::string("/photos/trip/A/a.jpg"); }
    std::optional<double> pixelWidth() const override { return 4000; }
    std::optional<double> pixelHeight() const override { return 3000; }
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> fsMetadata() const override { return metadata; }
    std::shared_ptr<Metadata> metadata = std::make_shared<Metadata>();
};

// Answers 77 for any coordinates, so finding 77 in the built aggregate shows that the geocoder was
// asked and its answer kept.
class FixedGeocoder final : public ReverseGeoCodeService {
public:
    std::optional<std::int64_t> geocodeId(double, double) override { return 77; }
};

} // namespace

TEST_F(MasterServiceTest, BuildsAVersionWithItsMetadataAndEXIFLookups) {
    // A second service with a geocoder. It shares the folder service, so the helper opened in
    // SetUp serves it too.
    CatalogKitMasterService geocoding{std::make_shared<FixedGeocoder>(), folders};
    Photo photo("E1", "/photos/trip/A/a.jpg");
    auto masterAggregate = geocoding.makeMasterAggregate(*reader, photo, saved);
    Version version;
    auto& exif = *version.metadata->exif_;
    // The tab and spaces must be trimmed: the lookup is expected to hold "Canon", so differently
    // padded spellings do not become different makers.
    exif.photo.make = " \tCanon ";
    exif.photo.model = "EOS R5";
    exif.exposure.ISO = 400;
    // RightTop means the image is turned by a quarter, so width and height change places: the 3000
    // by 4000 set here is stored with a width of 4000.
    exif.image.pixelWidth = 3000;
    exif.image.pixelHeight = 4000;
    exif.image.orientation = CatalogKit::EXIFOrientation::RightTop;
    exif.gps = CatalogKit::ExifGPS(48.85, 2.35, std::nullopt, std::nullopt);
    // The list is stored as one string joined with ", ", giving "harbour, boats".
    version.metadata->iptc_->content.keywords = std::vector<std::string>{"harbour", "boats"};
    version.metadata->iptc_->image.city = "Paris";

    auto aggregate = geocoding.makeVersionAggregate(photo, version, masterAggregate, saved);
    EXPECT_EQ(aggregate.version.externalId, "V1");
    EXPECT_EQ(aggregate.version.type, Persistence::RepresentationType::Unknown) << "the source's kind is unknown";
    EXPECT_EQ(aggregate.version.fileName, "a.jpg");
    EXPECT_EQ(aggregate.masterUuid, masterAggregate.master.internalUuid);
    EXPECT_EQ(aggregate.metadata.title, "Harbour");
    EXPECT_EQ(aggregate.metadata.rating, 4);
    ASSERT_TRUE(aggregate.exif);
    EXPECT_EQ(aggregate.exif->cameraMaker->maker, "Canon");
    EXPECT_EQ(aggregate.exif->cameraModel->model, "EOS R5");
    EXPECT_EQ(aggregate.exif->iso->value, 400);
    EXPECT_EQ(aggregate.exif->exif.pixelWidth, 4000) << "a transposed image swaps its sides";
    ASSERT_TRUE(aggregate.exif->gps);
    EXPECT_EQ(aggregate.exif->gps->geoCodeId, 77);
    ASSERT_TRUE(aggregate.iptc);
    EXPECT_EQ(aggregate.iptc->iptc.contentKeywords, "harbour, boats");
    EXPECT_EQ(aggregate.iptc->imageCity->name, "Paris");
    // The city was set on the image block alone, so the contact city must stay empty and not
    // borrow "Paris".
    EXPECT_EQ(aggregate.iptc->contactCity, std::nullopt);
}

TEST_F(MasterServiceTest, SavesAMasterWithItsVersionsOnceWhateverTheNumberOfIngestions) {
    GRDBMasterRepository masters(app.connection);
    Photo photo("E1", "/photos/trip/A/a.jpg");
    Version version;
    version.metadata->exif_->photo.make = "Canon";
    version.metadata->exif_->exposure.ISO = 100;
    // Repeats the whole build for each call, as a second ingestion of the same catalog would,
    // instead of saving the same objects twice.
    auto build = [&] {
        auto master = service.makeMasterAggregate(*reader, photo, saved);
        return std::pair{master, service.makeVersionAggregate(photo, version, master, saved)};
    };
    auto [master, v] = build();
    auto first = masters.save(master, {v});
    // Row ids are read from the aggregates that save returns. The EXIF row must also carry the id
    // of the camera maker saved along with it.
    ASSERT_TRUE(first.masterAggregate.master.id);
    ASSERT_EQ(first.versionsAggregates.size(), 1u);
    EXPECT_TRUE(first.versionsAggregates[0].version.id);
    EXPECT_TRUE(first.versionsAggregates[0].exif->exif.cameraMakerId);

    // The rebuilt aggregates have the same uuids, so the second save must land on the existing
    // rows and return their ids.
    auto [masterAgain, vAgain] = build();
    auto second = masters.save(masterAgain, {vAgain});
    EXPECT_EQ(second.masterAggregate.master.id, first.masterAggregate.master.id);
    EXPECT_EQ(second.versionsAggregates[0].version.id, first.versionsAggregates[0].version.id);
    // After two saves each table still holds one row. This covers the lookups as well: "Canon" and
    // ISO 100 are reused, and the master shares the volume row saved in SetUp.
    auto counts = app.read([](CorePersistence::Database& db) {
        std::vector<std::int64_t> n;
        for (const char* table : {"master", "representation", "metadata", "exif", "cameraMaker", "iso", "pathLocation",
                                  "sourceVolume"})
            n.push_back(*db.fetchValue<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table));
        return n;
    });
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1}));

    // The stored path joins back to the file, so the change test sees an unchanged master.
    ExistingSourceRepository existing(app.connection);
    auto record = existing.getLastMasterEditAggregate(saved.source.internalUuid(), "E1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fullPath, "/photos/trip/A/a.jpg");

    // No stored source has this uuid, so the repository refuses the master with an error.
    auto orphan = master;
    orphan.sourceUuid = "nobody";
    EXPECT_THROW(masters.save(orphan, {}), MasterRepositoryError);
}

TEST_F(MasterServiceTest, ReadsBackRefreshesAndLinksTheStructuresOfASavedMaster) {
    GRDBMasterRepository masters(app.connection);
    Photo photo("E1", "/photos/trip/A/a.jpg");
    Version version;
    version.metadata->exif_->photo.make = "Canon";
    auto master = service.makeMasterAggregate(*reader, photo, saved);
    auto stored = masters.save(master, {service.makeVersionAggregate(photo, version, master, saved)});
    // A reference into stored, which must therefore stay alive and unchanged until the end of the
    // test.
    const auto& masterUuid = stored.masterAggregate.master.internalUuid;

    auto read = masters.getMasterAggregate(masterUuid);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sourceUuid, saved.source.internalUuid());
    EXPECT_EQ(read->pathLocation->relativePath, "photos/trip/A");
    auto versions = masters.getVersionsAggregates(masterUuid);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].exif->cameraMaker->maker, "Canon");
    EXPECT_EQ(versions[0].metadata.title, "Harbour");
    // An unknown uuid is an ordinary empty result here, not an error.
    EXPECT_EQ(masters.getMasterAggregate("unknown"), std::nullopt);

    // Starts from the version as read back and changes one metadata field and one version field,
    // so the refresh has to update both records to pass.
    auto refreshed = versions[0];
    refreshed.metadata.title = "Harbour at dusk";
    refreshed.version.changeTag = 9;
    masters.refreshMetadata(masterUuid, MasterEditFields(std::nullopt, std::nullopt, 3, std::nullopt), {refreshed});
    auto after = masters.getVersionsAggregates(masterUuid);
    EXPECT_EQ(after[0].metadata.title, "Harbour at dusk");
    EXPECT_EQ(after[0].version.changeTag, 9);

    // Ties keywords to one saved version. Both its row id and its uuid are given, since this
    // overload refuses a structure without the id, as the end of the test shows.
    StructureOfVersionAggregate structure;
    structure.versionId = stored.versionsAggregates[0].version.id;
    structure.versionUuid = stored.versionsAggregates[0].version.internalUuid;
    // K2 sits under K1, while K3 names a parent that is not in the list.
    Persistence::Keyword parent, child, stray;
    parent.externalId = "K1";
    parent.name = "Places";
    child.externalId = "K2";
    child.name = "Paris";
    child.parentExternalId = "K1";
    stray.externalId = "K3";
    stray.name = "Lost";
    stray.parentExternalId = "nowhere";
    // The child comes before its parent on purpose: linking must not depend on the order of the
    // list.
    structure.keywords = {child, parent, stray};
    // Saved twice so that the counts below also show that repeating a save adds no rows.
    masters.save(saved.source.internalUuid(), {structure});
    auto linked = masters.save(saved.source.internalUuid(), {structure});
    // K3 is dropped because its parent cannot be found, leaving K1 and K2: two keywords and two
    // links, even after the second save.
    ASSERT_EQ(linked[0].keywords.size(), 2u);
    auto counts = app.read([](CorePersistence::Database& db) {
        return std::pair{*db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM representationKeyword"),
                         *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM keyword")};
    });
    EXPECT_EQ(counts, (std::pair<std::int64_t, std::int64_t>{2, 2}));
    structure.versionId.reset();
    EXPECT_THROW(masters.save(saved.source.internalUuid(), {structure}), MasterRepositoryError);
}

TEST_F(MasterServiceTest, RefreshesAMasterAndSavesItsStructuresInOneTransactionOrNotAtAll) {
    GRDBMasterRepository masters(app.connection);
    Photo photo("E1", "/photos/trip/A/a.jpg");
    Version version;
    auto master = service.makeMasterAggregate(*reader, photo, saved);
    auto stored = masters.save(master, {service.makeVersionAggregate(photo, version, master, saved)});
    const auto& masterUuid = stored.masterAggregate.master.internalUuid;
    const auto sourceUuid = saved.source.internalUuid();
    auto refreshed = masters.getVersionsAggregates(masterUuid).at(0);
    refreshed.metadata.title = "Harbour at dusk";
    // Without a row id, the refresh has to find the stored version by its uuid. The id expected in
    // the linked structure below confirms that it does.
    refreshed.version.id.reset();
    const MasterEditFields edit(std::nullopt, std::nullopt, 3, std::nullopt);
    // Both lambdas query the database on each call, so they show what was committed and not what
    // an aggregate in memory holds.
    auto title = [&] { return masters.getVersionsAggregates(masterUuid).at(0).metadata.title; };
    auto keywordLinks = [&] {
        return app.read([](CorePersistence::Database& db) {
            return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM representationKeyword");
        });
    };
    Persistence::Keyword keyword;
    keyword.externalId = "K1";
    keyword.name = "Places";

    // Gets one entry per commit, with the names of the tables it changed. An empty list therefore
    // means that nothing was committed.
    std::vector<std::set<std::string>> commits;
    auto& pool = app.connection->dbPool();
    // The observer holds a reference to the local commits, while the pool belongs to the fixture
    // and lives longer, so it has to be removed before the test ends.
    const int token = pool.addChangeObserver([&](const std::set<std::string>& tables) { commits.push_back(tables); });

    // A structure whose version is not refreshed has no id: the refresh
    // written before it in the transaction is rolled back.
    auto stray = [&](const std::vector<VersionAggregate>&) {
        StructureOfVersionAggregate structure;
        structure.versionUuid = "not-refreshed";
        structure.keywords = {keyword};
        return std::vector<StructureOfVersionAggregate>{structure};
    };
    EXPECT_THROW(masters.refreshMetadata(masterUuid, edit, {refreshed}, sourceUuid, stray), MasterRepositoryError);
    // Structures that cannot be computed stop the refresh before it writes.
    auto failing = [](const std::vector<VersionAggregate>&) -> std::vector<StructureOfVersionAggregate> {
        throw std::runtime_error("no catalog version");
    };
    EXPECT_THROW(masters.refreshMetadata(masterUuid, edit, {refreshed}, sourceUuid, failing), std::runtime_error);
    // Both failed calls must leave no trace: no commit, the old title and no keyword link.
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(title(), "Harbour");
    EXPECT_EQ(keywordLinks(), 0);

    // Each structure takes the id of the refreshed version with its uuid.
    std::vector<VersionAggregate> given;
    // Keeps a copy of the versions it is handed, and returns structures that carry just a uuid,
    // leaving the repository to fill in the row id.
    auto structuresOf = [&](const std::vector<VersionAggregate>& versions) {
        given = versions;
        std::vector<StructureOfVersionAggregate> out;
        for (const auto& v : versions) {
            StructureOfVersionAggregate structure;
            structure.versionUuid = v.version.internalUuid;
            structure.keywords = {keyword};
            out.push_back(structure);
        }
        return out;
    };
    auto linked = masters.refreshMetadata(masterUuid, edit, {refreshed}, sourceUuid, structuresOf);
    pool.removeChangeObserver(token);
    // The callback must see the version with its new title, not the one still stored before the
    // refresh.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].metadata.title, "Harbour at dusk");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].versionId, stored.versionsAggregates[0].version.id);
    // A single commit naming all three tables shows that the refresh and the keyword links went
    // through in one transaction.
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_TRUE(commits[0].count("metadata") && commits[0].count("master") && commits[0].count("representationKeyword"));
    EXPECT_EQ(title(), "Harbour at dusk");
    EXPECT_EQ(keywordLinks(), 1);
}
