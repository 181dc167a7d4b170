// The thumbnail computation of one master's versions, over a real thumbnail
// service writing into a private folder.

#include <fstream>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "Core/Image/CGImage.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ExtractRepresentationVideoSummarySaga.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailSagas.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"
#include "SourceIngestion/Thumbnail/HighResPreviewCrashGuard.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/VerifyMasterThumbnailsSaga.h"
#include "SourceIngestion/Thumbnail/ThumbnailRegistration.h"
#include "SourceIngestion/tests/MigratedAppDatabase.h"
#include "SourceIngestion/tests/ThumbnailServiceFixture.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using Handler = ComputeMasterVersionsThumbnailsCommandHandler;
using Scope = ThumbnailComputationScope;
using Status = Persistence::ThumbnailComputationStatuses;
namespace fs = std::filesystem;

using namespace SourceIngestionTests;

namespace {

// Collects what the handlers and sagas publish. An accepted event lands in both lists, its type
// name in names and the object in events, so equal indexes belong together and the tests can check
// order as well as content.
class RecordingBus final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        // Only publishing takes the lock. The lookup below and the tests read both lists without
        // it, so they must wait until nothing is publishing any more.
        std::lock_guard lock(mutex);
        // The check comes before the two push_back calls, so a refused event leaves no trace in
        // names or events.
        if (refuse == event->eventTypeName())
            throw std::runtime_error("bus down");
        // The name has to be copied out first: the next line moves the event away, and the pointer
        // can't be used after that.
        names.push_back(std::string(event->eventTypeName()));
        events.push_back(std::move(event));
    }
    // Answers null at once and never runs the start-work callback, so code that waits for an event
    // through this bus gets nothing and its work isn't started.
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    // Walks backwards, so the newest event of type E wins, and gives null when there is none. The
    // pointer is owned by the events list: use it only while the bus still holds that event.
    template <typename E> const E* last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (auto e = dynamic_cast<const E*>(it->get()))
                return e;
        return nullptr;
    }
    std::vector<std::string> names;
    std::vector<Shared::EventPtr> events;
    // Full type name of the one event that publishEvent answers with a "bus down" exception. Other
    // types are still recorded, which lets a test fail a single step of a run.
    std::string refuse;
    std::mutex mutex;
};

// In-memory repository for image masters. Saving only appends to saved and never changes what a
// fetch returns, so a second run on the same master starts from the same aggregate as the first.
class OneAggregate final : public ThumbnailRepository {
public:
    std::optional<MasterVersionsThumbnailsAggregate> aggregate;
    // Looked up by the map key, not by the uuid inside the aggregate, so whoever fills it must
    // keep the two equal. It is consulted only when the single aggregate above doesn't match.
    std::map<std::string, MasterVersionsThumbnailsAggregate> others;
    // Integrity rows handed out for whichever source is asked for; the variant for one master
    // ignores them and returns an empty list.
    std::vector<RepresentationThumnbnailIntegrity> rows;
    std::mutex mutex;
    std::vector<MasterVersionsThumbnailsAggregate> saved;
    std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string&) override { return {}; }
    std::optional<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregate(const std::string& uuid) override {
        // The uuid is compared as well, so a filled aggregate still counts as not found when
        // another master is requested.
        if (aggregate && aggregate->masterUuid() == uuid)
            return aggregate;
        if (auto it = others.find(uuid); it != others.end())
            return it->second;
        return std::nullopt;
    }
    std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string&, bool, const std::optional<std::vector<std::string>>&) override {
        return {};
    }
    MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& a) override {
        // Guards the saved list against handlers that save from several threads. The tests read
        // the list without the lock, after the run.
        std::lock_guard lock(mutex);
        saved.push_back(a);
        return a;
    }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string&) override { return rows; }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrityForMaster(const std::string&) override {
        return {};
    }
};

// Serves one payload for every source uuid and drops updates, so a test sets value before the run
// and it stays as set.
class FixedPayloads final : public Persistence::SourceConfigurationService {
public:
    Shared::SourceConfigPayload value;
    Shared::SourceConfigPayload payload(const std::string&) override { return value; }
    std::optional<Persistence::SourceConfigurationChangeOrder> updatePayload(const Shared::SourceConfigPayload&,
                                                                             const std::string&,
                                                                             const std::optional<std::string>&) override {
        return std::nullopt;
    }
    Shared::SourceConfigPayload defaultPayload() const override { return value; }
    void invalidate(const std::optional<std::string>&) override {}
    void prime(const Shared::SourceConfigPayload&, const std::string&) override {}
};

