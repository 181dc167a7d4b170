#include <gtest/gtest.h>

#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogSidecar.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace CatalogKitTest;

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Coordinator : public ConversionCoordinating {
public:
    bool cancelled = false;
    int cancelCompletions = 0;
    std::map<std::string, MasterDefinitionPtr> masters;
    std::map<std::string, VersionDefinitionPtr> versions;
    std::map<std::string, VideoMasterDefinitionPtr> videos;
    std::map<std::string, VideoVersionDefinitionPtr> videoVersions;
    bool isCancelled() const override { return cancelled; }
    void setCancelled(bool value) override { cancelled = value; }
    void callCancelCompletion() override { ++cancelCompletions; }
    void resetCancelCompletion() override {}
    void registerMaster(const MasterDefinitionPtr& m) override { masters[m->uuid()] = m; }
    void registerVersion(const VersionDefinitionPtr& v) override { versions[v->uuid()] = v; }
    void registerVideoMaster(const VideoMasterDefinitionPtr& v) override { videos[v->uuid()] = v; }
    void registerVideoVersion(const VideoVersionDefinitionPtr& v) override { videoVersions[v->uuid()] = v; }
};

class DatabaseReader : public FakeReaderBase, public virtual DatabaseCatalogHelper {
public:
    std::optional<std::filesystem::path> database;
    using FakeReaderBase::FakeReaderBase;
    std::optional<std::filesystem::path> databaseURL() const override { return database; }
    std::shared_ptr<ProgressNotificationToken> addProgressObserver(ProgressScope,
                                                                   std::function<void(const ProgressObject&)>) override {
        return nullptr;
    }
    void setTarget(std::shared_ptr<MasterTrigger>) override {}
    void removeTarget() override {}
};

} // namespace

TEST(CatalogReader, NameAndQueryDefaults) {
    auto reader = std::make_shared<FullReader>();
    EXPECT_EQ(reader->getCatalogName(), "Travel");
    auto m1 = std::make_shared<FakeMaster>("m1", std::string("/a/IMG_1.CR2"));
    auto m2 = std::make_shared<FakeMaster>("m2", std::string("/a/IMG_2.jpg"));
    auto m3 = std::make_shared<FakeMaster>("m3");
    reader->list = {m1, m2, m3};
    auto v1 = std::make_shared<FakeVersion>("v1", "m1", true);
    auto v2 = std::make_shared<FakeVersion>("v2", "m1");
    v2->name = "Edit";
    v2->preview = "/p/v2.jpg";
    reader->versionList = {v2, v1};
    HasMasters& masters = *reader;
    HasVersions& versions = *reader;
    EXPECT_EQ(masters.masters(nullptr, std::vector<std::string>{"m2"}).size(), 3u);
    EXPECT_EQ(masters.masters("/a/IMG_1.jpg", true, nullptr).size(), 1u);
    EXPECT_TRUE(masters.masters("/a/IMG_1.jpg", false, nullptr).empty());
    EXPECT_EQ(versions.masterVersion(*m1), v1);
    EXPECT_FALSE(versions.masterVersion(*m2));
    EXPECT_EQ(versions.masterVersionUuids(nullptr), (std::set<std::string>{"v1"}));
    EXPECT_EQ(*versions.versionUuids(*m1), (std::vector<std::string>{"v2", "v1"}));
    EXPECT_FALSE(versions.versionUuids(*m2));
    EXPECT_EQ(versions.versionsWithPreview(*m1), (std::vector<VersionDefinitionPtr>{v2}));
    EXPECT_EQ(versions.versions("/a/IMG_1.CR2", "Edit", false, nullptr), (std::vector<VersionDefinitionPtr>{v2}));
    EXPECT_FALSE(versions.versions(*m2, "Edit"));

    struct Stack : StackDefinition {
        std::string uuid() const override { return "s"; }
        std::vector<std::string> versionUuids() const override { return {"v1", "unknown", "v2"}; }
    } stack;
    EXPECT_EQ(versions.versions(stack), (std::vector<VersionDefinitionPtr>{v1, v2}));

    auto video = std::make_shared<FakeVideo>("x", std::string("/v/clip.MOV"));
    video->size = 10;
    auto managed = std::make_shared<FakeVideo>("y", std::string("/v/other.mp4"));
    managed->size = 5;
    managed->reference = false;
    reader->videoList = {video, managed};
    HasVideos& videos = *reader;
    EXPECT_EQ(videos.videosWithFileName("clip.mp4", true).size(), 1u);
    EXPECT_TRUE(videos.videosWithFileName("clip.mp4", false).empty());
    EXPECT_EQ(videos.totalVideoFileSize(), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{10, 5}));
}

