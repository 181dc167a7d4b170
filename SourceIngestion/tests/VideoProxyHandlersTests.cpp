// The proxies of a source's videos: which videos get one, what one video's
// handler writes and reports, and the master reads they stand on.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "MediaIO/Proxies/ProxyService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "ModuleTestSupport.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/DI/Container.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Sagas/VideoProxyHandlers.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "ThumbnailServiceFixture.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// Publishing happens from the concurrent per-video steps.
class LockedBus final : public Shared::EventPublisherDelegate {
public:
    // Records under the lock, and throws before recording when the type is the refused one, so a
    // refused event does not show up in all().
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        std::lock_guard lock(mutex);
        if (failOn && event->eventTypeName() == failOn)
            throw std::runtime_error("bus refused");
        events.push_back(event);
    }
    // Waiting is not supported here; callers get a null event at once.
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    // Copies out the events of one type in the order they were published. It takes the lock
    // itself, and the mutex is not recursive, so it must not be called while holding it.
    template <typename E> std::vector<E> all() {
        std::lock_guard lock(mutex);
        std::vector<E> out;
        for (const auto& e : events)
            if (auto typed = std::dynamic_pointer_cast<const E>(e))
                out.push_back(*typed);
        return out;
    }
    std::mutex mutex;
    std::vector<Shared::EventPtr> events;
    // Type name of the event to refuse; null lets everything through. It is a bare pointer, so the
    // text must outlive its use, as a string literal does.
    const char* failOn = nullptr;
};

// Counters are atomic because the per-video steps may report from several threads. They add up
// over the life of the object, also when several runs share it.
class RecordingProgress final : public Shared::CommandHandlerProgressDelegate {
public:
    void setIndeterminate() override {}
    void setTotalWorkUnits(std::int64_t t) override { total = t; }
    void setCompletedUnits(std::int64_t) override {}
    std::int64_t completedUnits() override { return done; }
    void didProgress(std::int64_t by) override { done += by; }
    void finishProgress() override { ++finished; }
    // Starting `total` at -1 tells a reported total of 0 apart from no report at all. `done` grows
    // only through didProgress, since setCompletedUnits is ignored.
    std::atomic<std::int64_t> total{-1}, done{0};
    std::atomic<int> finished{0};
};

// Stands for the encoder: it either throws or returns the output path without writing a movie.
// Tests can therefore look at requests and folders, but not at a proxy file.
struct FakeExporter final : MediaIO::ProxyExporter {
    std::filesystem::path output;
    bool fails = false;
    MediaIO::ProxyExportResult exportProxy() override {
        if (fails)
            throw std::runtime_error("cannot encode");
        return {output, 1};
    }
};

// Wires a real database, the real proxy service and the real handlers around a fake exporter and a
// recording bus. Member order matters: the database comes before the repository that uses its
// connection, and the folder before the defaults stored in it. The exporter callback keeps `this`,
// so the fixture must stay where it was built.
struct Fixture {
    MigratedAppDatabase app;
    ThumbnailServiceFixture media;
    QuilloTest::TempDir defaultsDir;
    Platform::UserDefaults defaults{"proxy-tests", defaultsDir.path() / "Defaults"};
    std::shared_ptr<GRDBMasterRepository> masters = std::make_shared<GRDBMasterRepository>(app.connection);
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<LockedBus> bus = std::make_shared<LockedBus>();
    std::mutex mutex;
    std::vector<MediaIO::ProxyExportRequest> requests;
    SourceAggregate saved;

