#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/HasCatalogIntegrityFile.h"
#include "FakeCatalogHelper.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

class IntegrityHelper : public FakeCatalogHelper, public HasCatalogIntegrityFile<FinderCatalogIntegrity> {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    const FinderCatalogIntegrity& integrity() const override { throw std::logic_error("not read here"); }
    const std::optional<FinderCatalogIntegrity>& integritySnapshot() const override { return snapshot_; }
    std::filesystem::path integrityFolderUrl() const override { return folder; }
    void setIntegrityFolderUrl(const std::filesystem::path& url) override { folder = url; }
    void saveIntegrityFile(Platform::Date date) override { saved.push_back(date); }
    void loadIntegritySnapshot() override {}

    std::filesystem::path folder;
    std::vector<Platform::Date> saved;

private:
    std::optional<FinderCatalogIntegrity> snapshot_;
};

class AccountHelper : public FakeCatalogHelper, public HasUserAuthorization, public HasDownloadableMedias {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    void deauthorize(std::function<void(bool, std::exception_ptr)> completion) override {
        // Answers from another thread, twice: only the first answer counts.
        std::thread([completion, this] {
            if (fails)
                completion(false, std::make_exception_ptr(std::runtime_error("offline")));
            else
                completion(true, nullptr);
            completion(false, nullptr);
        }).join();
    }
    std::optional<Persistence::AuthCredential> authCredential() const override { return std::nullopt; }
    void setAuthCredential(const Persistence::AuthCredential&) override {}
    std::optional<DownloadableMedia> download(const MasterMediaDefinition& master) override {
        return DownloadableMedia{master.uuid(), "https://example.invalid/x", "/tmp/x"};
    }
    std::optional<DownloadableMedia> download(const VideoMasterDefinition&) override { return std::nullopt; }
    bool fails = false;
};

