#include "QueueTestSupport.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace MessageQueue;
using namespace MessageQueueTest;

namespace {
struct QueueFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<GRDBMessageQueue> queue =
        std::make_unique<GRDBMessageQueue>(openTestDatabase(dir.path()), clock);

    Message child(const std::string& uuid, const std::string& parent, int secondsAgo = 0) {
        auto m = makeMessage(uuid, MessageStatus::pending, "Test.Command", secondsAgo);
        m.parentUuid = parent;
        return m;
    }
    MessageStatus status(const std::string& uuid) { return queue->message(uuid).value().status; }
    std::int64_t rowid(const std::string& uuid) {
        return queue->connection().dbPool->read([&](Connection& db) {
            Statement s(db.handle(), "SELECT rowid FROM message WHERE uuid = ?");
            s.bind(1, uuid);
            return s.step() ? s.int64(0) : -1;
        });
    }
};
} // namespace

TEST_F(QueueFixture, SaveOverwritesWaitingRowKeepingRowid) {
    queue->save(makeMessage("A", MessageStatus::pending));
    auto before = rowid("A");
    auto m = makeMessage("A", MessageStatus::ready);
    m.sessionUuid = "S";
    queue->save(m);
    EXPECT_EQ(rowid("A"), before);
    EXPECT_EQ(queue->message("A"), m);
}

TEST_F(QueueFixture, RescheduleNeverOverwritesLockedOrFinishedRows) {
    for (auto st :
         {MessageStatus::locked, MessageStatus::done, MessageStatus::failed, MessageStatus::cancelled}) {
        auto uuid = "X" + toString(st);
        auto original = makeMessage(uuid, st);
        original.output = "kept";
        queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, original, false); });
        queue->save(makeMessage(uuid, MessageStatus::ready));
        queue->save(std::vector<Message>{makeMessage(uuid, MessageStatus::pending)});
        EXPECT_EQ(queue->message(uuid), original) << toString(st);
    }
}

TEST_F(QueueFixture, SaveManyIsAllOrNothing) {
    queue->connection().dbPool->write([](Connection& db) {
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON message WHEN NEW.uuid = 'BAD' BEGIN SELECT "
                   "RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(queue->save(std::vector<Message>{makeMessage("OK", MessageStatus::ready),
                                                  makeMessage("BAD", MessageStatus::ready)}),
                 DatabaseError);
    EXPECT_FALSE(queue->message("OK"));
    queue->save(std::vector<Message>{});
}

TEST_F(QueueFixture, ListingsOrderAndFilters) {
    queue->save(makeMessage("A", MessageStatus::ready, "T.A", 10));
    queue->save(makeMessage("B", MessageStatus::ready, "T.A", 20));
    auto c = makeMessage("C", MessageStatus::ready, "T.B", 30);
    c.runner = "r1";
    queue->save(c);
    std::vector<std::string> order;
    for (auto& m : queue->messages(MessageStatus::ready))
        order.push_back(m.uuid);
    EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(queue->messages(MessageStatus::ready, std::nullopt).size(), 3u);
    EXPECT_EQ(queue->messages(MessageStatus::ready, std::string("r1")).size(), 1u);
    EXPECT_EQ(queue->nextReadyMessage()->uuid, "C");
    EXPECT_EQ(status("C"), MessageStatus::ready);
    EXPECT_TRUE(queue->messages(NameSet{}, StatusSet{MessageStatus::ready}).empty());
    EXPECT_EQ(
        queue->messages(std::optional<NameSet>(NameSet{}), StatusSet{MessageStatus::ready}, std::nullopt)
            .size(),
        3u);
    EXPECT_TRUE(queue->messages(std::optional<NameSet>(), StatusSet{}, std::nullopt).empty());
    EXPECT_EQ(queue->messagesName(std::string("T.A"), {MessageStatus::ready}, std::nullopt).front().uuid,
              "B");
}