    Fixture() {
        GRDBSourceProcessingRepository sources(app.connection);
        auto source = SourceAggregate::makeSource("file:///videos/", Persistence::SourceType::Finder);
        // Keeps what save returns rather than what was passed in, because later steps use the
        // stored volume and the source's row id.
        saved = sources.save(SourceAggregate(source, Persistence::Volume::make("/", "Root", "ROOT"), {},
                                             {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/videos",
                                                                              std::nullopt, std::nullopt)}));
        auto urls = std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(media.config);
        // Runs for each export the service starts, possibly on several threads at once, hence the
        // lock around `requests`. The request is noted before the exporter can fail, so a broken
        // video still shows up in sources().
        auto proxies = std::make_shared<MediaIO::ProxyService>(urls, [this](const MediaIO::ProxyExportRequest& r) {
            std::lock_guard lock(mutex);
            requests.push_back(r);
            auto exporter = std::make_unique<FakeExporter>();
            exporter->output = r.output;
            // The outcome is chosen by file name: a video stored at /videos/broken.mov fails to
            // encode, every other one succeeds.
            exporter->fails = r.source.filename() == "broken.mov";
            return exporter;
        });
        auto config = std::make_shared<SourceIngestionAppConfig>(defaults, defaultsDir.path() / "Root");
        auto b = bus;
        container->registerFactory<CreateVideoProxyCommandHandler>([proxies, urls, config, b] {
            CreateVideoProxyCommandHandler::Services s;
            s.proxyService = proxies;
            s.videoUrlManager = urls;
            s.config = config;
            s.sourceConfigService = std::make_shared<NoPayloads>();
            auto h = std::make_shared<CreateVideoProxyCommandHandler>(std::move(s));
            // The per-video handlers publish on the same bus as the saga, so one event list shows
            // both each video's outcome and the run's.
            h->eventPublisherDelegate = b;
            return h;
        });
    }

    // A stored master with `versions` representations; its uuid.
    std::string store(const std::string& id, Persistence::MediaFileTypes type, std::optional<std::string> videoPath,
                      int versions, const std::string& sourceUuid = {}) {
        Persistence::Master master;
        master.internalUuid = "MASTER-" + id;
        master.externalId = id;
        master.masterPath = id + ".mov";
        master.mediaFileType = type;
        master.videoPath = std::move(videoPath);
        std::vector<VersionAggregate> list;
        for (int i = 0; i < versions; ++i) {
            VersionAggregate v;
            // Version uuids follow from the id and a running number: id "a" with two versions
            // gives VIDEO-a-0 and VIDEO-a-1. The tests rely on this to name a first version.
            v.version.internalUuid = "VIDEO-" + id + "-" + std::to_string(i);
            v.version.externalId = id + "-" + std::to_string(i);
            list.push_back(v);
        }
        // An empty `sourceUuid` means the fixture's own source. With zero versions the master is
        // still stored, with an empty list.
        masters->save(MasterAggregate(master, saved.rootVolume, std::nullopt,
                                      sourceUuid.empty() ? saved.source.internalUuid() : sourceUuid),
                      list);
        return master.internalUuid;
    }

    // Builds a new saga on each call, so cancelling one does not affect the next. It resolves its
    // per-video handlers from the fixture's container.
    CreateSourceVideoProxiesSaga saga(const std::shared_ptr<RecordingProgress>& progress) {
        CreateSourceVideoProxiesSaga s(std::make_shared<WeakContainerCommandHandlerFactory>(container), masters);
        s.eventPublisherDelegate = bus;
        s.progressDelegate = progress;
        return s;
    }
    // Returned as a set, so the result does not depend on the order in which concurrent videos
    // were handled; repeated requests for one file collapse into one entry.
    std::set<std::string> sources() {
        std::lock_guard lock(mutex);
        std::set<std::string> out;
        for (const auto& r : requests)
            out.insert(r.source.string());
        return out;
    }
};

} // namespace

TEST(CreateSourceVideoProxies, MakesOneProxyPerVideoMasterAndAFailedVideoDoesNotFailTheRun) {
    Fixture f;
    f.store("img", Persistence::MediaFileTypes::image, std::string("/videos/img.jpg"), 1);
    f.store("a", Persistence::MediaFileTypes::video, std::string("/videos/a.mov"), 2);
    f.store("b", Persistence::MediaFileTypes::video, std::string("/videos/b.mov"), 1);
    // This video and the next are skipped for different reasons: one has no path to read from, the
    // other has no version to name the proxy after.
    f.store("nopath", Persistence::MediaFileTypes::video, std::nullopt, 1);
    f.store("noversion", Persistence::MediaFileTypes::video, std::string("/videos/c.mov"), 0);
    f.store("broken", Persistence::MediaFileTypes::video, std::string("/videos/broken.mov"), 1);

    auto progress = std::make_shared<RecordingProgress>();
    auto result = f.saga(progress).execute(CreateSourceVideoProxiesCommand(f.saved.source.internalUuid()));
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;
    EXPECT_EQ(f.sources(), (std::set<std::string>{"/videos/a.mov", "/videos/b.mov", "/videos/broken.mov"}));
    // a, b, nopath, noversion and broken make five; img is not counted. Only three of them reach
    // the exporter.
    EXPECT_EQ(progress->total, 5) << "every video master, none of the images";
    // Two made, one failed and two skipped add up to five, so progress reaches its total even when
    // some videos yield no proxy.
    EXPECT_EQ(progress->done, 5) << "skipped videos count too";
    EXPECT_EQ(progress->finished, 1);

    // Each handled video tells its own outcome, by its first version only.
    std::set<std::string> made;
    for (const auto& e : f.bus->all<CreateVideoProxySucceededEvent>())
        made.insert(e.videoUuid);
    // Master "a" has two versions, but VIDEO-a-1 must not appear: the proxy belongs to the first
    // one.
    EXPECT_EQ(made, (std::set<std::string>{"VIDEO-a-0", "VIDEO-b-0"}));
    auto failed = f.bus->all<CreateVideoProxyFailedEvent>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].videoPath, "/videos/broken.mov");
    EXPECT_EQ(failed[0].error, "cannot encode");
    // The run itself still reports success once, although one of its videos failed.
    EXPECT_EQ(f.bus->all<CreateSourceVideoProxiesSucceededEvent>().size(), 1u);

    // The proxy goes to its own place under the source, its folder made first.
    std::lock_guard lock(f.mutex);
    // The lock is taken only now because sources() and the exporter callback use the same mutex.
    // The fake exporter creates nothing, so a folder found here was made by the code that called
    // it.
    for (const auto& r : f.requests)
        EXPECT_TRUE(std::filesystem::is_directory(r.output.parent_path())) << r.output;
}

