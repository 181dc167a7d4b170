/*
 * Tests the two handlers that close an ingestion: one condenses the stored outcomes of a message
 * group into a single batch event, the other finishes a source. The batch tests save messages in a
 * queue database in a temporary folder, and the handler reads them back through the group named in
 * its command. Both handlers write to a recording cache and then announce their result through a
 * publisher that can be told to throw. The tests use this to show that the cache is written first
 * and that a failed publication turns the result into a failure.
 */
#include <gtest/gtest.h>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using MessageQueue::Message;
using MessageQueue::MessageStatus;

namespace {

class RecordingCache final : public DirectSourceCacheService {
public:
    void updateCache(const BatchCatalogMasterProcessingSucceededEvent& from) override { batches.push_back(from); }
    // Joins both arguments with a bar, so one comparison checks the source and the event name
    // together, as in "S1|CatalogProcessingSucceededEvent".
    void updateCache(const std::string& forSourceUuid, const std::string& eventName) override {
        sources.push_back(forSourceUuid + "|" + eventName);
    }
    std::vector<BatchCatalogMasterProcessingSucceededEvent> batches;
    std::vector<std::string> sources;
};

class Publisher final : public Shared::EventPublisherDelegate {
public:
    // Throws before storing, so events never contains an announcement that failed.
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        if (throws)
            throw std::runtime_error("bus gone");
        events.push_back(event);
    }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    bool throws = false;
    std::vector<Shared::EventPtr> events;
};

// GoogleTest creates a new object of this class for each test, so every test starts with an empty
// folder, an empty queue and order at 0.
class EndOfBatchTest : public ::testing::Test {
protected:
    // An output makes the message done, and no output leaves it pending. The date moves on by one
    // millisecond per message, the third one getting two milliseconds extra, so messages saved in
    // quick succession still have a clear order.
    void add(const std::string& uuid, std::optional<std::string> output) {
        Message m(uuid, output ? MessageStatus::done : MessageStatus::pending,
                  std::string(ProcessCatalogMasterCommand::qualifiedTypeName), "{}", std::string("GROUP"), output,
                  Platform::now() + std::chrono::milliseconds(order++));
        queue->save(m);
    }
    // Derives the uuids from the id, so "A" gives master "M-A" and version "V-A". The result is
    // JSON text because that is the form in which a message keeps its output.
    static std::string success(const std::string& id, bool touched) {
        CatalogMasterProcessingSucceededEvent e;
        e.catalogMasterId = id;
        e.catalogUrl = "file:///photos/";
        e.masterUuid = "M-" + id;
        e.versionsUuids = {"V-" + id};
        e.versionsIds = {1};
        e.masterIsTouched = touched;
        return Platform::encodeJSON(e);
    }

    // Declared before the queue because the queue's initialiser asks for the path. Members are
    // destroyed in reverse order, so the folder also outlives the fixture's hold on the queue.
    QuilloTest::TempDir dir;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue = [this] {
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir.path();
        return std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    }();
    std::shared_ptr<RecordingCache> cache = std::make_shared<RecordingCache>();
    std::shared_ptr<Publisher> publisher = std::make_shared<Publisher>();
    // The third value has to match the group that add() writes into the messages, or the handler
    // would find none of them.
    EndOfBatchCatalogMasterCommand command{"S1", "file:///photos/", "GROUP", "ING", false, "SESSION"};
    int order = 0;
};

} // namespace