TEST(CatalogReader, MissingRootFoldersSkipOfflineVolumesOnlyWhenAsked) {
    QuilloTest::TempDir dir;
    std::filesystem::create_directories(dir / "present");
    std::ofstream(dir / "plain") << "x";
    MastersReader reader;
    reader.roots = {{dir.file("present")}, {dir.file("plain")}, {dir.file("missing")}};
    // The temporary folder's volume is online, so the missing folder is reported either way.
    EXPECT_EQ(reader.missingMasterRootFolders(false), (std::vector<std::string>{dir.file("plain"), dir.file("missing")}));
    EXPECT_EQ(reader.missingMasterRootFolders(true), (std::vector<std::string>{dir.file("plain"), dir.file("missing")}));
}

TEST(CatalogReader, OrganizationFoldersSkipUnknownUuids) {
    struct Folder : OrganizationFolder {
        std::string id;
        explicit Folder(std::string id) : id(std::move(id)) {}
        std::string uuid() const override { return id; }
        std::optional<std::string> parentUuid() const override { return std::nullopt; }
        std::string name() const override { return id == "b" ? "Same" : "Other"; }
    };
    struct Reader : FakeReaderBase, HasOrganizationFolders {
        std::vector<std::string> organizationFolderIds() override { return {"a", "zz", "b"}; }
        OrganizationFolderPtr organizationFolder(const std::string& uuid) override {
            return uuid == "zz" ? nullptr : std::make_shared<Folder>(uuid);
        }
        std::optional<bool> isRootOrganizationFolder(const std::string&) override { return std::nullopt; }
    } reader;
    auto folders = reader.HasOrganizationFolders::organizationFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1]->uuid(), "b");
    EXPECT_EQ(reader.organizationFolders("Same").size(), 1u);
}

TEST(CatalogReader, AsyncLoadWaitsForTheCompletion) {
    struct Reader : FakeReaderBase, HasAsyncLoading {
        using HasAsyncLoading::asyncLoad;
        bool fail = false;
        bool never = false;
        std::vector<std::thread> threads;
        ~Reader() override {
            for (auto& t : threads)
                t.join();
        }
        void asyncLoad(CatalogLoadingHint, LoadCompletion completion) override {
            if (never)
                return;
            threads.emplace_back([this, completion] {
                completion(!fail, fail ? std::make_exception_ptr(CatalogError::cannotLoad("locked")) : nullptr);
            });
        }
    } reader;
    EXPECT_TRUE(reader.asyncLoad(CatalogLoadingHint::standard));
    reader.fail = true;
    EXPECT_THROW(reader.asyncLoad(CatalogLoadingHint::standard), CatalogError);
    reader.never = true;
    EXPECT_THROW(reader.asyncLoad(CatalogLoadingHint::standard, std::chrono::milliseconds(20)), CatalogError);

    reader.never = false;
    reader.fail = false;
    auto publisher = reader.loadPublisher(CatalogLoadingHint::standard);
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bool> value;
    bool finished = false;
    auto subscription = publisher.sink(
        [&](const Platform::Completion& c) {
            std::lock_guard lock(mutex);
            finished = c.isFinished();
            cv.notify_all();
        },
        [&](const bool& loaded) {
            std::lock_guard lock(mutex);
            value = loaded;
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return finished; }));
    EXPECT_EQ(value, true);
}