TEST(CreateSourceVideoProxies, AFilterKeepsOnlyTheListedFirstVersions) {
    struct Case {
        std::optional<std::vector<std::string>> filter;
        std::set<std::string> handled;
    };
    // In the first case VIDEO-b-1 is listed, but b's first version is VIDEO-b-0, so b is left out.
    // An empty list selects nothing, whereas no list at all selects every video.
    for (const auto& c : std::vector<Case>{
             {std::vector<std::string>{"VIDEO-a-0", "VIDEO-b-1"}, {"/videos/a.mov"}},
             {std::vector<std::string>{}, {}},
             {std::nullopt, {"/videos/a.mov", "/videos/b.mov"}},
         }) {
        // A new fixture for each case, because requests pile up and would carry over into the next
        // comparison.
        Fixture f;
        f.store("a", Persistence::MediaFileTypes::video, std::string("/videos/a.mov"), 1);
        f.store("b", Persistence::MediaFileTypes::video, std::string("/videos/b.mov"), 2);
        auto progress = std::make_shared<RecordingProgress>();
        auto result =
            f.saga(progress).execute(CreateSourceVideoProxiesCommand(f.saved.source.internalUuid(), c.filter));
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(f.sources(), c.handled);
        // Videos dropped by the filter count as progress too: both are reported even when none is
        // handled.
        EXPECT_EQ(progress->done, 2);
    }
}

TEST(CreateSourceVideoProxies, NoVideosCancellationAndAnUnpublishableSuccess) {
    Fixture f;
    auto progress = std::make_shared<RecordingProgress>();
    // Nothing is stored yet, so the run has no videos: it succeeds, reports a total of 0 and still
    // finishes its progress.
    auto empty = f.saga(progress).execute(CreateSourceVideoProxiesCommand(f.saved.source.internalUuid()));
    EXPECT_TRUE(empty.isSuccess());
    EXPECT_EQ(progress->total, 0);
    EXPECT_EQ(progress->finished, 1);

    f.store("a", Persistence::MediaFileTypes::video, std::string("/videos/a.mov"), 1);
    auto cancelled = f.saga(progress);
    // Cancelled before it starts, so the outcome does not depend on timing: the run fails and the
    // exporter is never asked.
    cancelled.cancellation.cancel();
    auto stopped = cancelled.execute(CreateSourceVideoProxiesCommand(f.saved.source.internalUuid()));
    ASSERT_TRUE(stopped.isFailure());
    EXPECT_EQ(stopped.failureEvent()->sourceUuid, f.saved.source.internalUuid());
    EXPECT_TRUE(f.sources().empty());

    // Refuses only the run's closing success event. The video's own events still pass, so the
    // failure below comes from publishing the result and carries the bus's message.
    f.bus->failOn = "QuilloSourceIngestion.CreateSourceVideoProxiesSucceededEvent";
    auto refused = f.saga(progress).execute(CreateSourceVideoProxiesCommand(f.saved.source.internalUuid()));
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.failureEvent()->error, "bus refused");
}