TEST_F(QueueFixture, PopLocksAndReturnsLockedRows) {
    queue->save(makeMessage("A", MessageStatus::ready, "T.A", 10));
    auto popped = queue->pop(5, std::string("runner"));
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].status, MessageStatus::locked);
    EXPECT_EQ(popped[0].runner, "runner");
    auto stored = queue->message("A");
    EXPECT_EQ(stored->status, MessageStatus::locked);
    EXPECT_EQ(stored->lockDate, popped[0].lockDate);
    EXPECT_TRUE(queue->pop(5, std::nullopt).empty());
    EXPECT_TRUE(queue->pop(0, std::nullopt).empty());
    queue->save(makeMessage("B", MessageStatus::ready));
    auto single = queue->pop(std::nullopt);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->status, MessageStatus::locked);
    EXPECT_FALSE(queue->message("B")->runner);
}

TEST_F(QueueFixture, PriorityPopOrdersByTierThenAge) {
    struct Case {
        std::vector<std::set<std::string>> tiers;
        NameSet names;
        std::vector<std::string> expected;
    };
    // x1 oldest, then y1, z1, x2 newest.
    std::vector<Case> cases{
        {{{"y"}, {"x"}}, {"x", "y", "z"}, {"y1", "x1", "x2", "z1"}},
        {{{}, {"x"}}, {"x", "z"}, {"x1", "x2", "z1"}},
        {{{}, {}}, {"x", "y", "z"}, {"x1", "y1", "z1", "x2"}},
        {{{"z"}, {}, {"z", "y"}}, {"y", "z"}, {"z1", "y1"}},
        {{{"y"}}, {"x"}, {"x1", "x2"}},
    };
    for (auto& c : cases) {
        queue->connection().dbPool->write([](Connection& db) { db.execute("DELETE FROM message"); });
        queue->save(makeMessage("x1", MessageStatus::ready, "x", 40));
        queue->save(makeMessage("y1", MessageStatus::ready, "y", 30));
        queue->save(makeMessage("z1", MessageStatus::ready, "z", 20));
        queue->save(makeMessage("x2", MessageStatus::ready, "x", 10));
        std::vector<std::string> got;
        for (auto& m : queue->pop(10, c.names, PopPriority(c.tiers), std::nullopt))
            got.push_back(m.uuid);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(QueueFixture, ConcurrentPopsNeverShareAMessage) {
    for (int i = 0; i < 7; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    std::vector<Message> a, b;
    std::thread t1([&] { a = queue->pop(5, std::string("r1")); });
    std::thread t2([&] { b = queue->pop(5, std::string("r2")); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.size() + b.size(), 7u);
    std::set<std::string> all;
    for (auto& m : a)
        all.insert(m.uuid);
    for (auto& m : b)
        all.insert(m.uuid);
    EXPECT_EQ(all.size(), 7u);
}

TEST_F(QueueFixture, FinishStoresOutcomeAndReleasesChildren) {
    auto parent = makeMessage("P", MessageStatus::locked);
    parent.output = "old";
    queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, parent, false); });
    queue->save(child("C1", "P"));
    queue->save(child("C2", "P"));
    auto stored = queue->finish(parent, MessageStatus::failed, std::nullopt, std::string("r"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->output);
    EXPECT_EQ(stored->runner, "r");
    EXPECT_FALSE(stored->doneDate);
    EXPECT_EQ(status("C1"), MessageStatus::ready);
    EXPECT_EQ(status("C2"), MessageStatus::ready);
    EXPECT_FALSE(queue->finish(makeMessage("nope", MessageStatus::locked), MessageStatus::done, std::nullopt,
                               std::nullopt));
}

TEST_F(QueueFixture, FinishDoneKeepsOutputAndRunnerAndSetsDoneDate) {
    auto m = makeMessage("P", MessageStatus::locked);
    m.output = "kept";
    m.runner = "first";
    queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, m, false); });
    auto stored = queue->finish(m, MessageStatus::done, std::nullopt, std::string("other"));
    EXPECT_EQ(stored->output, "kept");
    EXPECT_EQ(stored->runner, "first");
    EXPECT_TRUE(stored->doneDate);
}

