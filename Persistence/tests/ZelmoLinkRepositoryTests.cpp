#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;
using State = ZelmoOutboxEntry::State;

namespace {

Platform::Date at(const char* text) {
    return *Platform::dateFromDatabaseString(text);
}

ZelmoPhotoLink makeLink(const std::string& uuid, std::optional<std::int64_t> rev, ZelmoPhotoLink::SourceOfTruth truth = ZelmoPhotoLink::SourceOfTruth::api) {
    ZelmoPhotoLink link{};
    link.representationUuid = uuid;
    link.installId = "INSTALL";
    link.photoId = "P-" + uuid;
    link.linkQuality = ZelmoPhotoLink::Quality::exact;
    link.linkedAt = at("2024-01-01 00:00:00.000");
    link.rev = rev;
    link.sourceOfTruth = truth;
    return link;
}

ZelmoDetection makeDetection(const std::string& uuid, const std::string& id, const char* name = "Pica pica") {
    ZelmoDetection d{};
    d.representationUuid = uuid;
    d.detectionId = id;
    d.status = "ok";
    d.bestScientificName = name;
    d.boxX = 0.25;
    return d;
}

class ZelmoRepository : public ::testing::Test {
protected:
    void SetUp() override {
        connection =
            GRDBConnectionFactory({dir.path(), "UserData", std::nullopt, "sqlite", false, std::nullopt})
                .open();
        // The structure is enough: the tables' data steps need the catalog.
        GRDBMigrator(connection, DatabasesSettings::makeUserData()).migrate();
        repository = std::make_shared<GRDBZelmoLinkRepository>(connection);
    }

    TempDir dir;
    std::shared_ptr<GRDBConnection> connection;
    std::shared_ptr<GRDBZelmoLinkRepository> repository;
};

} // namespace

TEST(ZelmoKeyChunks, UniqueSortedAndCutBelowTheParameterLimit) {
    std::vector<std::string> keys;
    for (int i = 1999; i >= 0; --i)
        keys.push_back("K" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i));
    keys.push_back("K0000");
    auto chunks = GRDBZelmoLinkRepository::keyChunks(keys, 1000);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 900u);
    EXPECT_EQ(chunks[1].size(), 900u);
    EXPECT_EQ(chunks[2].size(), 200u);
    EXPECT_EQ(chunks[0].front(), "K0000");
    EXPECT_EQ(chunks[2].back(), "K1999");
    EXPECT_TRUE(std::is_sorted(chunks[1].begin(), chunks[1].end()));
    EXPECT_EQ(GRDBZelmoLinkRepository::keyChunks({"b", "a", "b"}, 50),
              (std::vector<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_TRUE(GRDBZelmoLinkRepository::keyChunks({}, 1000).empty());
}

TEST_F(ZelmoRepository, LinksRoundTripAndAreReadByKeyChunks) {
    EXPECT_TRUE(repository->links(std::vector<std::string>{}).empty());
    auto a = makeLink("A", 1);
    a.frameEdited = true;
    a.frameCrop = "0,0,1,1";
    a.frameRotation = 90;
    a.analyzedAt = at("2024-02-02 10:00:00.500");
    repository->saveLinks({a, makeLink("B", std::nullopt)});
    EXPECT_EQ(repository->link("A"), a);
    EXPECT_EQ(repository->link("Z"), std::nullopt);
    EXPECT_EQ(repository->links(std::vector<std::string>{"A", "A", "A"}).size(), 1u);
    EXPECT_EQ(repository->links(std::vector<std::string>{"A", "B", "C"}).size(), 2u);
    auto byPhoto = repository->links({"P-A", "P-B", "P-X"}, "INSTALL");
    EXPECT_EQ(byPhoto.size(), 2u);
    EXPECT_TRUE(repository->links({"P-A"}, "OTHER").empty());
    // Saving again replaces the row.
    auto newer = a;
    newer.rev = 2;
    repository->saveLinks({newer});
    EXPECT_EQ(repository->link("A")->rev, 2);
}

TEST_F(ZelmoRepository, ApplyKeepsTheHigherRevisionAndCompanionTruth) {
    repository->apply({{makeLink("R", 7), {makeDetection("R", "1")}},
                       {makeLink("X", 3, ZelmoPhotoLink::SourceOfTruth::api), {}},
                       {makeLink("S", 4, ZelmoPhotoLink::SourceOfTruth::xmp), {}},
                       {makeLink("N", 9), {}}},
                      std::nullopt);
    struct Case {
        ZelmoPhotoLink link;
        bool applied;
    };
    for (const auto& c : std::vector<Case>{{makeLink("R", 5), false},
                                           {makeLink("R", 7), false},
                                           {makeLink("X", 99, ZelmoPhotoLink::SourceOfTruth::xmp), false},
                                           {makeLink("S", 4, ZelmoPhotoLink::SourceOfTruth::api), false},
                                           {makeLink("S", 5, ZelmoPhotoLink::SourceOfTruth::api), true},
                                           {makeLink("N", std::nullopt), true},
                                           {makeLink("R", 8), true}}) {
        auto applied = repository->apply({{c.link, {makeDetection("ignored", "9", "Corvus")}}}, std::nullopt);
        EXPECT_EQ(applied.size(), c.applied ? 1u : 0u)
            << c.link.representationUuid << " " << c.link.rev.value_or(-1);
    }
    auto detections = repository->detections({"R"});
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].detectionId, "9");
    EXPECT_EQ(detections[0].representationUuid, "R");
    EXPECT_EQ(repository->link("R")->rev, 8);
    // The second result of one call is judged against the first.
    auto applied = repository->apply({{makeLink("T", 2), {}}, {makeLink("T", 1), {}}, {makeLink("T", 3), {}}},
                                     ZelmoCursor{"INSTALL", 42, true});
    EXPECT_EQ(applied, (std::vector<std::string>{"T", "T"}));
    EXPECT_EQ(repository->lastSequence("INSTALL"), 42);
    EXPECT_TRUE(repository->isResynchronizationPending("INSTALL"));
}

