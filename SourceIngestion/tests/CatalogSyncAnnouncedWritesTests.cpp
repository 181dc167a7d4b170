/*
 * Tests the ledger that decides whether an observed change was announced beforehand, on top of an
 * in-memory repository and a fixed clock. Rows are put straight into the repository, so they keep
 * the raw key forms that a writer may have stored, and the ledger has to find them from its own
 * observations. The tests follow a row from matching through marking to consumption, and finally
 * make the repository throw to show that the ledger then answers as if nothing were announced.
 */
#include <gtest/gtest.h>

#include "Persistence/Repositories/SyncRepositories.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using Persistence::AnnouncedWrite;
using Kind = AnnouncedWrite::KeyKind;

namespace {

// Rows in memory; live while expiresAt is later than the asked date.
class MemoryWrites final : public Persistence::AnnouncedWriteRepository {
public:
    // Stores the rows as given, without normalising keys, and numbers them from 1. The tests rely
    // on those numbers when they check writeIds.
    void announce(const std::vector<AnnouncedWrite>& writes) override {
        for (auto w : writes) {
            w.id = ++lastId;
            rows.push_back(w);
        }
    }
    bool hasActiveWrites(Platform::Date now) override {
        fail();
        return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.expiresAt > now; });
    }
    std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::string& key, Platform::Date now) override {
        return activeWrites(kind, std::vector<std::string>{key}, now);
    }
    // Keys are compared byte for byte. The ledger has to ask for each stored form it wants to
    // find, or a row saved as abc-def would be missed by a query for ABC-DEF.
    std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::vector<std::string>& keys,
                                             Platform::Date now) override {
        fail();
        ++reads;
        std::vector<AnnouncedWrite> out;
        for (const auto& r : rows)
            if (r.keyKind == kind && r.expiresAt > now && std::find(keys.begin(), keys.end(), r.key) != keys.end())
                out.push_back(r);
        return out;
    }
    // A plain text prefix, with no notion of folders: /p/trip would also hit /p/trip2/b.jpg.
    std::vector<AnnouncedWrite> activeWritesWithPrefix(KeyKind kind, const std::string& prefix,
                                                       Platform::Date now) override {
        fail();
        std::vector<AnnouncedWrite> out;
        for (const auto& r : rows)
            if (r.keyKind == kind && r.expiresAt > now && r.key.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }
    // Changes appliedAt only. The row stays live and can be matched again until it expires or is
    // deleted.
    void markApplied(const std::vector<std::int64_t>& ids, Platform::Date at) override {
        fail();
        for (auto& r : rows)
            if (std::find(ids.begin(), ids.end(), r.id.value_or(-1)) != ids.end())
                r.appliedAt = at;
        ++markCalls;
    }
    // Dereferencing the id relies on announce having set it for every stored row.
    void deleteWrites(const std::vector<std::int64_t>& ids) override {
        fail();
        std::erase_if(rows, [&](const auto& r) { return std::find(ids.begin(), ids.end(), *r.id) != ids.end(); });
    }
    int purgeExpired(Platform::Date) override { return 0; }

    // Runs before a method touches the rows, so a simulated failure leaves them unchanged.
    void fail() const {
        if (failing)
            throw std::runtime_error("database is locked");
    }
    std::vector<AnnouncedWrite> rows;
    std::int64_t lastId = 0;
    // Counts key lookups and mark calls, which lets tests prove that the ledger skips the
    // repository when there is nothing to ask or mark.
    int reads = 0;
    int markCalls = 0;
    bool failing = false;
};

