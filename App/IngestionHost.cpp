/*
 * Wires the ingestion modules into a container, builds one worker over the message queue, and lets
 * a caller repair, start, watch and stop it. Construction registers the factories first and
 * resolves the handler factory and the scheduler afterwards, because the worker's registry is
 * built from those two. Repair belongs between construction and start(), since it takes a locked
 * message as the sign of a run that was cut off. Progress is read from message statuses in the
 * queue, not from the worker, so waiting for a session means counting its messages until none is
 * active.
 */
#include "App/IngestionHost.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "App/FrontEnd.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"
#include "MediaIO/MediaIOModule.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/ConnectionName.h"
#include "Platform/DI/Container.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Config/RootFolder.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/DDD/CombineEventBus.h"
#include "Shared/Modules/SharedModule.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionSpineRegistration.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailSagas.h"

namespace App {

namespace fs = std::filesystem;
using MessageQueue::MessageStatus;

namespace {

// One pool runs the scans and the work on masters alike; scan mode changes nothing here.
class SinglePoolController final : public Shared::WorkerPoolController {
public:
    void enterScanMode() override {}
    void exitScanMode() override {}
};

// The queue is searched by these names, each taken from its command type so that the filter and
// the type cannot drift apart.
const std::string kCatalogCommand(SourceIngestion::ProcessCatalogCommand::qualifiedTypeName);
const std::string kPassCommand(SourceIngestion::ProcessExistingSourceCommand::qualifiedTypeName);
const std::string kSyncCommand(SourceIngestion::SyncCatalogCommand::qualifiedTypeName);
const std::string kMasterCommand(SourceIngestion::ProcessCatalogMasterCommand::qualifiedTypeName);

} // namespace

// Text that does not parse as a file URL is taken as a plain path. The result serves as a
// comparison key, so "/Photos//" and "/Photos" both give "/Photos".
fs::path sourceLocation(const std::string& url) {
    auto text = CatalogKit::pathOfFileURLText(url).value_or(fs::path(url)).string();
    // The size check keeps the root folder "/" from being stripped to an empty path.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Members are destroyed in reverse order, so the worker goes before the scheduler, the modules,
// the queue and the container that its handlers draw on.
struct IngestionHost::Parts {
    std::shared_ptr<Platform::Container> container;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Shared::SharedModule> shared;
    std::shared_ptr<MediaIO::MediaIOModule> media;
    std::shared_ptr<SourceIngestion::SourceIngestionModule> ingestion;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::unique_ptr<Shared::Worker> worker;
    // Filled from the registry before the worker takes it over; progress() counts a session's
    // active messages over these names only.
    std::set<std::string> names;
    // Makes start() and stop() harmless when repeated, as when the destructor follows an explicit
    // stop().
    bool running = false;
};

IngestionHost::IngestionHost(const DataFolder& folder, int runningLimit) : parts_(std::make_unique<Parts>()) {
    auto& p = *parts_;
    p.container = folder.container;
    // Constructing a module sets the shared logger to info; the level chosen at start-up holds.
    const auto logLevel = Shared::SharedModule::logger()->level();
    const fs::path root = folder.root;

    // The data root named on the command line is the one every module's folders hang from.
    auto defaults = Platform::UserDefaults::standard();
    defaults.registerDefaults(Platform::JSON{{Shared::InstancePrefKeys::QuilloRootFolder.name, root.string()}});

    p.queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::messageQueueConnection(
        *p.container->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::message)));
    // The factory captures the shared pointer, so whoever resolves the queue gets the very object
    // that the worker and this host use.
    auto queue = p.queue;
    p.container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });

    auto scope = Platform::ObjectScope::container();
    p.shared = std::make_shared<Shared::SharedModule>(p.container, scope);
    p.shared->registerDependencies();
    // The container stores these factories, so a strong pointer captured in them would make it own
    // itself and never be freed.
    std::weak_ptr<Platform::Container> weakContainer = p.container;
    p.container->registerFactory<Shared::CommandHandlerFactory>(
        [weakContainer] { return std::make_shared<Shared::WeakContainerCommandHandlerFactory>(weakContainer); }, scope);
    p.container->registerFactory<Shared::QueryHandlerFactory>(
        [weakContainer] { return std::make_shared<Shared::WeakContainerQueryHandlerFactory>(weakContainer); }, scope);
    p.container->registerFactory<Shared::WorkerPoolController>([] { return std::make_shared<SinglePoolController>(); },
                                                               scope);
    // The handlers' events: nothing here listens to them yet, but sagas that report through them need one.
    p.container->registerFactory<Shared::EventBus>([] { return std::make_shared<Shared::CombineEventBus>(); }, scope);

    auto mediaConfig = std::make_shared<MediaIO::MediaIOModule::AppConfig>(Shared::DataLocations(), defaults);
    mediaConfig->setThumbnailFolderUrl(root / "Thumbnails");
    mediaConfig->setPreviewFolderUrl(root / "Previews");
    p.media = std::make_shared<MediaIO::MediaIOModule>(p.container, scope, std::vector<std::shared_ptr<Shared::Module>>{},
                                                       mediaConfig);
    p.media->registerDependencies();

    CatalogKit::registerFolderCatalogReaders();
    p.ingestion = std::make_shared<SourceIngestion::SourceIngestionModule>(p.container, scope);
    p.ingestion->registerDependencies();
    auto ingestionConfig = std::make_shared<SourceIngestion::SourceIngestionAppConfig>(defaults, root);
    p.container->registerFactory<SourceIngestion::SourceIngestionModuleConfig>([ingestionConfig] { return ingestionConfig; },
                                                                                scope);
    // A configured integrity folder wins; otherwise it lies under the data root like the
    // thumbnails and previews.
    auto integrity = ingestionConfig->integrityFoldersUrl().value_or(root / "Integrity");
    p.container->registerFactory<SourceIngestion::CatalogReaderFactoryConfig>([integrity] {
        auto config = std::make_shared<SourceIngestion::CatalogReaderFactoryConfig>();
        config->integrityFoldersUrl = integrity;
        return config;
    });

    // Must come after the last module is constructed, or the level saved above would be
    // overwritten again.
    Shared::SharedModule::logger()->setLevel(logLevel);

    auto factory = p.container->resolve<Shared::CommandHandlerFactory>();
    p.scheduler = p.container->resolve<Shared::CommandScheduler>();
    Shared::CommandHandlerRegistry registry(factory, p.scheduler);
    SourceIngestion::registerIngestionSpineQueueHandlers(registry);
    SourceIngestion::registerIngestionQueueHandlers(registry);
    SourceIngestion::registerPartialProcessingQueueHandlers(registry);
    SourceIngestion::registerCatalogSyncQueueHandlers(registry);
    registry.registerHandler<SourceIngestion::ComputeSourceMissingThumbnailsSaga>();
    // Read now because the registry is moved into the worker by the next statement.
    p.names = registry.commandNames();
    p.worker = std::make_unique<Shared::Worker>("quillo", "ingestion", TaskPool::TaskPriority::utility, p.queue,
                                                std::move(registry), nullptr, 1, MessageQueue::PopPriority());
    // A limit of zero or less becomes 1, so that the pool can still run something.
    p.worker->taskPool()->setMaxTaskRunning(std::max(1, runningLimit));
}