// Records only the overload that takes the computed statuses. The other two do nothing, so an
// entry in rewritten proves that this one path was taken, and for which master.
class CountingCache final : public DirectSourceCacheService {
public:
    void updateCache(const BatchCatalogMasterProcessingSucceededEvent&) override {}
    void updateCache(const std::string&, const std::string&) override {}
    void updateCache(const VersionsThumbnailsComputedSuccessEvent& event) override { rewritten.push_back(event.masterUuid); }
    std::vector<std::string> rewritten;
};

// Counts the high-resolution previews asked for.
class CountingService final : public MediaIO::ThumbnailService {
public:
    using ThumbnailService::ThumbnailService;
    void createHighResPreview(std::optional<std::int64_t>, Persistence::SourceType, const Persistence::Representation& r,
                              const Persistence::PathDetails&, Core::ThumbnailsSize) const override {
        // Notes the version's uuid instead of rendering, so the tests check which versions were
        // chosen without needing a renderable file.
        previews.push_back(r.internalUuid);
    }
    // Mutable because createHighResPreview is const in the base class and still has to record its
    // call.
    mutable std::vector<std::string> previews;
};

// Wires one handler to a real thumbnail service and in-memory collaborators. The order of the
// members matters: they are initialised from top to bottom, and later ones use earlier ones, such
// as service using media.config, config using defaults, and handler using nearly everything above
// it.
struct ThumbnailComputationTest : ::testing::Test {
    SourceIngestionTests::ThumbnailServiceFixture media;
    std::shared_ptr<CountingService> service = std::make_shared<CountingService>(
        media.config, nullptr, std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(media.config),
        std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(media.config));
    // Declared before the defaults stored in it, so the folder is removed only after they have
    // been destroyed.
    QuilloTest::TempDir defaultsDir{"thumbstage-defaults"};
    Platform::UserDefaults defaults{"compute", defaultsDir.path()};
    std::shared_ptr<SourceIngestionAppConfig> config = std::make_shared<SourceIngestionAppConfig>(defaults);
    std::shared_ptr<OneAggregate> repository = std::make_shared<OneAggregate>();
    std::shared_ptr<FixedPayloads> payloads = std::make_shared<FixedPayloads>();
    std::shared_ptr<CountingCache> searchCache = std::make_shared<CountingCache>();
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    QuilloTest::RecordingLogger log;
    // Keeps its state under its own defaults name, apart from the settings above. It must stand
    // before handler, which holds a plain pointer to it and so must be destroyed first.
    HighResPreviewCrashGuard guard{Platform::UserDefaults("guard", defaultsDir.path())};
    Handler handler{Handler::Dependencies{log.logger(), config, media.config, payloads, service, repository, nullptr,
                                          searchCache, nullptr, &guard}};

    // The publisher isn't one of the constructor dependencies, so it is set afterwards. Without
    // this line the bus would record nothing from this handler.
    ThumbnailComputationTest() { handler.eventPublisherDelegate = bus; }

    // Writes a real JPEG, since the thumbnail service has to decode it. The pixel buffer holds 300
    // * 200 * 4 = 240000 bytes of one value, and the size equals the one that aggregate() declares
    // for the master.
    fs::path writeMaster(const std::string& name) {
        auto path = media.dir.path() / "Originals" / name;
        fs::create_directories(path.parent_path());
        Platform::Data pixels(300 * 200 * 4, 150);
        auto data = Core::CGImage::make(300, 200, Core::CGImage::Format{}, pixels)->jpegAsData(0.9);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                    static_cast<std::streamsize>(data->size()));
        return path;
    }
    // Builds a master with one version whose ids agree with each other: source 3 on both, master 1
    // on the version. Passing no path gives a master without a file. The uuids are the ones that
    // command() asks for, so change them in both places.
    MasterVersionsThumbnailsAggregate aggregate(Persistence::MediaFileTypes media_, std::optional<std::string> path,
                                                Persistence::SourceType type = Persistence::SourceType::Lightroom) {
        MasterVersionsThumbnailsAggregate a;
        a.sourceUuid = "S";
        a.sourceId = 3;
        a.sourceType = type;
        a.master.id = 1;
        a.master.sourceId = 3;
        a.master.internalUuid = "AAAAMASTER";
        a.master.mediaFileType = media_;
        a.master.masterPath = std::move(path);
        a.master.pixelWidth = 300;
        a.master.pixelHeight = 200;
        a.masterVolume.url = "file:///";
        Persistence::Representation v;
        v.id = 11;
        v.internalUuid = "BBBBVERSION";
        v.sourceId = 3;
        v.masterId = 1;
        v.masterMediaFileType = media_;
        // Replaces the whole list of versions. Tests that need several versions copy this one
        // first and then call setRepresentations again.
        a.setRepresentations({v});
        return a;
    }
    // Requests the one version built by aggregate(). With callerRewrites set, the handler leaves
    // the search rows to its caller; by default it rewrites them itself.
    ComputeMasterVersionsThumbnailsCommand command(Scope scope, bool callerRewrites = false) {
        return ComputeMasterVersionsThumbnailsCommand("S", "AAAAMASTER", {"BBBBVERSION"}, scope, "X", callerRewrites);
    }
};

} // namespace