TEST_F(QueueFixture, CancelAndStopCascadeThroughPendingDescendants) {
    for (auto target : {MessageStatus::cancelled, MessageStatus::stop}) {
        queue->connection().dbPool->write([](Connection& db) { db.execute("DELETE FROM message"); });
        queue->save(makeMessage("P", MessageStatus::locked));
        queue->save(child("C", "P"));
        queue->save(child("G", "C"));
        auto lockedChild = child("L", "P");
        lockedChild.status = MessageStatus::locked;
        queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, lockedChild, false); });
        queue->save(child("LC", "L"));
        queue->finish(*queue->message("P"), target, std::nullopt, std::nullopt);
        EXPECT_EQ(status("C"), target);
        EXPECT_EQ(status("G"), target);
        EXPECT_EQ(status("L"), MessageStatus::locked);
        EXPECT_EQ(status("LC"), MessageStatus::pending);
    }
}

TEST_F(QueueFixture, NonFinalStatusesReleaseNothing) {
    queue->save(makeMessage("P", MessageStatus::locked));
    queue->save(child("C", "P"));
    queue->finish(*queue->message("P"), MessageStatus::ready, std::nullopt, std::nullopt);
    EXPECT_EQ(status("P"), MessageStatus::ready);
    EXPECT_EQ(status("C"), MessageStatus::pending);
    queue->markDone("P", std::nullopt);
    EXPECT_EQ(status("C"), MessageStatus::pending);
}

TEST_F(QueueFixture, GroupReleasesOnlyWhenNoMemberIsActive) {
    auto a = makeMessage("A", MessageStatus::locked);
    a.groupUuid = "G";
    auto b = makeMessage("B", MessageStatus::locked);
    b.groupUuid = "G";
    queue->connection().dbPool->write([&](Connection& db) {
        QueueSQL::saveRow(db, a, false);
        QueueSQL::saveRow(db, b, false);
    });
    queue->save(child("X", "G"));
    EXPECT_EQ(queue->countActiveGroupUuid("G"), 2);
    queue->finish(a, MessageStatus::done, std::nullopt, std::nullopt);
    EXPECT_EQ(status("X"), MessageStatus::pending);
    queue->finish(b, MessageStatus::failed, std::nullopt, std::nullopt);
    EXPECT_EQ(status("X"), MessageStatus::ready);
}

TEST_F(QueueFixture, ParentFailingWhileChildrenAreScheduled) {
    // Children stored while the parent runs wait; its failure frees the ones stored before it.
    queue->save(makeMessage("P", MessageStatus::ready));
    auto popped = queue->pop(1, std::string("r"));
    queue->save(child("C1", "P"));
    std::thread scheduler([&] { queue->save(std::vector<Message>{child("C2", "P"), child("C3", "P")}); });
    queue->finish(popped[0], MessageStatus::failed, std::string("{}"), std::string("r"));
    scheduler.join();
    // A child stored after the parent finished stays pending until the sweep.
    queue->sweepPendingMessages();
    for (auto id : {"C1", "C2", "C3"})
        EXPECT_EQ(status(id), MessageStatus::ready) << id;
}

TEST_F(QueueFixture, SweepReleasesSettledAndOrphanedPendings) {
    queue->save(makeMessage("DONE", MessageStatus::done));
    queue->save(makeMessage("CANC", MessageStatus::cancelled));
    queue->save(child("afterDone", "DONE"));
    queue->save(child("afterCancelled", "CANC"));
    queue->save(child("orphan", "GONE"));
    queue->save(makeMessage("noParent", MessageStatus::pending));
    queue->sweepPendingMessages();
    EXPECT_EQ(status("afterDone"), MessageStatus::ready);
    EXPECT_EQ(status("afterCancelled"), MessageStatus::pending);
    EXPECT_EQ(status("orphan"), MessageStatus::ready);
    EXPECT_EQ(status("noParent"), MessageStatus::pending);
}