IngestionHost::~IngestionHost() { stop(); }

// Call this before start(): once the pool runs, a locked message may simply be one in progress,
// and it would be cancelled or have its source removed. The three kinds of work are repaired
// differently: a catalog command is kept and its session cleared, a pass is cancelled alone, and a
// sync is cancelled together with its session.
bool IngestionHost::recoverInterruptedIngestions() {
    auto& queue = *parts_->queue;
    bool repaired = false;
    for (const auto& message : queue.messages(MessageQueue::NameSet{kCatalogCommand},
                                              {MessageStatus::locked, MessageStatus::ready})) {
        // Without a session the messages it queued cannot be told apart, so such a command is left
        // as it is.
        if (!message.sessionUuid)
            continue;
        // Done, failed and cancelled messages are not fetched, so their outcomes stay. With the
        // catalog command locked, one master done, one ready and one pending, the last two are
        // cancelled and the command keeps its status.
        std::vector<std::string> others;
        for (const auto& m : queue.messages(std::nullopt,
                                            {MessageStatus::locked, MessageStatus::ready, MessageStatus::pending},
                                            *message.sessionUuid))
            if (m.uuid != message.uuid)
                others.push_back(m.uuid);
        queue.updateStatus(others, MessageStatus::cancelled);
        repaired = true;
        removeLeftoversOf(message);
    }
    // A pass over a known source does not start over: it is given up, and
    // what it queued runs to its end, which hands the source back.
    std::vector<std::string> passes;
    // Only locked passes count as cut off; a ready one has not begun and can run normally.
    for (const auto& message : queue.messages(MessageQueue::NameSet{kPassCommand}, {MessageStatus::locked}))
        passes.push_back(message.uuid);
    if (!passes.empty()) {
        queue.updateStatus(passes, MessageStatus::cancelled);
        repaired = true;
    }
    // A sync cut off is given up with everything it queued; the next sync starts afresh.
    for (const auto& message : queue.messages(MessageQueue::NameSet{kSyncCommand}, {MessageStatus::locked})) {
        // Unlike a catalog command, the sync itself is in the list, so it is cancelled even when
        // it has no session.
        std::vector<std::string> session{message.uuid};
        if (message.sessionUuid)
            for (const auto& m : queue.messages(std::nullopt,
                                                {MessageStatus::locked, MessageStatus::ready, MessageStatus::pending},
                                                *message.sessionUuid))
                if (m.uuid != message.uuid)
                    session.push_back(m.uuid);
        queue.updateStatus(session, MessageStatus::cancelled);
        repaired = true;
    }
    return repaired;
}