// The repository is left empty here, so the fetch finds nothing. No master is known at that point,
// hence a failure without a path.
TEST_F(ThumbnailComputationTest, UnknownMasterFailsWithoutPathAndSavesNothing) {
    auto result = handler.execute(command(Scope::all()));
    ASSERT_TRUE(result.failureEvent());
    EXPECT_EQ(result.failureEvent()->error, "cannotFetchThumbnailsAggregate(forMasterUuid: \"AAAAMASTER\")");
    EXPECT_FALSE(result.failureEvent()->masterPath);
    EXPECT_TRUE(repository->saved.empty());
    // The failure is also published, not just returned, and it is the last event on the bus.
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.MasterVersionsThumbnailsComputedFailureEvent");
}

// Follows one image through the whole run: thumbnail files on disk, a saved aggregate, rewritten
// search rows, then the statuses event and the closing success event.
TEST_F(ThumbnailComputationTest, ImageVersionsGetTheirThumbnailsSavedAndAnnounced) {
    auto master = writeMaster("photo.jpg");
    repository->aggregate = aggregate(Persistence::MediaFileTypes::image, master.string());
    auto result = handler.execute(command(Scope::thumbnails()));
    // Must be an assertion that stops the test, because the next line dereferences the success
    // event. The error text is read only when the check fails.
    ASSERT_TRUE(result.successEvent()) << result.failureEvent()->error;
    auto success = *result.successEvent();
    EXPECT_EQ(success.masterPath, std::optional<std::string>(master.string()));
    EXPECT_EQ(success.thumbnailTouchedVersionUuids, std::set<std::string>{"BBBBVERSION"});
    // Touched versions are reported by uuid and by database id; 11 is the id set in aggregate().
    EXPECT_EQ(success.thumbnailTouchedVersionIds, std::set<std::int64_t>{11});
    // No failures means that the value is absent, which differs from an empty set.
    EXPECT_FALSE(success.failedVersionsUuids);

    ASSERT_EQ(repository->saved.size(), 1u);
    auto version = *repository->saved[0].representation("BBBBVERSION");
    // Looks at each status by itself, so other bits may be set too without breaking the test.
    for (auto status : {Status::noError, Status::miniIsPresent, Status::mediumIsPresent, Status::largeIsPresent})
        EXPECT_TRUE(version.thumbnailComputationStatus.contains(status));
    ASSERT_TRUE(version.thumbnailFingerPrint);
    EXPECT_EQ(version.renderSignatureKind, std::optional<std::string>("thumbnailFingerprint"));
    // The statuses are only claims; this loop checks that a JPEG really exists for each configured
    // size.
    for (auto size : config->thumbnailSizes())
        EXPECT_TRUE(fs::exists(*service->imageThumbnailURL(version, size, Core::ThumbnailFormat::JPEG)));

    // The command used the default, so the handler itself rewrites the search rows, once for the
    // master.
    EXPECT_EQ(searchCache->rewritten, std::vector<std::string>{"AAAAMASTER"});
    auto statuses = bus->last<VersionsThumbnailsComputedSuccessEvent>();
    ASSERT_TRUE(statuses);
    // The two lists run in parallel, a status for each uuid, so their lengths must match.
    EXPECT_EQ(statuses->versionsStatus.size(), statuses->versionsUuids.size());
    // The statuses event found above has to come earlier than this one: success closes the run.
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.MasterVersionsThumbnailsComputedSuccessEvent");
}