TEST_F(QueueFixture, UpdateMessageAndBulkUpdates) {
    queue->save(makeMessage("A", MessageStatus::ready));
    queue->pop(1, std::string("r"));
    auto lockDate = queue->message("A")->lockDate;
    auto back = queue->updateMessage("A", MessageStatus::ready);
    EXPECT_EQ(back->status, MessageStatus::ready);
    EXPECT_FALSE(back->runner);
    EXPECT_EQ(back->lockDate, lockDate);
    EXPECT_FALSE(queue->updateMessage("none", MessageStatus::ready));

    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i)
        ids.push_back("B" + std::to_string(i));
    std::vector<Message> many;
    for (auto& id : ids)
        many.push_back(makeMessage(id, MessageStatus::locked));
    queue->connection().dbPool->write([&](Connection& db) {
        for (auto& m : many)
            QueueSQL::saveRow(db, m, false);
    });
    queue->connection().dbPool->setVariableLimit(999);
    queue->markDone("B5", std::nullopt);
    queue->updateStatus(ids, MessageStatus::locked, MessageStatus::ready);
    EXPECT_EQ(status("B5"), MessageStatus::done);
    EXPECT_EQ(queue->countReadyOrLocked(), 1999 + 1);
    queue->updateStatus(ids, MessageStatus::failed);
    EXPECT_EQ(queue->messages(MessageStatus::failed).size(), 2000u);
}