TEST(CreateVideoProxy, AVideoWithoutProxyPlaceIsASuccessWithoutFile) {
    Fixture f;
    auto handler = f.container->resolve<CreateVideoProxyCommandHandler>();
    // "abc" has only three characters, too short for a proxy location, so there is nothing to
    // export and that is not an error.
    auto result = handler->execute(CreateVideoProxyCommand("abc", "file:///videos/a%20b.mov", "SRC", "SESSION"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(f.sources().empty());
    // The event carries a decoded file path, not the URL it was given: %20 becomes a space. This
    // holds even when no file is made.
    EXPECT_EQ(result.successEvent()->videoPath, "/videos/a b.mov");

    // The same handler and video with a longer uuid does have a place, so the exporter is asked
    // this time, also with the decoded path.
    auto made = handler->execute(CreateVideoProxyCommand("VIDEO-1", "file:///videos/a%20b.mov", "SRC", "SESSION"));
    ASSERT_TRUE(made.isSuccess());
    EXPECT_EQ(f.sources(), (std::set<std::string>{"/videos/a b.mov"}));
    EXPECT_EQ(made.successEvent()->sessionUuid, "SESSION");
}

// Checks the repository's bulk reads against three masters: a with two versions, b whose only
// representation loses its uuid, and one without versions.
TEST(MasterRepositoryReads, MastersVersionsAndStructuresOfASource) {
    Fixture f;
    auto a = f.store("a", Persistence::MediaFileTypes::video, std::string("/videos/a.mov"), 2);
    auto b = f.store("b", Persistence::MediaFileTypes::image, std::nullopt, 1);
    auto none = f.store("none", Persistence::MediaFileTypes::image, std::nullopt, 0);
    // A representation without uuid is no version.
    f.app.execute("UPDATE representation SET internalUuid = NULL WHERE externalId = 'b-0'");
    const auto source = f.saved.source.internalUuid();

    EXPECT_EQ(f.masters->getMastersAggregates(source).size(), 3u);
    EXPECT_TRUE(f.masters->getMastersAggregates("unknown").empty());
    auto versions = f.masters->getVersionsAggregatesOfSource(source);
    // Only a's two versions are left, since b's representation now has no uuid. That is why each
    // one is expected under master a.
    ASSERT_EQ(versions.size(), 2u);
    for (const auto& v : versions) {
        EXPECT_EQ(v.masterUuid, a);
        EXPECT_EQ(v.sourceUuid, source);
    }
    // The id 999 matches no row here; unknown ids are left out of the answer instead of raising an
    // error.
    auto byIds = f.masters->getVersionsAggregates(std::set<std::int64_t>{*versions[1].version.id, 999});
    ASSERT_EQ(byIds.size(), 1u);
    EXPECT_EQ(byIds[0].version.internalUuid, versions[1].version.internalUuid);

    // More uuids than one statement takes: the chunks' answers are merged.
    std::vector<std::string> uuids(40000, "nobody");
    // The real uuids sit at both ends, so a comes first and b and none come last among 40001
    // entries. SQLite's default limit is 32766 bound values in one statement, so a single query
    // would not take them all.
    uuids.front() = a;
    uuids.back() = b;
    uuids.push_back(none);
    auto perMaster = f.masters->getVersionsUuidPerMasters(uuids);
    // Only a is left: b's representation has no uuid and none has no representation.
    ASSERT_EQ(perMaster.size(), 1u) << "masters without versions are absent";
    EXPECT_EQ(perMaster[a].size(), 2u);
    EXPECT_TRUE(f.masters->getVersionsUuidPerMasters({}).empty());

    // Structures: every representation of the source, with its links.
    Persistence::Node album;
    album.externalId = "ALBUM";
    album.name = "Album";
    album.type = Persistence::Node::NodeType::album;
    album.sourceId = f.saved.source.id;
    // The album is captured by reference and copied into the link only afterwards, so the link
    // holds whatever the save filled in.
    f.app.write([&](CorePersistence::Database& db) { CorePersistence::save(db, album); });
    StructureOfVersionAggregate link;
    link.versionId = versions[0].version.id;
    link.versionUuid = versions[0].version.internalUuid;
    link.nodes = {album};
    f.masters->save(source, {link});
    auto structures = f.masters->getStructuresOfVersionsAggregates(source);
    // Two representations of a and one of b. Unlike the version reads above, this one includes the
    // representation without uuid.
    ASSERT_EQ(structures.size(), 3u);
    // Counts the matches, because the checks inside the branch would pass unnoticed if no
    // structure had the linked version's id.
    std::size_t linked = 0;
    for (const auto& s : structures)
        if (s.versionId == versions[0].version.id) {
            ASSERT_EQ(s.nodes.size(), 1u);
            EXPECT_EQ(s.nodes[0].externalId, "ALBUM");
            EXPECT_EQ(s.masterUuid, a);
            ++linked;
        } else {
            EXPECT_TRUE(s.nodes.empty());
        }
    EXPECT_EQ(linked, 1u);
}

// User annotations live in a second database. A repository that is given that connection must
// store the user's date in place of the catalog's, both on a first save and on a later refresh.
TEST(MasterRepositoryUserCaptureDates, TheUsersCaptureDateWinsOverTheCatalogsOnSaveAndRefresh) {
    Fixture f;
    QuilloTest::TempDir userDir;
    auto userData =
        CorePersistence::GRDBConnectionFactory({userDir.path(), "UserData", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    // The database is new and empty, so its tables have to be created before the first annotation
    // is written.
    CorePersistence::GRDBMigrator(userData, Persistence::DatabasesSettings::makeUserData()).migrate();
    const auto userDate = Platform::Date(std::chrono::sys_days(std::chrono::year(2019) / 6 / 1));
    // Writes an annotation whose uuid matches a version's. Offset and time zone are set even
    // without a date, so UNDATED shows that the date decides whether the annotation applies: 7200
    // seconds is two hours, the summer offset of Paris.
    auto annotate = [&](const std::string& uuid, std::optional<Platform::Date> date) {
        Persistence::Annotation a;
        a.internalUUID = uuid;
        a.externalUUID = uuid;
        a.sourceUUID = f.saved.source.internalUuid();
        a.captureDate = date;
        a.captureDateOffset = 7200;
        a.captureDateTimeZoneID = std::string("Europe/Paris");
        userData->dbPool().write([&](CorePersistence::Database& db) { CorePersistence::save(db, a); });
    };
    annotate("USER", userDate);
    annotate("UNDATED", std::nullopt);

    // Only this repository knows the user data. The checks read back through f.masters, which was
    // built without it, so a user date seen there was really stored and not put in while reading.
    GRDBMasterRepository repository(f.app.connection, userData);
    Persistence::Master master;
    master.internalUuid = "MASTER";
    master.externalId = "M";
    master.masterPath = "a.jpg";
    const auto catalogDate = Platform::Date(std::chrono::sys_days(std::chrono::year(2001) / 1 / 1));
    std::vector<VersionAggregate> versions;
    // One version with a dated annotation, one with an undated annotation and one with none; all
    // start with the same catalog date of 2001.
    for (const char* uuid : {"USER", "UNDATED", "CATALOG"}) {
        VersionAggregate v;
        v.version.internalUuid = uuid;
        v.version.externalId = uuid;
        v.version.captureDate = catalogDate;
        v.exif = EXIFEntity();
        // The EXIF record holds its own copy of the date, which must be replaced together with the
        // version's, or the two would disagree.
        v.exif->exif.originalDate = catalogDate;
        versions.push_back(v);
    }
    auto saved = repository.save(MasterAggregate(master, f.saved.rootVolume, std::nullopt, f.saved.source.internalUuid()),
                                 versions);
    std::map<std::string, VersionAggregate> byUuid;
    for (const auto& v : f.masters->getVersionsAggregates("MASTER"))
        byUuid[v.version.internalUuid] = v;
    ASSERT_EQ(byUuid.size(), 3u);
    EXPECT_EQ(byUuid["USER"].version.captureDate, userDate);
    EXPECT_EQ(byUuid["USER"].version.captureDateOffset, 7200);
    EXPECT_EQ(byUuid["USER"].version.captureDateTimeZoneID, "Europe/Paris");
    EXPECT_EQ(byUuid["USER"].exif->exif.originalDate, userDate);
    EXPECT_EQ(byUuid["USER"].exif->exif.originalDateOffset, 7200);
    EXPECT_EQ(byUuid["UNDATED"].version.captureDate, catalogDate) << "an annotation without date changes nothing";
    EXPECT_EQ(byUuid["CATALOG"].version.captureDate, catalogDate);

    // A metadata refresh keeps the user's date too.
    auto refreshed = saved.versionsAggregates;
    // Puts the catalog's date back on every version, as a new import would. If the refresh stored
    // its input as given, USER would read 2001 again instead of 2019.
    for (auto& v : refreshed)
        v.version.captureDate = catalogDate;
    repository.refreshMetadata("MASTER", MasterEditFields(std::nullopt, std::nullopt, 1, std::nullopt), refreshed);
    for (const auto& v : f.masters->getVersionsAggregates("MASTER")) {
        if (v.version.internalUuid == "USER") {
            EXPECT_EQ(v.version.captureDate, userDate);
        }
    }
}