// An image has no video work to do, so a scope with only video parts touches no version. The run
// still counts as a success and goes through the save and the announcement.
TEST_F(ThumbnailComputationTest, VideoOnlyScopeOnAnImageComputesNothingButStillSavesAndAnnounces) {
    repository->aggregate = aggregate(Persistence::MediaFileTypes::image, writeMaster("p.jpg").string());
    auto result = handler.execute(command(Scope::videoSummary() | Scope::videoWebAssets(), true));
    ASSERT_TRUE(result.successEvent());
    EXPECT_TRUE(result.successEvent()->thumbnailTouchedVersionUuids.empty());
    ASSERT_EQ(repository->saved.size(), 1u);
    // The in-memory repository never writes a save back into its aggregate, so the right-hand side
    // is still the status from before the run.
    EXPECT_EQ(repository->saved[0].representation("BBBBVERSION")->thumbnailComputationStatus,
              repository->aggregate->representation("BBBBVERSION")->thumbnailComputationStatus);
    EXPECT_TRUE(searchCache->rewritten.empty()); // the caller rewrites the search rows
    EXPECT_TRUE(bus->last<VersionsThumbnailsComputedSuccessEvent>());
}

// A video needs a file to work on, so a missing path ends the run before anything is saved.
TEST_F(ThumbnailComputationTest, VideoMasterWithoutPathFails) {
    repository->aggregate = aggregate(Persistence::MediaFileTypes::video, std::nullopt);
    auto result = handler.execute(command(Scope::all()));
    ASSERT_TRUE(result.failureEvent());
    EXPECT_EQ(result.failureEvent()->error, "noMasterPath(forMasterWithUuid: \"AAAAMASTER\")");
    EXPECT_FALSE(result.failureEvent()->masterPath);
    EXPECT_TRUE(repository->saved.empty());
}

TEST_F(ThumbnailComputationTest, CancelledBeforeWorkFailsAndSavesNothing) {
    repository->aggregate = aggregate(Persistence::MediaFileTypes::image, writeMaster("p.jpg").string());
    // Cancelled before execute, so the outcome doesn't depend on timing.
    handler.cancellation.cancel();
    auto result = handler.execute(command(Scope::all()));
    ASSERT_TRUE(result.failureEvent());
    EXPECT_EQ(result.failureEvent()->error, "The operation was cancelled.");
    // The path is present, unlike for an unknown master: the aggregate was already loaded when the
    // cancellation took effect.
    EXPECT_TRUE(result.failureEvent()->masterPath);
    EXPECT_TRUE(repository->saved.empty());
}

// An exception thrown while the success is being published turns the result into a failure that
// carries the exception's text.
TEST_F(ThumbnailComputationTest, RefusedSuccessEventBecomesTheFailure) {
    repository->aggregate = aggregate(Persistence::MediaFileTypes::image, writeMaster("p.jpg").string());
    // Only the success type is refused, so the failure event that follows can still get through.
    bus->refuse = "QuilloSourceIngestion.MasterVersionsThumbnailsComputedSuccessEvent";
    auto result = handler.execute(command(Scope::thumbnails()));
    ASSERT_TRUE(result.failureEvent());
    EXPECT_EQ(result.failureEvent()->error, "bus down");
}

// Calls the preview step directly, on three versions that differ only in uuid and editing
// software. The first half checks the choice by software and setting, the second half the guard
// against repeated crashes.
TEST_F(ThumbnailComputationTest, HighResPreviewsFollowTheSettingsAndTheCrashGuard) {
    auto a = aggregate(Persistence::MediaFileTypes::image, std::nullopt);
    // A copy, because setRepresentations replaces the list further down.
    auto on1 = *a.representation("BBBBVERSION");
    on1.editOrigin = Persistence::EditOriginSoftware::ON1;
    auto nitro = on1;
    nitro.internalUuid = "CCCCNITRO";
    nitro.editOrigin = Persistence::EditOriginSoftware::Nitro;
    auto plain = on1;
    plain.internalUuid = "DDDDPLAIN";
    plain.editOrigin = Persistence::EditOriginSoftware::Affinity;
    a.setRepresentations({on1, nitro, plain});
    // Turns off one application's previews only. The ON1 version still gets its preview with no
    // setting written here, while the Affinity version gets none.
    defaults.set(Platform::JSON(false), "StorePreviewForNitro");
    handler.computeHighresPreviewIfNeeded(a);
    EXPECT_EQ(service->previews, std::vector<std::string>{"BBBBVERSION"});
    // A finished preview must be taken off the in-flight list. If it stayed there, a later start
    // would count it as a crash.
    EXPECT_TRUE(guard.inFlight().empty());

    // A version in flight at every one of the last deaths is not tried again.
    auto store = Platform::UserDefaults("guard2", defaultsDir.path());
    // Each turn opens a new guard on the same store, begins the preview and never ends it, which
    // is the state that a process dying halfway leaves behind.
    for (int i = 0; i < HighResPreviewCrashGuard::maximumCrashes; ++i) {
        HighResPreviewCrashGuard dying(store);
        dying.beginIfSafe("BBBBVERSION");
    }
    // One more guard on the same store, playing the next start after the last crash. It has to be
    // created after the loop to find what the loop left.
    HighResPreviewCrashGuard afterCrashes(store);
    // A second handler is needed because the guard is passed in at construction.
    Handler guarded{Handler::Dependencies{log.logger(), config, media.config, payloads, service, repository, nullptr,
                                          nullptr, nullptr, &afterCrashes}};
    // Drops the preview recorded in the first half, so the empty check below speaks for the
    // guarded handler alone.
    service->previews.clear();
    guarded.computeHighresPreviewIfNeeded(a);
    EXPECT_TRUE(service->previews.empty());
    bool logged = false;
    for (const auto& text : log.texts())
        logged = logged || text == "High-res preview skipped, it crashed Quillo before: ?";
    EXPECT_TRUE(logged);
}