TEST_F(QueueFixture, BoundedCountsOfWorkStopAtTheirBoundAndReadAnIndex) {
    const std::vector<std::pair<std::string, MessageStatus>> rows{
        {"T.A", MessageStatus::ready},   {"T.A", MessageStatus::locked}, {"T.A", MessageStatus::ready},
        {"T.A", MessageStatus::pending}, {"T.B", MessageStatus::ready},  {"T.B", MessageStatus::done},
        {"T.C", MessageStatus::failed},
    };
    queue->connection().dbPool->write([&](Connection& db) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            QueueSQL::saveRow(db, makeMessage("M" + std::to_string(i), rows[i].second, rows[i].first), false);
    });
    struct Case {
        std::optional<NameSet> names;
        std::int64_t atMost;
        std::int64_t count;
    };
    const std::vector<Case> cases{
        {std::nullopt, 100, 4},        {std::nullopt, 4, 4},     {std::nullopt, 2, 2},
        {std::nullopt, 0, 0},          {NameSet{"T.A"}, 100, 3}, {NameSet{"T.A", "T.B"}, 100, 4},
        {NameSet{"T.A", "T.B"}, 1, 1}, {NameSet{"T.C"}, 100, 0}, {NameSet{}, 100, 0},
    };
    for (const auto& c : cases) {
        auto counted = c.names ? queue->countReadyOrLockedUpTo(*c.names, c.atMost)
                               : queue->countReadyOrLockedUpTo(c.atMost);
        EXPECT_EQ(counted, c.count) << (c.names ? c.names->size() : 99) << " names, at most " << c.atMost;
    }
    // Below the bound they agree with the exact counts.
    EXPECT_EQ(queue->countReadyOrLockedUpTo(100), queue->countReadyOrLocked());
    EXPECT_EQ(queue->countReadyOrLockedUpTo(NameSet{"T.A"}, 100), queue->countReadyOrLocked(NameSet{"T.A"}));
    // Both read an index range, never the whole table.
    for (const char* sql :
         {"EXPLAIN QUERY PLAN SELECT COUNT(*) FROM (SELECT 1 FROM message WHERE status IN (1, 2) "
          "LIMIT 10)",
          "EXPLAIN QUERY PLAN SELECT COUNT(*) FROM (SELECT 1 FROM message WHERE name IN ('T.A','T.B') "
          "AND status IN (1, 2) LIMIT 10)"}) {
        std::string plan;
        queue->connection().dbPool->read([&](Connection& db) {
            Statement s(db.handle(), sql);
            while (s.step())
                plan += s.text(3) + "\n";
        });
        EXPECT_NE(plan.find("USING COVERING INDEX"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN message\n"), std::string::npos) << plan;
    }
}

TEST_F(QueueFixture, CountsAndSessions) {
    EXPECT_TRUE(queue->hasNoActiveMessages());
    EXPECT_TRUE(queue->countActiveByName().empty());
    auto add = [&](const std::string& id, MessageStatus st, const std::string& name,
                   std::optional<std::string> session, std::optional<std::string> entity = std::nullopt) {
        auto m = makeMessage(id, st, name);
        m.sessionUuid = session;
        m.entityUuid = entity;
        queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, m, false); });
    };
    add("1", MessageStatus::pending, "T.A", "S1", "E1");
    add("2", MessageStatus::ready, "T.A", "S1", "E2");
    add("3", MessageStatus::done, "T.B", "S1");
    add("4", MessageStatus::done, "T.A", "S2");
    add("5", MessageStatus::failed, "T.A", "S2");
    add("6", MessageStatus::locked, "T.B", std::nullopt);
    EXPECT_EQ(queue->countReadyOrLocked(), 2);
    EXPECT_EQ(queue->countActive(), 3);
    EXPECT_EQ(queue->countActive(NameSet{"T.A"}), 2);
    EXPECT_EQ(queue->countReadyOrLocked(NameSet{}), 0);
    EXPECT_EQ(queue->countReadyOrLockedSessionUuid("S1"), 1);
    EXPECT_FALSE(queue->hasNoActiveMessages());
    EXPECT_EQ(queue->countActiveByName(), (std::map<std::string, std::int64_t>{{"T.A", 2}, {"T.B", 1}}));
    EXPECT_EQ(queue->finishedSessions(), std::vector<std::string>{"S2"});
    EXPECT_EQ(queue->activeSessions(NameSet{"T.A"}, std::nullopt), std::vector<std::string>{"S1"});
    EXPECT_TRUE(queue->activeSessions(NameSet{}, std::nullopt).empty());
    auto withCounts = queue->activeSessionsWithCounts(NameSet{"T.A"}, StatusSet{MessageStatus::done});
    ASSERT_EQ(withCounts.size(), 2u); // two entities in S1
    EXPECT_EQ(withCounts[0].totalOfMessages, 3);
    EXPECT_EQ(withCounts[0].countMessagesWithStatus, 1);
    auto byStatus = queue->countByStatus(NameSet{"T.A", "T.B"}, "S1");
    EXPECT_EQ(
        byStatus,
        (StatusCounts{{MessageStatus::pending, 1}, {MessageStatus::ready, 1}, {MessageStatus::done, 1}}));
    auto matrix = queue->getCountBySessionsAndNames({"S1", "S2"}, NameSet{"T.B"});
    EXPECT_EQ(matrix.size(), 1u);
    EXPECT_EQ(matrix["S1"]["T.B"][MessageStatus::done], 1);
    EXPECT_TRUE(queue->getCountBySessionsAndNames({}, NameSet{"T.B"}).empty());
    EXPECT_EQ(queue->countsOfMultiMessageSessions().size(), 2u);
}