struct LedgerFixture : ::testing::Test {
    std::shared_ptr<MemoryWrites> writes = std::make_shared<MemoryWrites>();
    QuilloTest::RecordingLogger log{"ledger"};
    Platform::Date now = Platform::Date(std::chrono::seconds(1'900'000'000));
    // The clock is a lambda over now, so the fixture decides which rows are live. now and log are
    // declared first because members are initialised in declaration order.
    RepositoryAnnouncedWriteLedger ledger{writes, [this] { return now; }, log.logger()};

    // Offsets in fractional seconds from now, for probing both sides of a tolerance.
    Platform::Date at(double seconds) const {
        return now + std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(seconds));
    }

    // Bypasses the ledger on purpose, so the key is stored exactly as written here. The write date
    // is always ten seconds before now, which is the date that counts when no file date is given.
    void add(Kind kind, std::string key, std::optional<Platform::Date> fileDate = std::nullopt,
             std::optional<std::int64_t> size = std::nullopt, double expiresIn = 3600) {
        AnnouncedWrite w;
        w.keyKind = kind;
        w.key = std::move(key);
        w.fileModificationDate = fileDate;
        w.fileSize = size;
        w.writtenAt = at(-10);
        w.expiresAt = at(expiresIn);
        writes->announce({w});
    }
};

} // namespace

TEST_F(LedgerFixture, PathsMatchBySizeAndWithinOneSecond) {
    add(Kind::path, "/photos/Caf\xC3\xA9/a.xmp", at(0), 100);
    struct Row {
        std::string path;
        double offset;
        std::optional<std::int64_t> size;
        bool announced;
    };
    // The first row combines both path rules: x/.. is resolved and the decomposed é meets the
    // composed one in storage. The offsets then show an inclusive limit, since 1.0 s matches in
    // both directions and 1.001 s does not. A different or unknown size never matches the stored
    // 100.
    for (const auto& row : std::vector<Row>{
             {"/photos/x/../Cafe\xCC\x81/a.xmp", 1.0, 100, true},
             {"/photos/Caf\xC3\xA9/a.xmp", -1.0, 100, true},
             {"/photos/Caf\xC3\xA9/a.xmp", 1.001, 100, false},
             {"/photos/Caf\xC3\xA9/a.xmp", 0, 101, false},
             {"/photos/Caf\xC3\xA9/a.xmp", 0, std::nullopt, false},
         }) {
        auto matches = ledger.explanations({{AnnouncedWriteKey::path(row.path), at(row.offset), row.size}});
        EXPECT_EQ(!matches.empty(), row.announced) << row.path << " " << row.offset;
    }
    EXPECT_TRUE(ledger.isAnnounced("/photos/Caf\xC3\xA9/a.xmp", at(0.5), 100));
}

TEST_F(LedgerFixture, CatalogKeysAreFoundInEveryStoredForm) {
    add(Kind::lightroomIdGlobal, "abc-def");
    EXPECT_TRUE(ledger.isAnnouncedLightroom("ABC-DEF", at(-8))); // 2.0 s from writtenAt
    // No file date was stored, so the write date at -10 counts; -7.9 lies 2.1 s away and is just
    // outside the limit.
    EXPECT_FALSE(ledger.isAnnouncedLightroom("ABC-DEF", at(-7.9)));

    add(Kind::photosLocalIdentifier, "UUID1/L0/001", at(0));
    add(Kind::photosLocalIdentifier, "ap:UUID2");
    // Here a file date exists and replaces the write date: 2 s from the former is accepted,
    // although the latter is 12 s away.
    EXPECT_TRUE(ledger.isAnnouncedPhotos("UUID1", at(2)));
    // Prefix and case both differ from the stored ap:UUID2; the date equals the write date.
    EXPECT_TRUE(ledger.isAnnouncedPhotos("uuid2", at(-10)));
    auto matches = ledger.explanations({{AnnouncedWriteKey::photosLocalIdentifier("UUID1"), at(0), std::nullopt}});
    ASSERT_EQ(matches.size(), 1u);
    // The match carries the key that was asked for, not the stored form with its /L0/001 suffix.
    EXPECT_EQ(matches[0].key, AnnouncedWriteKey::photosLocalIdentifier("UUID1"));
}

