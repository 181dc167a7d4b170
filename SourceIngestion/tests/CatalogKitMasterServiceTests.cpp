#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

class Photo : public CatalogKit::MasterDefinition {
public:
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

Platform::Date yearStart(int year) {
    return std::chrono::sys_days(std::chrono::year(year) / 1 / 1);
}

class MasterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reader->addMastersFilesVolume(CatalogKit::CatalogVolume("/", "Root", "Root", "ROOT", true, "/"));
        auto source = SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Unknown);
        saved = repository->save(SourceAggregate(
            source, Persistence::Volume::make("/", "Root", "ROOT"), {},
            {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/photos/trip", std::nullopt, std::nullopt)}));
        std::vector<Persistence::SourceFileSystemFolder> roots;
        for (const auto& f : saved.sourceFileSystemFolders)
            roots.push_back(f.sourceFileSystemFolder());
        folders->createHelper(saved.source, roots);
    }

    MigratedAppDatabase app;
    std::shared_ptr<GRDBSourceProcessingRepository> repository =
        std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    std::shared_ptr<FileSystemFolderIngestionService> folders =
        std::make_shared<FileSystemFolderIngestionService>(repository);
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
    CatalogKitMasterService service{nullptr, folders};
    SourceAggregate saved;
};

} // namespace

TEST_F(MasterServiceTest, LocatesAReferencedMasterAndFilesItUnderItsFolder) {
    auto aggregate = service.makeMasterAggregate(*reader, Photo("E1", "/photos/trip/A/a.jpg"), saved);
    EXPECT_EQ(aggregate.master.externalId, "E1");
    EXPECT_EQ(aggregate.master.masterPath, "a.jpg");
    ASSERT_TRUE(aggregate.pathLocation);
    EXPECT_EQ(aggregate.pathLocation->relativePath, "photos/trip/A");
    EXPECT_EQ(aggregate.volume.id, saved.rootVolume.id) << "the stored volume is taken for the same url";
    EXPECT_EQ(aggregate.master.fileWidth, 640);
    ASSERT_EQ(aggregate.updatedFolderAgregates.size(), 1u);
    EXPECT_EQ(aggregate.master.fsFolderID, aggregate.updatedFolderAgregates[0].id);
    Persistence::PathLocationInfo info{*aggregate.pathLocation, aggregate.volume};
    EXPECT_EQ(info.fullPath(aggregate.master.masterPath), "/photos/trip/A/a.jpg");

    auto again = service.makeMasterAggregate(*reader, Photo("E1", "/photos/trip/A/a.jpg"), saved);
    EXPECT_EQ(again.master.internalUuid, aggregate.master.internalUuid) << "a catalog read again gives the same uuid";
    EXPECT_TRUE(again.updatedFolderAgregates.empty());
}

TEST_F(MasterServiceTest, KeepsTheCaptureDateAndRefusesMastersWithoutPath) {
    auto fine = service.makeMasterAggregate(*reader, Photo("E3", "/photos/trip/c.jpg", true, yearStart(2001)), saved);
    EXPECT_EQ(fine.master.captureDate, yearStart(2001));
    try {
        service.makeMasterAggregate(*reader, Photo("E4", std::nullopt), saved);
        FAIL();
    } catch (const MasterServiceError& e) {
        EXPECT_EQ(e.code(), MasterServiceError::Code::emptyMasterPath);
    }
    auto inside = service.makeMasterAggregate(*reader, Photo("E5", "/photos/trip/d.jpg", false), saved);
    EXPECT_EQ(inside.master.fsFolderID, std::nullopt) << "a file stored inside the catalog gets no folder";

    auto otherSource = saved;
    otherSource.source.setInternalUuid("OTHER");
    EXPECT_NE(masterRecord(Photo("E1", "/x"), otherSource.source).internalUuid,
              masterRecord(Photo("E1", "/x"), saved.source).internalUuid);
}