TEST_F(QueueFixture, PruningIsBoundedAndRespectsActiveSessions) {
    for (int i = 0; i < 12; ++i) {
        auto m = makeMessage("F" + std::to_string(i), MessageStatus::done, "T.A", 100);
        m.sessionUuid = "S";
        queue->connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, m, false); });
    }
    auto busy = makeMessage("BUSY", MessageStatus::locked);
    busy.sessionUuid = "ACTIVE";
    auto busyDone = makeMessage("BUSYDONE", MessageStatus::done, "T.A", 100);
    busyDone.sessionUuid = "ACTIVE";
    auto loose = makeMessage("LOOSE", MessageStatus::stop, "T.A", 100);
    queue->connection().dbPool->write([&](Connection& db) {
        QueueSQL::saveRow(db, busy, false);
        QueueSQL::saveRow(db, busyDone, false);
        QueueSQL::saveRow(db, loose, false);
    });
    EXPECT_EQ(queue->deletePrunableMessages({}, std::nullopt, 5), 0);
    EXPECT_EQ(queue->deletePrunableMessages({"S"}, std::nullopt, -1), 0);
    std::vector<std::string> sessions{"S", "ACTIVE"};
    EXPECT_EQ(queue->deletePrunableMessages(sessions, std::nullopt, 5), 5);
    EXPECT_EQ(queue->deletePrunableMessages(sessions, std::nullopt, 5), 5);
    EXPECT_EQ(queue->deletePrunableMessages(sessions, std::nullopt, 5), 2);
    EXPECT_TRUE(queue->message("BUSYDONE"));
    auto cutoff = busyDone.creationDate;
    EXPECT_EQ(queue->deleteSessionlessFinishedMessages(cutoff), 0); // created exactly at the cutoff
    EXPECT_EQ(queue->deleteSessionlessFinishedMessages(cutoff + std::chrono::seconds(1)), 1);
    queue->purgeFinishedMessages();
    EXPECT_TRUE(queue->message("BUSYDONE"));
    EXPECT_EQ(queue->deleteMessages("ACTIVE"), 2);
    EXPECT_EQ(queue->deleteMessage("ACTIVE"), 0);
}

namespace {
// Waits until the notifier has evaluated every observation after all earlier
// writes, without sleeping. A marker observation installed last sees two
// markers in turn; the second is seen in a later pass, which began after the
// earlier writes and offered every observation installed before it first.
class ObservationBarrier {
public:
    explicit ObservationBarrier(GRDBMessageQueue& queue)
        : queue_(queue),
          handle_(queue.observeMessages(NameSet{"Test.Marker"}, StatusSet{MessageStatus::pending},
                                        [this](const Message& msg) {
                                            std::lock_guard lock(mutex_);
                                            seen_.push_back(msg.uuid);
                                        })) {}

    void pass() {
        for (int i = 0; i < 2; ++i) {
            // Each marker is older than the last, so it becomes the observed value.
            auto uuid = "MARKER" + std::to_string(++markers_);
            queue_.save(makeMessage(uuid, MessageStatus::pending, "Test.Marker", 1000 * markers_));
            ASSERT_TRUE(eventually([&] { return saw(uuid); })) << uuid;
        }
    }

private:
    bool saw(const std::string& uuid) {
        std::lock_guard lock(mutex_);
        return std::find(seen_.begin(), seen_.end(), uuid) != seen_.end();
    }

    GRDBMessageQueue& queue_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    int markers_ = 0;
    ObservationHandle handle_;
};
} // namespace

TEST_F(QueueFixture, ObservationDeliversOldestMatchingMessage) {
    std::mutex m;
    std::vector<Message> seen;
    auto handle = queue->observeMessages(StatusSet{MessageStatus::ready}, [&](const Message& msg) {
        std::lock_guard lock(m);
        seen.push_back(msg);
    });
    ObservationBarrier barrier(*queue);
    auto count = [&] {
        std::lock_guard lock(m);
        return seen.size();
    };
    queue->save(makeMessage("A", MessageStatus::ready, "T.A", 10));
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    queue->save(makeMessage("B", MessageStatus::ready, "T.A", 0)); // newer: oldest unchanged
    queue->save(makeMessage("Z", MessageStatus::pending));
    barrier.pass();
    EXPECT_EQ(count(), 1u);
    auto a = *queue->message("A");
    a.runner = "changed";
    queue->save(a);
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    handle.cancel();
    queue->save(makeMessage("OLD", MessageStatus::ready, "T.A", 100));
    barrier.pass();
    EXPECT_EQ(count(), 2u);
}