// Runs after the rest of the session has been cancelled, so that no queued message remains to work
// on the sources removed here.
void IngestionHost::removeLeftoversOf(const MessageQueue::Message& message) {
    SourceIngestion::ProcessCatalogCommand command;
    try {
        command = parts_->scheduler->messageDecoder().decode<SourceIngestion::ProcessCatalogCommand>(message);
    } catch (const std::exception&) {
        return; // it fails again when it runs, and says why
    }
    // Both sides go through sourceLocation(), so a trailing slash or a file URL on one side does
    // not hide a match.
    const auto location = sourceLocation(command.source.url);
    auto stored = parts_->container->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::app)
                      ->dbPool()
                      .read([](CorePersistence::Database& db) { return CorePersistence::fetchAll<Persistence::Source>(db); });
    auto factory = parts_->container->resolve<Shared::CommandHandlerFactory>();
    // The loop does not end at the first match, so every stored source at that location is cleaned
    // up.
    for (const auto& source : stored) {
        if (sourceLocation(source.url) != location)
            continue;
        auto result = factory->makeHandler<SourceIngestion::CleanupSourceCommandHandler>()->execute(
            SourceIngestion::CleanupSourceCommand(source.internalUuid(), source.isCloudSource()));
        // A failed cleanup is only logged: the other matches are still tried and the caller still
        // counts the session as repaired.
        if (!result.isSuccess())
            Shared::SharedModule::logger()->warning("Could not remove what the interrupted ingestion of {} stored: {}",
                                                    source.url, result.failureEvent()->error);
    }
}

void IngestionHost::start() {
    if (parts_->running)
        return;
    parts_->worker->run();
    parts_->running = true;
}