// Linking replaces whatever sits at the version's place instead of writing through it, so a stale
// link can't lead to changes in a foreign folder.
TEST_F(ThumbnailComputationTest, VersionLinksAreRenamedIntoPlaceAndNeverFollowAnExistingLink) {
    Persistence::Master master;
    master.internalUuid = "AAAAMASTER";
    master.sourceId = 3;
    Persistence::Representation version;
    version.internalUuid = "BBBBVERSION";
    version.sourceId = 3;
    auto masterSummary = *service->videoSummaryURL(master);
    fs::create_directories(masterSummary.parent_path());
    // The master's summary must exist as the target of the link. The temporary stream closes with
    // the statement, so the file is complete.
    std::ofstream(masterSummary) << "movie";

    // A stale link at the version's place that points into another application's folder.
    auto versionSummary = *service->videoSummaryURL(version);
    fs::create_directories(versionSummary.parent_path());
    auto foreign = media.dir.path() / "OtherApp" / "file.mov";
    fs::create_directories(foreign.parent_path());
    // The target file is never created, only its folder, so this link dangles. Had the linking
    // followed it, a file would appear in OtherApp, which the check on foreign below would catch.
    fs::create_symlink(foreign, versionSummary);

    auto status = handler.linkVideoSummary(master, version);
    EXPECT_TRUE(status.contains(Status::videoSummaryIsPresent));
    // Reads the link itself rather than its target, which proves that the old link was replaced
    // and now names the master's summary.
    EXPECT_EQ(fs::read_symlink(versionSummary), masterSummary);
    EXPECT_FALSE(fs::exists(foreign));

    // The master itself: only the bit.
    EXPECT_TRUE(handler.linkVideoSummary(master, Persistence::Representation(version)).contains(Status::videoSummaryIsPresent));
    Persistence::Representation self = version;
    // Sharing the master's uuid makes the version stand for the master itself, so there is nothing
    // to link.
    self.internalUuid = master.internalUuid;
    EXPECT_TRUE(handler.linkMasterThumbnails(master, self).contains(Status::miniIsPresent));
    // The thumbnail sizes are reported for the master itself, but the video composite isn't.
    EXPECT_FALSE(handler.linkMasterThumbnails(master, self).contains(Status::videoCompositeIsPresent));
}

// The third argument of placeSymbolicLink is the root that a link must stay in. A folder below
// that root that is itself a link would lead outside, so it is refused.
TEST_F(ThumbnailComputationTest, LinkedFolderInsideTheStoreIsRefused) {
    auto store = media.dir.path() / "Store";
    auto elsewhere = media.dir.path() / "Elsewhere";
    fs::create_directories(store);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, store / "3");
    std::ofstream(store / "master.jpg") << "x";
    EXPECT_ANY_THROW(placeSymbolicLink(store / "master.jpg", store / "3" / "version.jpg", store));
    // The refusal has to come before anything is created, so the folder behind the link stays
    // empty.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The same source and root with an ordinary parent folder succeed, so the refusal above was
    // due to the linked folder alone.
    placeSymbolicLink(store / "master.jpg", store / "version.jpg", store);
    EXPECT_TRUE(fs::is_symlink(store / "version.jpg"));
}