namespace {
class FailingObservationQueue : public GRDBMessageQueue {
public:
    using GRDBMessageQueue::GRDBMessageQueue;
    ~FailingObservationQueue() override { shutDownObservations(); }
    std::atomic<int> failuresLeft{100};

protected:
    std::optional<Message> fetchObservedValue(const ObservationRequest& request) override {
        if (failuresLeft.fetch_sub(1) > 0)
            throw DatabaseError(1, "observation broke");
        return GRDBMessageQueue::fetchObservedValue(request);
    }
};
} // namespace

TEST(QueueObservation, RetriesWithBackOffThenGivesUp) {
    LogCapture capture;
    TempDir dir;
    auto clock = std::make_shared<TestClock>();
    FailingObservationQueue queue(openTestDatabase(dir.path()), clock);
    queue.observeMessages(NameSet{"B.X", "A.Y"}, StatusSet{MessageStatus::ready}, [](const Message&) {});
    ASSERT_TRUE(eventually([&] {
        return capture.sink->contains(
            "failed permanently after 5 attempts — pool will rely on heartbeat polling");
    }));
    EXPECT_EQ(clock->delays(), (std::vector<long long>{500, 1000, 2000, 4000}));
    EXPECT_TRUE(capture.sink->contains(
        "MessageQueue | observation byNames=[\"A.Y\", \"B.X\"] byStatuses=[1] failed (attempt 1/5)"));
    EXPECT_EQ(queue.observationHandleCount(), 5u);
}

TEST(QueueObservation, RecoveredObservationDeliversCurrentValue) {
    TempDir dir;
    auto clock = std::make_shared<TestClock>();
    FailingObservationQueue queue(openTestDatabase(dir.path()), clock);
    queue.failuresLeft = 2;
    queue.save(makeMessage("A", MessageStatus::ready));
    std::atomic<int> calls{0};
    queue.observeMessages(StatusSet{MessageStatus::locked, MessageStatus::ready},
                          [&](const Message&) { ++calls; });
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(clock->delays(), (std::vector<long long>{500, 1000}));
}

namespace {
// Counts the reads of observations of ready messages.
class CountingObservationQueue : public GRDBMessageQueue {
public:
    using GRDBMessageQueue::GRDBMessageQueue;
    ~CountingObservationQueue() override { shutDownObservations(); }
    std::atomic<int> readyReads{0};

protected:
    std::optional<Message> fetchObservedValue(const ObservationRequest& request) override {
        if (request.statuses == StatusSet{MessageStatus::ready})
            ++readyReads;
        return GRDBMessageQueue::fetchObservedValue(request);
    }
};
} // namespace

TEST(QueueObservation, APausedObservationReadsNothingAndDeliversOnceResumed) {
    TempDir dir;
    CountingObservationQueue queue(openTestDatabase(dir.path()));
    std::atomic<int> delivered{0};
    auto handle =
        queue.observeMessages(StatusSet{MessageStatus::ready}, [&](const Message&) { ++delivered; });
    ObservationBarrier barrier(queue);
    queue.save(makeMessage("A", MessageStatus::ready));
    ASSERT_TRUE(eventually([&] { return delivered.load() == 1; }));
    handle.setPaused(true);
    barrier.pass();
    const int reads = queue.readyReads.load();
    queue.save(makeMessage("B", MessageStatus::ready, "Test.Command", 100)); // the oldest now
    barrier.pass();
    EXPECT_EQ(queue.readyReads.load(), reads);
    EXPECT_EQ(delivered.load(), 1);
    handle.setPaused(false);
    barrier.pass(); // the next change delivers the current value
    EXPECT_TRUE(eventually([&] { return delivered.load() == 2; }));
}