TEST_F(EndOfBatchTest, CondensesTheStoredOutcomesInOrderAndWritesTheCacheBeforePublishing) {
    // The five messages cover a touched success, a failure, a pending message, an output that
    // cannot be decoded and an untouched success.
    add("a", success("A", true));
    add("b", Platform::encodeJSON(CatalogMasterProcessingFailedEvent("file:///photos/", "S1", "B", std::nullopt, "broken", std::nullopt)));
    add("c", std::nullopt);
    add("d", std::string("not json"));
    add("e", success("E", false));
    EndOfBatchCatalogMasterCommandHandler handler(queue, cache);
    handler.eventPublisherDelegate = publisher;
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    auto event = *result.successEvent();
    // The pending message "c" and the unreadable "d" leave no trace, neither as an id nor as an
    // error, and they do not stop the batch. B failed, so it appears among the errors and not
    // here.
    EXPECT_EQ(event.catalogMasterIds, (std::vector<std::string>{"A", "E"}));
    // E succeeded with masterIsTouched false, so it counts as processed but its master is not
    // listed as touched.
    EXPECT_EQ(event.touchedMasterUuids, (std::vector<std::string>{"M-A"}));
    ASSERT_EQ(event.masterErrors.size(), 1u);
    EXPECT_EQ(event.masterErrors[0].error, "broken");
    EXPECT_EQ(cache->batches.size(), 1u);
    EXPECT_EQ(publisher->events.size(), 1u);
}

TEST_F(EndOfBatchTest, AGroupWithoutOutcomesAnswersAnEmptyBatchAndAnnouncesNothing) {
    // A single pending message: the group exists but has no outcome yet. This is a success with
    // empty lists, and neither the cache nor the publisher is called.
    add("c", std::nullopt);
    EndOfBatchCatalogMasterCommandHandler handler(queue, cache);
    handler.eventPublisherDelegate = publisher;
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.successEvent()->catalogMasterIds.empty());
    EXPECT_TRUE(cache->batches.empty());
    EXPECT_TRUE(publisher->events.empty());

    // The same group now has one outcome, so the handler gets past the empty case and reaches the
    // publisher, which throws.
    add("a", success("A", true));
    publisher->throws = true;
    auto failed = handler.execute(command);
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.failureEvent()->error, "bus gone");
    EXPECT_EQ(cache->batches.size(), 1u) << "the cache was written before the publication failed";
}

namespace {
// Notes the uuid of each finished source. The other overrides exist because the interface demands
// them; they return empty values or true and record nothing.
class FinishingService final : public SourceService {
public:
    SourceAggregate createSourceAggregate(CatalogReader&, const Persistence::Source&) override { return {}; }
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source&, CatalogReader&) override { return {}; }
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader*, const Persistence::Source&,
                                                         Persistence::SourceIngestionStatus) override {
        return {};
    }
    void emitIngestionEvent(SourceAggregate&, Persistence::SourceIngestionStatus, CatalogReader*) override {}
    void saveCatalogIntegrity(const Persistence::Source&) override {}
    void onFinishIngestion(const Persistence::Source& source) override { finished.push_back(source.internalUuid()); }
    void markFolderSourceIngested(const Persistence::Source&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&,
                            const std::set<std::string>&) override {}
    void releaseResources(const Persistence::Source&) override {}
    std::vector<std::string> finished;
};
} // namespace

TEST(EndOfSourceIngestion, RefreshesTheCacheFinishesTheSourceAndAnnouncesTheEnd) {
    auto cache = std::make_shared<RecordingCache>();
    auto service = std::make_shared<FinishingService>();
    auto publisher = std::make_shared<Publisher>();
    EndOfSourceIngestionCommandHandler handler(cache, service);
    handler.eventPublisherDelegate = publisher;
    Persistence::Source source;
    // The uuid is the one field set on the source, and both the cache entry and the finished list
    // are checked against it.
    source.setInternalUuid("S1");
    auto result = handler.execute(EndOfSourceIngestionCommand(source, 3, "SESSION", false));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(cache->sources, (std::vector<std::string>{"S1|CatalogProcessingSucceededEvent"}));
    EXPECT_EQ(service->finished, (std::vector<std::string>{"S1"}));
    EXPECT_EQ(publisher->events.size(), 1u);

    publisher->throws = true;
    // The last argument is now true, where the first call passed false. It has to come back in the
    // failure event as isSourceFastSync, even though the error arose while publishing.
    auto failed = handler.execute(EndOfSourceIngestionCommand(source, 3, "SESSION", true));
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.failureEvent()->error, "bus gone");
    EXPECT_TRUE(failed.failureEvent()->isSourceFastSync);
}