// A storyboard is a pair, an image and its JSON description. Both missing at the version is the
// normal start and both get linked; one without the other is an error and isn't repaired.
TEST_F(ThumbnailComputationTest, StoryboardWithOnlyOneVersionFileThrows) {
    Persistence::Master master;
    master.internalUuid = "AAAAMASTER";
    master.sourceId = 3;
    Persistence::Representation version;
    version.internalUuid = "BBBBVERSION";
    version.sourceId = 3;
    // Creates both of the master's files, so the later exception can't come from a missing source.
    for (auto url : {*service->storyboardJSONURL(master), *service->storyboardURL(master)}) {
        fs::create_directories(url.parent_path());
        std::ofstream(url) << "x";
    }
    auto status = handler.linkStoryboardAssets(master, version);
    EXPECT_TRUE(status.contains(Status::storyboardInfoIsPresent));
    EXPECT_TRUE(fs::is_symlink(*service->storyboardURL(version)));
    // Removes the version's link, not the master's file it points to. The JSON link stays, which
    // leaves half a pair.
    fs::remove(*service->storyboardURL(version));
    EXPECT_ANY_THROW(handler.linkStoryboardAssets(master, version));
}

namespace {

// Adds a container from which the sagas obtain their handlers through the factory. The registered
// lambdas capture this, so handlers must be resolved only while the fixture lives.
struct ThumbnailSagaTest : ThumbnailComputationTest {
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<Shared::ResolverCommandHandlerFactory> factory =
        std::make_shared<Shared::ResolverCommandHandlerFactory>(container);

    ThumbnailSagaTest() {
        container->registerFactory<Handler>([this] {
            auto made = std::make_shared<Handler>(Handler::Dependencies{log.logger(), config, media.config, payloads,
                                                                         service, repository, nullptr, nullptr, nullptr,
                                                                         &guard});
            // Handlers publish to the same bus as the sagas, so a test sees the events of both in
            // one sequence.
            made->eventPublisherDelegate = bus;
            return made;
        });
        // Detection reads its rows from the same repository that the computation saves to, so a
        // test steers it by filling rows.
        container->registerFactory<DetectSourceMissingThumbnailsCommandHandler>([this] {
            auto made = std::make_shared<DetectSourceMissingThumbnailsCommandHandler>(
                repository, std::make_shared<ThumbnailDetectionService>(config, service));
            made->eventPublisherDelegate = bus;
            return made;
        });
    }
    // Registers an image master with two versions, named after it: "M1" gets "M1-V1" and "M1-V2".
    // Each master has its own JPEG.
    void addMaster(const std::string& uuid) {
        auto a = aggregate(Persistence::MediaFileTypes::image, writeMaster(uuid + ".jpg").string());
        a.master.internalUuid = uuid;
        Persistence::Representation second = *a.representation("BBBBVERSION");
        second.internalUuid = uuid + "-V2";
        // One version has no database id, so the sagas' results have to work from uuids alone.
        second.id.reset();
        auto first = *a.representation("BBBBVERSION");
        first.internalUuid = uuid + "-V1";
        // Both copies are taken before this call, since it throws out the version they were copied
        // from.
        a.setRepresentations({first, second});
        repository->others[uuid] = a;
    }
};

} // namespace

// Asks for four masters, one unknown and one repeated. The unknown one is skipped without failing
// the saga, and the repeated one is computed again but fills a single entry of the result.
TEST_F(ThumbnailSagaTest, SomeThumbnailsMapsTheSucceededMastersToTheirHandledVersions) {
    addMaster("M1");
    addMaster("M2");
    ComputeSomeThumbnailsSaga saga(repository, factory);
    saga.eventPublisherDelegate = bus;
    // No limit on the versions means that each master is computed with all of its own.
    auto result = saga.execute(ComputeSomeThumbnailsCommand({"M1", "unknown", "M2", "M1"}, std::nullopt, "X"));
    ASSERT_TRUE(result.successEvent());
    RepresentationsByMaster expected{{"M1", {"M1-V1", "M1-V2"}}, {"M2", {"M2-V1", "M2-V2"}}};
    EXPECT_EQ(result.successEvent()->representationsUuidsByMasterUuid, expected);
    EXPECT_EQ(repository->saved.size(), 3u); // M1 twice, M2 once; the unknown one never reaches a handler
}

// An empty limit isn't the same as no limit: the master is still run and reported, but with an
// empty set of versions. The saga has no publisher here and succeeds all the same.
TEST_F(ThumbnailSagaTest, EmptyLimitRunsEveryMasterWithoutVersionsAndEmptyListDoesNothing) {
    addMaster("M1");
    ComputeSomeThumbnailsSaga saga(repository, factory);
    auto limited = saga.execute(ComputeSomeThumbnailsCommand({"M1"}, std::vector<std::string>{}, "X"));
    ASSERT_TRUE(limited.successEvent());
    EXPECT_EQ(limited.successEvent()->representationsUuidsByMasterUuid, (RepresentationsByMaster{{"M1", {}}}));
    // An empty list of masters is a success with an empty map, not an error.
    auto none = saga.execute(ComputeSomeThumbnailsCommand({}, std::nullopt, "X"));
    EXPECT_TRUE(none.successEvent()->representationsUuidsByMasterUuid.empty());
}