TEST(CatalogSidecarFile, CreatedOnceAndReadBack) {
    QuilloTest::TempDir dir;
    FakeReaderBase reader(dir / "Trip.lrcat");
    auto first = getSidecarUUID(reader);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36u);
    auto sidecar = dir / "Trip.lrcat.catalog.uuid";
    ASSERT_TRUE(std::filesystem::exists(sidecar));
    auto json = nlohmann::json::parse(readText(sidecar));
    EXPECT_EQ(json["uuid"], *first);
    EXPECT_EQ(json["author"], "TAVIK.IO");
    EXPECT_TRUE(json["creationDate"].is_number());
    EXPECT_EQ(getSidecarUUID(reader), first);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(CatalogSidecarFile, InvalidSidecarIsLoggedAndKept) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    FakeReaderBase reader(dir / "Trip.lrcat");
    dir.write("Trip.lrcat.catalog.uuid", "{not json");
    EXPECT_FALSE(getSidecarUUID(reader));
    EXPECT_EQ(readText(dir / "Trip.lrcat.catalog.uuid"), "{not json");
    EXPECT_TRUE(log.contains("Failed to get the sidecar UUID for catalog at path "));
}

TEST(CatalogSidecarFile, DatabaseReadersKeepItBesideTheDatabase) {
    QuilloTest::TempDir dir;
    std::filesystem::create_directories(dir / "Lib.cocatalog");
    DatabaseReader reader(dir / "Lib.cocatalog");
    EXPECT_FALSE(getSidecarUUID(reader));
    EXPECT_FALSE(std::filesystem::exists(dir / "Lib.cocatalog.catalog.uuid"));
    reader.database = dir / "Lib.cocatalog" / "Lib.cocatalogdb";
    EXPECT_TRUE(getSidecarUUID(reader));
    EXPECT_TRUE(std::filesystem::exists(dir / "Lib.cocatalog" / ".catalog.uuid"));
}

TEST(CatalogSidecarFile, RacingReadersAgreeOnOneUuid) {
    for (int round = 0; round < 20; ++round) {
        QuilloTest::TempDir dir;
        std::vector<std::optional<std::string>> results(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] {
                FakeReaderBase reader(dir / "Race.lrcat");
                results[i] = getSidecarUUID(reader);
            });
        for (auto& t : threads)
            t.join();
        for (const auto& r : results) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, *results[0]);
        }
    }
}

TEST(ConversionPreparation, MastersOnlyReaderReportsTwoSteps) {
    auto reader = std::make_shared<MastersReader>();
    reader->list = {std::make_shared<FakeMaster>("a"), std::make_shared<FakeMaster>("a"),
                    std::make_shared<FakeMaster>("b")};
    auto later = reader->list[1];
    Coordinator coordinator;
    std::vector<CatalogReadingProgress> reports;
    EXPECT_TRUE(rxPrepare(reader, coordinator, [&](const CatalogReadingProgress& p) { reports.push_back(p); }));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (CatalogReadingProgress{std::string("Converter.StartingExport"), 0.0}));
    EXPECT_EQ(reports[1], (CatalogReadingProgress{std::string("Converter.ReadingAllMasters"), 0.05}));
    EXPECT_EQ(coordinator.masters.size(), 2u);
    EXPECT_EQ(coordinator.masters["a"], later);
}

TEST(ConversionPreparation, FullReaderFillsEveryMap) {
    auto reader = std::make_shared<FullReader>();
    reader->list = {std::make_shared<FakeMaster>("m")};
    reader->versionList = {std::make_shared<FakeVersion>("v", "m")};
    reader->videoList = {std::make_shared<FakeVideo>("x")};
    reader->videoVersionList = {std::make_shared<FakeVideoVersion>("xv", "x")};
    Coordinator coordinator;
    std::vector<double> fractions;
    EXPECT_TRUE(rxPrepare(reader, coordinator, [&](const CatalogReadingProgress& p) { fractions.push_back(*p.progress); }));
    EXPECT_EQ(fractions, (std::vector<double>{0, 0.05, 0.4, 0.8, 0.9}));
    EXPECT_EQ(coordinator.versions.size(), 1u);
    EXPECT_EQ(coordinator.videos.size(), 1u);
    EXPECT_EQ(coordinator.videoVersions.size(), 1u);
}