// Shuts down in two stages: up to 30 seconds for handlers to finish by themselves, then
// cancellation with a second wait. It blocks the caller throughout, and the data folder has to
// stay open until it returns.
void IngestionHost::stop() {
    if (!parts_->running)
        return;
    // Cleared first, so that a later call returns at once instead of draining the pool again.
    parts_->running = false;
    auto& pool = *parts_->worker->taskPool();
    pool.stop();
    // The pool takes nothing new, but its running handlers go on and store
    // their outcomes; the databases must stay open until they have.
    auto drained = [&](std::chrono::seconds within) {
        const auto giveUp = std::chrono::steady_clock::now() + within;
        // Lost tasks are waited for as well as running ones. The counts are tested before the
        // deadline, so an idle pool returns true without sleeping.
        while (pool.runningTaskCount() > 0 || pool.lostTaskCount() > 0) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    if (drained(std::chrono::seconds(30)))
        return;
    // A long handler is asked to stop; its message runs again next time.
    pool.stopAndCancelAll();
    // The wait exceeds the pool's own cancellation timeout by ten seconds, leaving room for that
    // timeout to take effect first. The result is ignored because requeueing follows either way.
    drained(std::chrono::seconds(TaskPool::TaskPool::kDefaultCancellationTimeout.count() + 10));
    // Comes after the wait, so that handlers which were asked to stop have had their time to end
    // before their messages go back.
    pool.requeueCancelledMessages();
}

Platform::Container& IngestionHost::container() { return *parts_->container; }

MessageQueue::MessageQueue& IngestionHost::queue() { return *parts_->queue; }
Shared::CommandScheduler& IngestionHost::scheduler() { return *parts_->scheduler; }
const std::set<std::string>& IngestionHost::commandNames() const { return parts_->names; }

// Makes two separate counts, so while the pool runs they may describe slightly different moments.
SessionProgress IngestionHost::progress(const std::string& sessionUuid) {
    SessionProgress progress;
    for (const auto& [status, count] : parts_->queue->countByStatus(parts_->names, sessionUuid)) {
        if (status == MessageStatus::pending || status == MessageStatus::ready || status == MessageStatus::locked)
            progress.active += count;
    }
    // Masters still waiting or running appear in the total alone. With 5 done, 1 failed, 1
    // cancelled and 2 ready, the result is total 9, done 5 and failed 2.
    for (const auto& [status, count] : parts_->queue->countByStatus({kMasterCommand}, sessionUuid)) {
        progress.mastersTotal += count;
        if (status == MessageStatus::done)
            progress.mastersDone += count;
        else if (status == MessageStatus::failed || status == MessageStatus::cancelled)
            progress.mastersFailed += count;
    }
    return progress;
}

// A session with no active messages counts as finished, so its first command must be in the queue
// before this is called. False means interrupted or timed out; the pool is not stopped in either
// case.
bool IngestionHost::waitForEndOfSession(const std::string& sessionUuid, const std::function<bool()>& interrupted,
                                        const std::function<void(const SessionProgress&)>& report,
                                        std::chrono::milliseconds interval, std::chrono::hours timeout) {
    // The steady clock keeps the time-out and the report times unaffected by changes to the system
    // time.
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    // Checked often, reported at the interval: an interruption is seen at once.
    const auto step = std::min(interval, std::chrono::milliseconds(50));
    // Due immediately, so the first pass reports and can already return true.
    auto nextReport = std::chrono::steady_clock::now();
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= nextReport) {
            // The queue is counted only when a report is due, so the end may be noticed up to
            // about one interval late. The report comes before the test, so the caller also sees
            // the final state.
            auto state = progress(sessionUuid);
            if (report)
                report(state);
            if (state.active == 0)
                return true;
            nextReport = now + interval;
        }
        // Tested on each step of at most 50 milliseconds. An empty `interrupted` is allowed and
        // means that only the time-out can cut the wait short.
        if ((interrupted && interrupted()) || now > giveUp)
            return false;
        std::this_thread::sleep_for(step);
    }
}

} // namespace App
