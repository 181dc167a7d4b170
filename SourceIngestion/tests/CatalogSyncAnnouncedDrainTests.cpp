/*
 * Covers the drain of pending external writes from its single parts to the queue. The gate hands
 * out the uuid of one drain message, the handler lets the announcer drain and opens the gate, and
 * a check queued behind that message can then run. Counting and recording fakes show how often
 * this happens and what is published. The last test resolves the reconciler and the sidecar
 * refresher from a container holding the services they need.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CorePersistence/RecordLayer.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Shared/DDD/CombineEventBus.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainHandler.h"
#include "SourceIngestion/CatalogSync/Application/StaleSideCarRefresher.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using MessageQueue::MessageStatus;

namespace {

// The counter is atomic because the worker may drain on another thread than the one on which the
// test reads it.
class CountingAnnouncer final : public ExternalWriteAnnouncer {
public:
    void drainPendingWrites() override { ++drains; }
    std::atomic<int> drains{0};
};

// Keeps the command uuids of drained events and ignores other events. When failing is set it
// throws before recording, so a failed publication leaves no entry.
class Recorder final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        if (failing)
            throw std::runtime_error("bus closed");
        if (auto drained = dynamic_cast<const ExternalWritesDrainedEvent*>(event.get()))
            uuids.push_back(drained->commandUuid);
    }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork,
                                          Platform::CancellationToken) override {
        throw std::runtime_error("no waits here");
    }
    std::vector<std::string> uuids;
    bool failing = false;
};

} // namespace

// Runs the handler three times: without a publisher, with a failing one and with a working one.
// The drain itself must take place and succeed each time, whatever becomes of the event.
TEST(ExternalWriteDrain, TheHandlerDrainsOpensTheGateAndAlwaysSucceeds) {
    auto announcer = std::make_shared<CountingAnnouncer>();
    auto gate = std::make_shared<ExternalWriteDrainGate>(announcer);
    bool scheduled = false;
    // The gate calls the function to schedule the drain and returns the uuid it scheduled under.
    // This is the only call in the test that may schedule.
    const auto uuid = gate->drainMessageUuid([&](const std::string&) { scheduled = true; });
    ASSERT_TRUE(uuid && scheduled);

    DrainExternalWritesCommandHandler handler(announcer, gate);
    // Without a publisher.
    auto result = handler.execute(DrainExternalWritesCommand(*uuid));
    ASSERT_TRUE(result.successEvent());
    EXPECT_EQ(result.successEvent()->commandUuid, *uuid);
    EXPECT_EQ(announcer->drains.load(), 1);
    EXPECT_TRUE(gate->isDrained());
    // An open gate returns no uuid, so there is nothing left to wait for, and it must not call the
    // function again.
    EXPECT_FALSE(gate->drainMessageUuid([](const std::string&) { FAIL() << "scheduled again"; }));

    // A failing publication still succeeds; running twice keeps the gate open.
    auto recorder = std::make_shared<Recorder>();
    recorder->failing = true;
    handler.eventPublisherDelegate = recorder;
    // This uuid is not the one the gate gave out, yet the handler drains and succeeds all the
    // same.
    EXPECT_TRUE(handler.execute(DrainExternalWritesCommand(std::string("AGAIN"))).successEvent());
    EXPECT_TRUE(gate->isDrained());
    recorder->failing = false;
    handler.execute(DrainExternalWritesCommand(std::string("THIRD")));
    // Only the third run is recorded: the first had no publisher and the second threw. The
    // announcer still counts all three.
    EXPECT_EQ(recorder->uuids, std::vector<std::string>{"THIRD"});
    EXPECT_EQ(announcer->drains.load(), 3);
}

// With no announcer registered beforehand, registerCatalogSync supplies the one that does nothing.
// The gate then reports that no writes are announced, but a drain command still succeeds if one is
// run.
TEST(ExternalWriteDrain, TheNoOpAnnouncerIsRegisteredAndDrainsAtOnce) {
    auto container = Platform::Container::create();
    // The fresh UUID in the name gives this test a scope that no other test shares.
    auto scope = Platform::ObjectScope::custom("Drain-" + Platform::UUID().uuidString());
    registerCatalogSync(*container, scope);
    auto announcer = container->resolve<ExternalWriteAnnouncer>();
    EXPECT_TRUE(dynamic_cast<NoExternalWriteAnnouncer*>(announcer.get()));
    announcer->drainPendingWrites();
    announcer->drainPendingWrites();
    EXPECT_FALSE(container->resolve<ExternalWriteDrainGate>()->announcesWrites());
    auto handler = container->resolve<DrainExternalWritesCommandHandler>();
    EXPECT_TRUE(handler->execute(DrainExternalWritesCommand()).successEvent());
}

// The start-up road: the gate schedules the drain, a check waits for it, a
// worker runs both and the gate ends drained.
TEST(ExternalWriteDrain, TheQueuedDrainRunsAndReleasesTheWaitingCheck) {
    // Declared before the queue so that it is destroyed after it; the message database lives in
    // this folder.
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto scheduler =
        std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());

    auto announcer = std::make_shared<CountingAnnouncer>();
    auto container = Platform::Container::create();
    // The test's announcer takes the place of the one that does nothing, which is why the gate
    // announces writes below.
    container->registerFactory<ExternalWriteAnnouncer>([announcer] { return announcer; });
    registerCatalogSync(*container, Platform::ObjectScope::custom("DrainRoad-" + Platform::UUID().uuidString()));
    // The waiting check is an end-of-ingestion command. Its handler gets null dependencies, as
    // this test only needs the message to reach done.
    container->registerFactory<EndOfSourceIngestionCommandHandler>(
        [] { return std::make_shared<EndOfSourceIngestionCommandHandler>(nullptr, nullptr); });
    auto gate = container->resolve<ExternalWriteDrainGate>();
    ASSERT_TRUE(gate->announcesWrites());

    // Handlers are resolved through the container, so their factories have to be registered before
    // the worker starts.
    Shared::CommandHandlerRegistry registry(std::make_shared<Shared::ResolverCommandHandlerFactory>(container),
                                            scheduler);
    registerCatalogSyncQueueHandlers(registry);
    registerIngestionQueueHandlers(registry);

    // The command is scheduled under the uuid that the gate passes in. This makes it the id of the
    // queued message, which the check can then name as the one to wait for.
    auto drainUuid = gate->drainMessageUuid(
        [&](const std::string& uuid) { scheduler->schedule(DrainExternalWritesCommand(uuid)); });
    ASSERT_TRUE(drainUuid);
    // Until the drain has run, a further caller gets the same uuid and schedules nothing, so
    // several checks can wait for one drain.
    EXPECT_EQ(gate->drainMessageUuid([](const std::string&) { FAIL() << "scheduled twice"; }), drainUuid);
    Persistence::Source source;
    source.setInternalUuid("S1");
    // "CHECK-1" becomes the message's own id, and the last argument names the drain message that
    // has to finish first.
    scheduler->schedule(EndOfSourceIngestionCommand(source, 0, "CHECK", false, std::string("CHECK-1")), "CHECK",
                        *drainUuid);
    EXPECT_EQ(queue->message("CHECK-1")->status, MessageStatus::pending);

    Shared::Worker worker("host", "sync", TaskPool::TaskPriority::utility, queue, registry, nullptr, 1,
                          MessageQueue::PopPriority());
    worker.run();
    // A message that is not found counts as pending, so the polling goes on instead of reading
    // through a null result.
    auto statusOf = [&](const std::string& uuid) {
        auto m = queue->message(uuid);
        return m ? m->status : MessageStatus::pending;
    };
    // The worker runs beside the test, so the result is polled. The 60 seconds are an upper limit;
    // the wait ends as soon as the check is done.
    bool checked =
        QuilloTest::eventually([&] { return statusOf("CHECK-1") == MessageStatus::done; }, std::chrono::seconds(60));
    // Stopped before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // the worker running. The status printed with it tells whether the drain itself got stuck.
    worker.stop();
    ASSERT_TRUE(checked) << MessageQueue::toString(statusOf(*drainUuid));
    EXPECT_EQ(statusOf(*drainUuid), MessageStatus::done);
    // One drain served both the gate and the waiting check.
    EXPECT_EQ(announcer->drains.load(), 1);
    EXPECT_TRUE(gate->isDrained());
    EXPECT_FALSE(gate->drainMessageUuid([](const std::string&) { FAIL() << "scheduled after the drain"; }));
}

// Resolves both services from the container and calls each once, which shows that the
// registrations in it are enough to build and use them.
TEST(AnnouncedWriteRegistration, TheReconcilerAndTheRefresherResolveFromTheModulesServices) {
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto scheduler =
        std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
    // Declared before the container because the factories below capture it by reference and must
    // not outlive it.
    SourceIngestionTests::MigratedAppDatabase app;

    auto container = Platform::Container::create();
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&] { return app.connection; });
    container->registerFactory<Persistence::AnnouncedWriteRepository>(
        [&] { return std::make_shared<Persistence::GRDBAnnouncedWriteRepository>(app.connection); });
    container->registerFactory<ExistingSourceRepository>(
        [&] { return std::make_shared<ExistingSourceRepository>(app.connection); });
    container->registerFactory<Shared::CommandScheduler>([scheduler] { return scheduler; });
    container->registerFactory<Shared::EventBus>([] { return std::make_shared<Shared::CombineEventBus>(); });
    registerCatalogSync(*container, Platform::ObjectScope::custom("Announced-" + Platform::UUID().uuidString()));

    auto reconciler = container->resolve<AnnouncedWriteReconciler>();
    Persistence::Source source;
    source.setInternalUuid("S1");
    // Nothing was announced in this database, so a changed path gets no explanation.
    EXPECT_FALSE(reconciler->explainRealtimeChanges(source, {"/p/notes.txt"}, {}, false));
    auto refresher = container->resolve<StaleSideCarRefresher>();
    EXPECT_TRUE(refresher->refreshStaleSideCars(source, {"R1"}, 1)); // not a folder source
}