TEST(ConversionPreparation, CancellationBeforeAndDuringReading) {
    CatalogKitTest::CatalogKitLogCapture log;
    auto reader = std::make_shared<MastersReader>();
    reader->list = {std::make_shared<FakeMaster>("a"), std::make_shared<FakeMaster>("b")};
    Coordinator before;
    before.cancelled = true;
    EXPECT_FALSE(rxPrepare(reader, before, nullptr));
    EXPECT_EQ(before.cancelCompletions, 1);
    EXPECT_FALSE(before.cancelled);
    EXPECT_EQ(reader->readCalls, 0);

    Coordinator during;
    reader->onRead = [&](std::size_t) { during.cancelled = true; };
    EXPECT_FALSE(rxPrepare(reader, during, nullptr));
    EXPECT_TRUE(during.masters.empty());
    EXPECT_TRUE(log.contains("The coordinator failed to prepare the data because of error: "));
    EXPECT_TRUE(log.contains("The coordinator completed the preparation"));
}

#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"

namespace {

struct EditedVersion : FakeVersion {
    std::shared_ptr<ImageAdjustmentStack> stack;
    EditedVersion(std::string id, std::shared_ptr<ImageAdjustmentStack> stack)
        : FakeVersion(std::move(id), "m"), stack(std::move(stack)) {}
    std::shared_ptr<const ImageAdjustmentStack> imageAdjustments() const override { return stack; }
    std::optional<double> masterFileWidth() const override { return 100; }
    std::optional<double> masterFileHeight() const override { return 50; }
};

} // namespace

TEST(CatalogReader, VersionsByTheirEdits) {
    auto reader = std::make_shared<FullReader>();
    auto master = std::make_shared<FakeMaster>("m");
    reader->list = {master};
    auto plain = std::make_shared<EditedVersion>("plain", nullptr);
    auto rotated = std::make_shared<EditedVersion>(
        "rotated", std::make_shared<EmptyImageAdjustmentStack>(AdjustmentSize{100, 50}, false, false, false, 0, 90));
    auto flat = std::make_shared<EditedVersion>(
        "flat", std::make_shared<EmptyImageAdjustmentStack>(AdjustmentSize{100, 50}, false, false, false, 0, 0));
    reader->versionList = {plain, rotated, flat};
    HasVersions& versions = *reader;
    EXPECT_EQ(versions.uneditedVersions(*master), (std::vector<VersionDefinitionPtr>{plain, flat}));
    EXPECT_EQ(versions.uncroppedVersions(*master), (std::vector<VersionDefinitionPtr>{plain, flat}));
    EXPECT_TRUE(versions.uneditedVersions(FakeMaster("other")).empty());

    auto straightened = std::make_shared<EditedVersion>(
        "s", std::make_shared<EmptyImageAdjustmentStack>(AdjustmentSize{100, 50}, false, false, false, 0, 0, std::nullopt,
                                                          StraightenAdjustment(CatalogType::lightroom(), true, 90)));
    auto size = *straightened->straightenedMasterFileSize();
    EXPECT_NEAR(size.width, 50, 1e-6);
    EXPECT_NEAR(size.height, 100, 1e-6);
    auto disabled = std::make_shared<EditedVersion>(
        "d", std::make_shared<EmptyImageAdjustmentStack>(AdjustmentSize{100, 50}, false, false, false, 0, 0, std::nullopt,
                                                          StraightenAdjustment(CatalogType::lightroom(), false, 90)));
    EXPECT_EQ(*disabled->straightenedMasterFileSize(), (Size{100, 50}));
    auto forConversion = straightened->adjustmentStackForConversion(true);
    EXPECT_TRUE(forConversion->straightenAdjustment());
    EXPECT_EQ(forConversion->originalImageSize(), (AdjustmentSize{100, 50}));
    EXPECT_FALSE(straightened->adjustmentStackForConversion(false)->straightenAdjustment());
}