TEST_F(ZelmoRepository, ApplyWithOnlyACursorAndFailuresStoreNothingPartially) {
    EXPECT_TRUE(repository->apply({}, std::nullopt).empty());
    EXPECT_TRUE(repository->apply({}, ZelmoCursor{"I", 5, false}).empty());
    EXPECT_EQ(repository->lastSequence("I"), 5);
    // Without the detection table the detections fail after the link was written.
    connection->dbPool().write([](Database& db) { db.execute("DROP TABLE zelmo_detection"); });
    EXPECT_THROW(
        repository->apply({{makeLink("F", 1), {makeDetection("F", "1")}}}, ZelmoCursor{"I", 6, false}),
        DatabaseError);
    EXPECT_EQ(repository->link("F"), std::nullopt);
    EXPECT_EQ(repository->lastSequence("I"), 5);
}

TEST_F(ZelmoRepository, DetectionsAreReplacedUnderTheGivenRepresentationAndReadInOrder) {
    repository->replaceDetections({makeDetection("other", "2"), makeDetection("other", "1")}, "b");
    repository->replaceDetections({makeDetection("a", "1")}, "a");
    auto all = repository->detections({"b", "a"});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].representationUuid, "a");
    EXPECT_EQ(all[1].representationUuid, "b");
    EXPECT_EQ(all[1].detectionId, "1");
    EXPECT_EQ(all[2].detectionId, "2");
    EXPECT_EQ(all[1].boxX, 0.25);
    repository->replaceDetections({}, "b");
    EXPECT_EQ(repository->detections({"b"}).size(), 0u);

    repository->saveLinks({makeLink("a", 1)});
    repository->enqueue({"a"}, std::nullopt, at("2024-01-01 00:00:00.000"));
    repository->deleteLinks({"a"});
    EXPECT_EQ(repository->link("a"), std::nullopt);
    EXPECT_TRUE(repository->detections({"a"}).empty());
    EXPECT_EQ(repository->outboxEntries(std::vector<std::string>{"a"}).size(), 1u);
}