class PathMaster : public MasterDefinition {
public:
    explicit PathMaster(std::string path) : path_(std::move(path)) {}
    std::string uuid() const override { return "M"; }
    std::optional<std::string> masterPath() const override { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(CatalogReaderCapabilities, LocalCatalogsHaveNoAccountNorDownloads) {
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/l/cat.lrcat"));
    EXPECT_FALSE(reader->supportsUserAuthorization());
    EXPECT_FALSE(reader->deauthorize());
    EXPECT_FALSE(reader->authCredential());
    EXPECT_FALSE(reader->hasDownloadableMedias());
    PathMaster missing("/definitely/not/here.jpg");
    EXPECT_FALSE(reader->needsDownload(missing));
    EXPECT_FALSE(reader->download(missing));
    EXPECT_FALSE(reader->hasIntegrityFile());
    reader->saveCatalogIntegrity(Platform::Date{}); // nothing happens
}

TEST(CatalogReaderCapabilities, DeauthorisationTakesTheFirstAnswer) {
    auto helper = std::make_shared<AccountHelper>("/cloud/acct");
    auto reader = CatalogReader::make(helper);
    EXPECT_TRUE(reader->deauthorize());
    helper->fails = true;
    EXPECT_THROW(reader->deauthorize(), std::runtime_error);
}

TEST(CatalogReaderCapabilities, OnlyMissingFilesOfDownloadableCatalogsNeedDownloading) {
    QuilloTest::TempDir dir;
    auto present = dir.path() / "here.jpg";
    std::ofstream(present) << "x";
    auto reader = CatalogReader::make(std::make_shared<AccountHelper>("/cloud/acct"));
    EXPECT_FALSE(reader->needsDownload(PathMaster(present.string())));
    EXPECT_TRUE(reader->needsDownload(PathMaster((dir.path() / "gone.jpg").string())));
    EXPECT_EQ(reader->download(PathMaster(present.string()))->uuid, "M");
}

TEST(CatalogReaderCapabilities, IntegrityFilesGoToTheSourceFolderUnderTheIntegrityFolder) {
    std::shared_ptr<IntegrityHelper> made;
    CatalogHelperMaking making;
    making.catalogType = [](const std::string&) { return CatalogType::fileSystem(); };
    making.localHelper = [&](const std::string& path, const CatalogHelperConfiguration&) {
        made = std::make_shared<IntegrityHelper>(path);
        return made;
    };
    making.isInstalled = [](Persistence::ManagedSoftwareKind) { return false; };
    Persistence::Source source;
    source.type = Persistence::SourceType::Lightroom;
    source.url = "file:///photos/folder/";
    source.setInternalUuid("SRC-UUID");

    CatalogReaderFactory without({}, std::make_shared<InMemoryCatalogReaderCache>(), nullptr, nullptr, making);
    without.makeCatalogHelper(source, false, {});
    EXPECT_TRUE(made->folder.empty());

    CatalogReaderFactoryConfig config;
    config.integrityFoldersUrl = "/data/quillo/Integrity";
    CatalogReaderFactory with(config, std::make_shared<InMemoryCatalogReaderCache>(), nullptr, nullptr, making);
    auto reader = with.catalogReader(source);
    EXPECT_EQ(made->folder, std::filesystem::path("/data/quillo/Integrity/SRC-UUID"));
    EXPECT_TRUE(reader->hasIntegrityFile());
    Platform::Date date = std::chrono::time_point_cast<std::chrono::seconds>(Platform::now());
    reader->saveCatalogIntegrity(date);
    ASSERT_EQ(made->saved.size(), 1u);
    EXPECT_EQ(made->saved[0], date);
}

namespace {

class StreamMaster : public MasterDefinition {
public:
    explicit StreamMaster(std::string uuid) : uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
};

// Reports a master, a read failure and another master to its target.
class StreamingHelper : public FakeCatalogHelper {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    void setTarget(std::shared_ptr<MasterTrigger> value) override { target = std::move(value); }
    void removeTarget() override { target.reset(); }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef) override {
        std::vector<MasterDefinitionPtr> read;
        for (auto& uuid : uuids) {
            auto master = std::make_shared<StreamMaster>(uuid);
            read.push_back(master);
            if (target)
                target->trigger(master, 0.5);
            if (withError && read.size() == 1 && target)
                target->trigger(CatalogError::CatalogReadError::missingFilePath);
        }
        return read;
    }
    std::shared_ptr<MasterTrigger> target;
    std::vector<std::string> uuids;
    bool withError = true;
};

} // namespace

TEST(CatalogReaderMasters, ReadErrorsAreLoggedAndSkipped) {
    QuilloTest::RecordingLogger log;
    auto helper = std::make_shared<StreamingHelper>("/l/cat.lrcat");
    helper->uuids = {"A", "B"};
    auto reader = CatalogReader::make(helper, log.logger());
    auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
    std::vector<std::string> got;
    while (auto master = stream.next())
        got.push_back((*master)->uuid());
    EXPECT_EQ(got, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(log.linesContaining("Empty master received, CatalogError.CatalogReadError.").size(), 1u);
    EXPECT_NE(handle, nullptr);
}

TEST(CatalogReaderMasters, AnEmptyCatalogGivesAnEmptyStream) {
    auto helper = std::make_shared<StreamingHelper>("/l/cat.lrcat");
    auto reader = CatalogReader::make(helper);
    auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
    EXPECT_FALSE(stream.next());
}

namespace {

class StructuresHelper : public FakeCatalogHelper, public virtual HasAlbums, public virtual HasProjects {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    std::set<std::string> albumIds() override { return {}; }
    std::vector<AlbumDefinitionPtr> albums() override { return {}; }
    AlbumDefinitionPtr album(const std::string&) override { return nullptr; }
    std::optional<bool> isRootAlbum(const std::string&) override { return std::nullopt; }
    std::set<std::string> projectIds() override { return {}; }
    std::vector<ProjectDefinitionPtr> projects() override { return {}; }
    ProjectDefinitionPtr project(const std::string&) override { return nullptr; }
    AlbumDefinitionPtr projectAlbum(const std::string&) override { return nullptr; }
    std::optional<bool> isRootProject(const std::string&) override { return std::nullopt; }
};

std::vector<std::string> uuidsOf(const std::vector<std::shared_ptr<const Organizable>>& items) {
    std::vector<std::string> out;
    for (auto& item : items)
        out.push_back(item->uuid());
    return out;
}

} // namespace

TEST(CatalogReaderStructures, ApertureLibrariesGetATopLevelAlbumAndProject) {
    struct Case {
        CatalogType type;
        std::vector<std::string> expected;
    };
    for (auto& c : std::vector<Case>{{CatalogType::aperture(), {"TopLevelAlbums", "AllProjectsItem"}},
                                     {CatalogType::migratedAperture(), {"TopLevelAlbums", "AllProjectsItem"}},
                                     {CatalogType::lightroom(), {}}}) {
        auto helper = std::make_shared<StructuresHelper>("/l/Library.aplibrary");
        helper->type = c.type;
        auto reader = CatalogReader::make(helper);
        reader->loadStructures();
        EXPECT_EQ(uuidsOf(reader->sharedStorage().organizables()), c.expected);
        for (auto& album : reader->sharedStorage().albums())
            EXPECT_EQ(album->name(), "Albums");
    }
}

namespace {

class PartialHelper : public FakeCatalogHelper, public HasFastPartialLoading {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    bool isPartiallyLoaded() const override { return partiallyLoaded; }
    bool loadPartially(const std::vector<std::string>& masterUuids) override {
        asked.push_back(masterUuids);
        if (partialThrows)
            throw std::runtime_error("index unreadable");
        partiallyLoaded = partialAnswer;
        return partialAnswer;
    }
    std::vector<std::vector<std::string>> asked;
    bool partialAnswer = true;
    bool partialThrows = false;
    bool partiallyLoaded = false;
};

} // namespace

TEST(CatalogReaderLoading, AListOfMastersTriesTheFastPartialLoadFirst) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> uuids;
        bool partialAnswer;
        bool partialThrows;
        std::size_t partialLoads;
        int fullLoads;
    } cases[] = {
        {"partial load answers", std::vector<std::string>{"m1", "m2"}, true, false, 1, 0},
        {"an empty list is still a list", std::vector<std::string>{}, true, false, 1, 0},
        {"partial load refuses", std::vector<std::string>{"m1"}, false, false, 1, 1},
        {"partial load throws", std::vector<std::string>{"m1"}, true, true, 1, 1},
        {"no list loads everything", std::nullopt, true, false, 0, 1},
    };
    for (const auto& c : cases) {
        auto helper = std::make_shared<PartialHelper>("/photos");
        helper->partialAnswer = c.partialAnswer;
        helper->partialThrows = c.partialThrows;
        auto reader = CatalogReader::make(helper);
        EXPECT_TRUE(reader->loadForMasterReading(c.uuids)) << c.name;
        EXPECT_EQ(helper->asked.size(), c.partialLoads) << c.name;
        EXPECT_EQ(helper->loads, c.fullLoads) << c.name;
        if (c.uuids && !helper->asked.empty()) {
            EXPECT_EQ(helper->asked.front(), *c.uuids) << c.name;
        }
    }
}