TEST_F(ThumbnailSagaTest, MissingThumbnailsAreDetectedAndComputedPerMaster) {
    addMaster("M1");
    // One version has no thumbnails at all and the other only the mini one. Both count as missing,
    // so a partly filled version is computed again too.
    repository->rows = {{"M1-V1", {}, 3, "S", "M1", Persistence::MediaFileTypes::image},
                        {"M1-V2", {Status::miniIsPresent}, 3, "S", "M1", Persistence::MediaFileTypes::image}};
    ComputeSourceMissingThumbnailsSaga saga(repository, factory);
    saga.eventPublisherDelegate = bus;
    auto result = saga.execute(ComputeSourceMissingThumbnailsCommand("S"));
    ASSERT_TRUE(result.successEvent());
    EXPECT_EQ(result.successEvent()->representationsUuidsByMasterUuid,
              (RepresentationsByMaster{{"M1", {"M1-V1", "M1-V2"}}}));
    // Two versions but one save: the detected rows are grouped by master before the handler runs.
    ASSERT_EQ(repository->saved.size(), 1u);
    EXPECT_TRUE(bus->last<MissingSourceThumbnailsDetectedEvent>());
}

namespace {

// Video masters of the source, for the summary saga.
class VideoMasters final : public ThumbnailRepository {
public:
    std::vector<MasterVersionsThumbnailsAggregate> videos;
    // Stays unset until the saga asks for videos, so "never asked" can be told apart from "asked
    // with false".
    std::optional<bool> askedOnlyMissing;
    std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string&) override { return {}; }
    std::optional<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregate(const std::string& uuid) override {
        for (const auto& v : videos)
            if (v.masterUuid() == uuid)
                return v;
        return std::nullopt;
    }
    std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string&, bool onlyMissing,
                                   const std::optional<std::vector<std::string>>&) override {
        // Records the flag without applying it; the full list is returned either way.
        askedOnlyMissing = onlyMissing;
        return videos;
    }
    MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& a) override {
        return a;
    }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string&) override { return {}; }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrityForMaster(const std::string&) override {
        return {};
    }
};

} // namespace

// Builds three masters with three versions each, nine in all. The threshold of five is checked
// after a whole master: three versions are too few, the second master makes six, and those six go
// out together.
TEST_F(ThumbnailSagaTest, VideoSummariesAreAnnouncedInBatchesOfFive) {
    auto videos = std::make_shared<VideoMasters>();
    for (int m = 0; m < 3; ++m) {
        // Only the path is set; no movie file is written at this place.
        auto a = aggregate(Persistence::MediaFileTypes::video, (media.dir.path() / ("v" + std::to_string(m) + ".mov")).string());
        a.master.internalUuid = "VIDEO" + std::to_string(m);
        std::vector<Persistence::Representation> versions;
        for (int v = 0; v < 3; ++v) {
            Persistence::Representation r = *a.representation("BBBBVERSION");
            r.internalUuid = a.master.internalUuid + "-" + std::to_string(v);
            versions.push_back(r);
        }
        a.setRepresentations(versions);
        videos->videos.push_back(a);
    }
    // A master without a resolvable file fails; the others succeed with nothing to make.
    videos->videos[2].master.masterPath.reset();
    // With frame sampling and web assets both off, a video needs no work, which is why the masters
    // with a path succeed without a real movie.
    payloads->value.setString(std::string("none"), "video.frameSampling");
    payloads->value.setBool(false, "video.shouldGenerateWebAssets");
    // Registers the handler again so that it fetches from videos; the fixture's repository doesn't
    // know these masters. The test relies on the later registration taking effect.
    container->registerFactory<Handler>([this, videos] {
        auto made = std::make_shared<Handler>(Handler::Dependencies{log.logger(), config, media.config, payloads, service,
                                                                     videos, nullptr, nullptr, nullptr, &guard});
        made->eventPublisherDelegate = bus;
        return made;
    });
    ExtractRepresentationVideoSummarySaga saga(log.logger(), videos, factory);
    // No publisher is set yet. This saga treats that as a failure, since its batches are delivered
    // as events.
    auto orphan = saga.execute(ExtractRepresentationVideoSummaryCommand("U", "S", false, std::nullopt));
    ASSERT_TRUE(orphan.failureEvent());
    EXPECT_EQ(orphan.failureEvent()->error, "emptyEventPublisher");

    saga.eventPublisherDelegate = bus;
    auto result = saga.execute(ExtractRepresentationVideoSummaryCommand("U", "S", false, std::nullopt));
    ASSERT_TRUE(result.successEvent());
    // The command's flag is passed on inverted: false here asks for the missing ones only, and the
    // true used further down asks for all videos.
    EXPECT_EQ(videos->askedOnlyMissing, std::optional<bool>(true));
    // Two masters with three versions each give 6 computed; the master without a path puts its 3
    // versions in error.
    EXPECT_EQ(result.successEvent()->representationUuidComputed.size(), 6u);
    EXPECT_EQ(result.successEvent()->representationInError.size(), 3u);
    std::vector<std::size_t> batches;
    // The handlers publish to this bus as well, so the batches have to be picked out by type.
    for (const auto& event : bus->events)
        if (auto batch = dynamic_cast<const BatchOfVideoContentExtracted*>(event.get()))
            batches.push_back(batch->representationUuidComputed.size());
    // The first batch holds two whole masters. The last one computed nothing, because the
    // remaining master failed, and it is still announced.
    EXPECT_EQ(batches, (std::vector<std::size_t>{6, 0}));

    saga.cancellation.cancel();
    auto cancelled = saga.execute(ExtractRepresentationVideoSummaryCommand("U", "S", true, std::nullopt));
    ASSERT_TRUE(cancelled.failureEvent());
    EXPECT_EQ(cancelled.failureEvent()->error, "cancelled");
    // The recorded flag changed to false, so the saga had already asked for the videos when it
    // noticed the cancellation.
    EXPECT_EQ(videos->askedOnlyMissing, std::optional<bool>(false));
}