TEST_F(ZelmoRepository, TaxaSourceLinksCursorsAndBlacklist) {
    repository->saveTaxa({ZelmoTaxon{"c", "species", 3, {}, {}, {}, {}, {}, {}, {}}});
    EXPECT_EQ(repository->missingTaxa({"b", "a", "b", "c"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(repository->missingTaxa({}).empty());
    EXPECT_EQ(repository->taxa({"c"}).front().nodeId, 3);

    auto linkedAt = at("2024-03-03 03:03:03.000");
    repository->saveSourceLinks({{"S2", "cat2", std::nullopt, linkedAt}, {"S1", "cat1", "kind", linkedAt}});
    auto sources = repository->sourceLinks();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].quilloSourceUuid, "S1");
    EXPECT_EQ(repository->sourceLink("S1")->zelmoKind, "kind");
    repository->deleteSourceLink("missing");
    repository->deleteSourceLink("S1");
    EXPECT_EQ(repository->sourceLink("S1"), std::nullopt);

    EXPECT_EQ(repository->lastSequence("I"), std::nullopt);
    EXPECT_FALSE(repository->isResynchronizationPending("I"));
    connection->dbPool().write([](Database& db) {
        db.execute("INSERT INTO zelmo_cursor (install_id, last_seq, resync_pending) VALUES ('I', 1, 1)");
    });
    EXPECT_TRUE(repository->isResynchronizationPending("I"));
    repository->saveLastSequence(10, "I");
    EXPECT_FALSE(repository->isResynchronizationPending("I"));
    EXPECT_EQ(repository->lastSequence("I"), 10);

    ZelmoLinkBlacklistEntry entry{"R", "I", "P"};
    repository->addToBlacklist({entry});
    repository->addToBlacklist({entry});
    EXPECT_EQ(repository->blacklistEntries({"R"}).size(), 1u);
    EXPECT_TRUE(repository->isBlacklisted(entry));
    EXPECT_FALSE(repository->isBlacklisted({"R", "I", "Q"}));
    EXPECT_FALSE(repository->isBlacklisted({"R", "J", "P"}));
}

TEST_F(ZelmoRepository, OutboxLifecycle) {
    auto t0 = at("2024-01-01 00:00:00.000");
    auto now = at("2024-01-01 12:00:00.000");
    repository->enqueue({"b", "a", "c"}, std::nullopt, t0);
    EXPECT_EQ(repository->recordFailure("c", "boom", at("2024-01-01 12:00:01.000"), 3), State::pending);
    auto due = repository->dueOutboxEntries(now, 10);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].representationUuid, "a");
    EXPECT_EQ(due[1].representationUuid, "b");
    EXPECT_EQ(repository->nextAttemptDate(), at("2024-01-01 12:00:01.000"));
    EXPECT_EQ(repository->dueOutboxEntries(at("2024-01-01 12:00:01.000"), 10).size(), 3u);

    EXPECT_EQ(repository->recordFailure("c", "again", now, 3), State::pending);
    EXPECT_EQ(repository->recordFailure("c", "last", now, 3), State::failed);
    auto failed = repository->outboxEntries(std::vector<std::string>{"c"}).front();
    EXPECT_EQ(failed.attempts, 3);
    EXPECT_EQ(failed.lastError, "last");
    EXPECT_EQ(failed.nextAttemptAt, std::nullopt);
    EXPECT_EQ(repository->recordFailure("none", "x", now, 3), std::nullopt);

    repository->reassignRun(std::nullopt, "RUN");
    repository->markSending({"a", "b"}, std::nullopt);
    EXPECT_EQ(repository->outboxEntries(std::vector<std::string>{"a"}).front().runId, "RUN");
    repository->markSent({"a"});
    EXPECT_EQ(repository->resumeInterruptedSends(), 1);
    repository->requeue({"a", "c"});
    EXPECT_EQ(repository->outboxEntries(std::vector<std::string>{"a"}).front().state, State::sent);
    EXPECT_EQ(repository->outboxEntries(std::vector<std::string>{"c"}).front().state, State::pending);
    EXPECT_EQ(repository->outboxEntries(std::vector<std::string>{"c"}).front().attempts, 3);

    auto counts = repository->outboxCounts(std::string("RUN"));
    EXPECT_EQ(counts, (ZelmoLinkRepository::StateCounts{{State::sent, 1}, {State::pending, 2}}));
    EXPECT_TRUE(repository->outboxCounts(std::string("NONE")).empty());
    repository->enqueue({"d"}, std::nullopt, t0);
    auto byRun = repository->outboxCountsByRun();
    EXPECT_EQ(byRun[std::nullopt], (ZelmoLinkRepository::StateCounts{{State::pending, 1}}));
    EXPECT_EQ(repository->outboxEntries(State::pending, 1).size(), 1u);

    repository->deleteSentEntries("RUN");
    EXPECT_TRUE(repository->outboxEntries(std::vector<std::string>{"a"}).empty());
    // Re-enqueueing restarts an entry from scratch.
    repository->enqueue({"c"}, std::string("RUN2"), now);
    auto fresh = repository->outboxEntries(std::vector<std::string>{"c"}).front();
    EXPECT_EQ(fresh.attempts, 0);
    EXPECT_EQ(fresh.lastError, std::nullopt);
    EXPECT_EQ(fresh.runId, "RUN2");
    EXPECT_EQ(fresh.enqueuedAt, now);
    repository->deleteOutboxEntries({"b", "c", "d"});
    EXPECT_TRUE(repository->outboxCounts(std::nullopt).empty());
}