TEST_F(LedgerFixture, ExplanationsSettleOnlyMatchedRows) {
    EXPECT_TRUE(ledger.explanations({}).empty());
    // An empty question must not cost a database read.
    EXPECT_EQ(writes->reads, 0);

    add(Kind::path, "/p/a.jpg", at(0), 5);
    add(Kind::path, "/p/b.jpg", at(0), 5, 0); // expires now: not live
    auto matches = ledger.explanations({{AnnouncedWriteKey::path("/p/a.jpg"), at(0), 5},
                                        {AnnouncedWriteKey::path("/p/b.jpg"), at(0), 5},
                                        {AnnouncedWriteKey::path("/p/c.jpg"), at(0), 5}});
    // Only a.jpg matches: b.jpg has expired, because a row has to end strictly later than now, and
    // c.jpg was never announced.
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].writeIds, std::vector<std::int64_t>{1});
    EXPECT_FALSE(matches[0].isApplied);

    ledger.markApplied(matches);
    auto again = ledger.explanations({{AnnouncedWriteKey::path("/p/a.jpg"), at(0), 5}});
    ASSERT_EQ(again.size(), 1u);
    // An applied row still explains its change, but says so, which lets callers avoid a second
    // refresh.
    EXPECT_TRUE(again[0].isApplied);

    // A match without row ids must not reach the repository, so the count stays at the one call
    // made above.
    ledger.markApplied({AnnouncedWriteMatch{AnnouncedWriteKey::path("/p/a.jpg"), {}, false}});
    EXPECT_EQ(writes->markCalls, 1);

    // Consuming deletes the row, unlike marking. The key is normalised first, so /p/./a.jpg
    // removes /p/a.jpg.
    ledger.consume({AnnouncedWriteKey::path("/p/./a.jpg")});
    EXPECT_TRUE(ledger.explanations({{AnnouncedWriteKey::path("/p/a.jpg"), at(0), 5}}).empty());
}

TEST_F(LedgerFixture, FileStatesUnderAFolderNotItsNamesakes) {
    add(Kind::path, "/p/trip/a.jpg", at(0), 1);
    add(Kind::path, "/p/trip/a.jpg", at(5), 2); // later announcement wins
    add(Kind::path, "/p/trip/nosize.jpg", at(0));
    add(Kind::path, "/p/trip2/b.jpg", at(0), 1);
    auto states = ledger.announcedFileStates("/p/trip");
    // Four rows give one state: the two for a.jpg merge, nosize.jpg has no size to compare, and
    // trip2 only shares the beginning of its name with the folder.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("/p/trip/a.jpg"), (AnnouncedFileState{at(5), 2}));
}

TEST_F(LedgerFixture, FailuresAnswerNothingAnnounced) {
    add(Kind::path, "/p/a.jpg", at(0), 5);
    EXPECT_TRUE(ledger.hasAnnouncedWrites());
    // From here on each repository call throws. The ledger has to turn that into a negative answer
    // plus one log line per operation, without letting the exception out.
    writes->failing = true;
    EXPECT_FALSE(ledger.hasAnnouncedWrites());
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot read the announced writes: database is locked").size(), 1u);
    EXPECT_FALSE(ledger.isAnnounced("/p/a.jpg", at(0), 5));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot match 1 change(s) with the announced writes").size(), 1u);
    EXPECT_TRUE(ledger.announcedFileStates("/p").empty());
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot read the announced writes under /p: ").size(), 1u);
    ledger.consume({AnnouncedWriteKey::path("/p/a.jpg")});
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot consume announced writes").size(), 1u);
    // The log counts row ids, not matches or distinct rows: one match with {1, 1} is reported as
    // 2.
    ledger.markApplied({AnnouncedWriteMatch{AnnouncedWriteKey::path("/p/a.jpg"), {1, 1}, false}});
    EXPECT_EQ(log.linesContaining("[ZelmoLink] cannot mark 2 announced write(s) as applied").size(), 1u);
    writes->failing = false;
    // The failed consume call removed nothing, so the announcement is still there for a later
    // attempt.
    EXPECT_EQ(writes->rows.size(), 1u);
}