// The detection step can't publish its event, and the saga must then stop instead of computing
// from an unannounced list.
TEST_F(ThumbnailSagaTest, RefusedDetectionFailsTheSaga) {
    bus->refuse = "QuilloSourceIngestion.MissingSourceThumbnailsDetectedEvent";
    ComputeSourceMissingThumbnailsSaga saga(repository, factory);
    saga.eventPublisherDelegate = bus;
    auto result = saga.execute(ComputeSourceMissingThumbnailsCommand("S"));
    ASSERT_TRUE(result.failureEvent());
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(result.failureEvent()->error.rfind("Command failed with error", 0), 0u) << result.failureEvent()->error;
    EXPECT_TRUE(repository->saved.empty());
}

// Resolves the stage's services from a container holding just the listed registrations, so a
// dependency that was forgotten shows up here.
TEST_F(ThumbnailComputationTest, RegistrationMakesEveryHandlerWithoutPublisher) {
    // Declared before the container, whose connection factory captures it by reference, so it is
    // destroyed after the container.
    SourceIngestionTests::MigratedAppDatabase app;
    auto container = Platform::Container::create();
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&] { return app.connection; });
    container->registerFactory<SourceIngestionModuleConfig>([this] { return config; });
    container->registerFactory<MediaIO::MediaIOModuleConfig>([this] { return media.config; });
    container->registerFactory<Persistence::SourceConfigurationService>([this] { return payloads; });
    container->registerFactory<MediaIO::ThumbnailService>([this] { return service; });
    // The factory is stored inside the container. A shared pointer captured there would form a
    // cycle, and the container would never be freed.
    std::weak_ptr<Platform::Container> weak = container;
    container->registerFactory<Shared::CommandHandlerFactory>(
        [weak] { return std::make_shared<WeakContainerCommandHandlerFactory>(weak); });
    registerThumbnailStage(*container, Platform::ObjectScope::container());
    // Comparing the pointers shows that the repository is one shared instance within the
    // container.
    EXPECT_EQ(container->resolve<ThumbnailRepository>(), container->resolve<ThumbnailRepository>());
    // Registration leaves the publisher unset; whoever resolves a handler has to set it before
    // relying on events.
    EXPECT_FALSE(container->resolve<ComputeMasterVersionsThumbnailsCommandHandler>()->eventPublisherDelegate);
    EXPECT_FALSE(container->resolve<ComputeSomeThumbnailsSaga>()->eventPublisherDelegate);
    // The delegate is held weakly, so it must be locked before use, and the result is null when
    // none was set.
    EXPECT_FALSE(container->resolve<ComputeSourceMissingThumbnailsSaga>()->progressDelegate.lock());
    EXPECT_TRUE(container->resolve<DetectSourceMissingThumbnailsCommandHandler>());
    EXPECT_TRUE(container->resolve<VerifyMasterThumbnailsSaga>());
    EXPECT_FALSE(container->resolve<ExtractRepresentationVideoSummarySaga>()->eventPublisherDelegate);
}
