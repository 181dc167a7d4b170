#include <gtest/gtest.h>

#include <fstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/PresetRepositories.h"
#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

struct Catalog {
    TempDir dir;
    std::shared_ptr<GRDBConnection> c;
    Platform::Date now = Platform::dateWithTimeIntervalSince1970(1.7e9);
    std::function<Platform::Date()> clock = [this] { return now; };
    explicit Catalog(bool userData = false) {
        c = GRDBConnectionFactory({dir.path(), userData ? "QuilloUserData" : "Quillo", std::nullopt, "sqlite",
                                   false, std::nullopt})
                .open();
        GRDBMigrator m(c, userData ? DatabasesSettings::makeUserData() : DatabasesSettings::makeApp());
        m.migrate();
        if (!userData)
            c->dbPool().write([](Database& db) {
                db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V'); INSERT INTO source (id, "
                           "internalUuid, url, volumeId) VALUES (1, 'S1', 'u', 1)");
            });
    }
};

} // namespace

TEST(SourceConfigurationRepositoryTests, PayloadsAreSeededUpgradedAndSaved) {
    Catalog cat;
    GRDBSourceConfigurationRepository repo(cat.c, cat.clock);
    auto seeded = repo.getPayload("S1");
    EXPECT_EQ(seeded, Shared::SourceConfigPayload::defaultPayload());
    EXPECT_EQ(repo.allConfigurations().size(), 1u);
    auto created = repo.allConfigurations()[0].createdAt;
    cat.now += std::chrono::seconds(5);
    repo.getPayload("S1");
    EXPECT_EQ(repo.allConfigurations()[0].updatedAt, created); // found, nothing written
    auto changed = seeded;
    changed.setBool(false, "photo.detectFaces");
    repo.savePayload(changed, "S1");
    auto rows = repo.allConfigurations();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].createdAt, created);
    EXPECT_EQ(rows[0].updatedAt, cat.now);
    EXPECT_EQ(repo.getPayload("S1"), changed);
    // Unreadable text reads as an empty version-1 payload and is not written back.
    cat.c->dbPool().write(
        [](Database& db) { db.execute("UPDATE sourceConfiguration SET payload = 'garbage'"); });
    EXPECT_TRUE(repo.getPayload("S1").values().empty());
    EXPECT_EQ(repo.allConfigurations()[0].payload, "garbage");
    // A payload without a version is brought to version 1 and written back.
    cat.c->dbPool().write([](Database& db) {
        db.execute("UPDATE sourceConfiguration SET payload = '{\"values\":{\"a\":true}}'");
    });
    auto upgraded = repo.getPayload("S1");
    EXPECT_EQ(upgraded.schemaVersion, 1);
    EXPECT_NE(repo.allConfigurations()[0].payload.find("\"schemaVersion\":1"), std::string::npos);
    EXPECT_EQ(repo.deletePayload("S1"), 1);
}

// Text that cannot be used as stored is never replaced, even when reading it
// would otherwise raise its version and write it back.
TEST(SourceConfigurationRepositoryTests, UnreadableStoredTextIsKept) {
    const char* cases[] = {
        R"({"values":[1,2]})",
        R"({"schemaVersion":0,"values":"text"})",
        R"([{"a":true}])",
        R"({"values":{"a":)",
        "garbage",
    };
    for (const char* stored : cases) {
        SCOPED_TRACE(stored);
        Catalog cat;
        GRDBSourceConfigurationRepository repo(cat.c, cat.clock);
        repo.savePayload(Shared::SourceConfigPayload::defaultPayload(), "S1");
        cat.c->dbPool().write([&](Database& db) {
            db.execute("UPDATE sourceConfiguration SET payload = ?", arguments(std::string(stored)));
        });
        auto before = repo.allConfigurations()[0].updatedAt;
        cat.now += std::chrono::seconds(5);
        EXPECT_TRUE(repo.getPayload("S1").values().empty());
        auto rows = repo.allConfigurations();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].payload, stored);
        EXPECT_EQ(rows[0].updatedAt, before);
    }
}

TEST(SourceConfigurationRepositoryTests, ChangeOrders) {
    Catalog cat;
    GRDBSourceConfigurationRepository repo(cat.c, cat.clock);
    SourceConfigurationChangeOrder order;
    order.uuid = "O1";
    order.sourceUuid = "S1";
    order.targetPayload = "{}";
    order.createdAt = cat.now + std::chrono::hours(1);
    auto stored = repo.insertOrder(order);
    EXPECT_TRUE(stored.id);
    EXPECT_EQ(stored.createdAt, stored.updatedAt);
    EXPECT_THROW(repo.insertOrder(order), DatabaseError); // never replaces an order
    order.uuid = "O2";
    order.createdAt = cat.now - std::chrono::hours(1);
    repo.insertOrder(order);
    auto all = repo.orders(std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].uuid, "O2");
    repo.dismissOrder("O1", std::nullopt);
    auto dismissed = repo.order("O1");
    EXPECT_EQ(dismissed->status, SourceConfigurationChangeOrder::Status::dismissed);
    EXPECT_TRUE(dismissed->dismissedAt);
    EXPECT_FALSE(dismissed->dismissedReason);
    repo.markOrderApplied("O2");
    EXPECT_EQ(repo.orders("S1", SourceConfigurationChangeOrder::Status::applied).size(), 1u);
    try {
        repo.markOrderInProgress("nope");
        FAIL();
    } catch (const GRDBSourceConfigurationRepository::Errors& e) {
        EXPECT_EQ(e.code(), GRDBSourceConfigurationRepository::Errors::Code::missingOrder);
        EXPECT_EQ(e.uuid(), "nope");
    }
    // Deleting the source deletes its configuration rows (foreign keys on internalUuid).
    cat.c->dbPool().write([](Database& db) { db.execute("DELETE FROM source"); });
    EXPECT_TRUE(repo.orders(std::nullopt).empty());
}

TEST(AnalysisPresetRepositoryTests, SeedSaveResetDelete) {
    Catalog cat;
    GRDBAnalysisPresetRepository repo(cat.c, cat.clock);
    EXPECT_TRUE(repo.listAll().empty());
    repo.seedBuiltins();
    repo.seedBuiltins();
    auto list = repo.listAll();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].presetUuid, "builtin.full");
    EXPECT_EQ(list[0].blurb.size(), 56u);
    EXPECT_EQ(list[2].sortOrder, 2);
    auto full = list[0];
    full.name = "Everything";
    full.isBuiltin = false;
    cat.now += std::chrono::seconds(1);
    auto saved = repo.save(full);
    EXPECT_TRUE(saved.isBuiltin);
    EXPECT_EQ(saved.createdAt, list[0].createdAt);
    repo.seedBuiltins();
    EXPECT_EQ(repo.fetch("builtin.full")->name, "Everything");
    repo.resetBuiltin("builtin.full");
    EXPECT_EQ(repo.fetch("builtin.full")->name, "Full");
    EXPECT_EQ(repo.fetch("builtin.full")->id, list[0].id);
    try {
        repo.deletePreset("builtin.fast");
        FAIL();
    } catch (const GRDBAnalysisPresetRepository::Errors& e) {
        EXPECT_EQ(e, GRDBAnalysisPresetRepository::Errors(
                         GRDBAnalysisPresetRepository::Errors::Code::cannotDeleteBuiltin, "builtin.fast"));
    }
    EXPECT_THROW(repo.resetBuiltin("mine"), GRDBAnalysisPresetRepository::Errors);
    AnalysisPreset mine{
        std::nullopt, "mine", "Mine", "", false, "{}", 0, cat.now + std::chrono::hours(5), {}};
    auto stored = repo.save(mine);
    EXPECT_EQ(stored.createdAt, cat.now);
    repo.deletePreset("mine");
    repo.deletePreset("mine");
    EXPECT_EQ(repo.listAll().size(), 3u);
    cat.c->dbPool().write(
        [](Database& db) { db.execute("DELETE FROM analysisPreset WHERE presetUuid = 'builtin.fast'"); });
    repo.resetBuiltin("builtin.fast");
    EXPECT_EQ(repo.fetch("builtin.fast")->sortOrder, 1);
}

TEST(ExportPresetRepositoryTests, OrderingUseAndDeletion) {
    Catalog cat;
    GRDBExportPresetRepository repo(cat.c, cat.clock);
    repo.save({std::nullopt, "user", "User", false, "{}", 0, std::nullopt, cat.now, {}});
    repo.save({std::nullopt, "builtin", "Builtin", true, "{}", 9, std::nullopt, cat.now, {}});
    auto list = repo.listAll();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].presetUuid, "builtin");
    EXPECT_FALSE(repo.mostRecentlyUsed());
    auto before = repo.fetch("user")->updatedAt;
    cat.now += std::chrono::seconds(3);
    repo.markUsed("user", cat.now);
    EXPECT_EQ(repo.fetch("user")->updatedAt, before);
    EXPECT_EQ(repo.mostRecentlyUsed()->presetUuid, "user");
    EXPECT_THROW(repo.deletePreset("builtin"), GRDBExportPresetRepository::Errors);
    EXPECT_THROW(repo.deletePreset("none"), GRDBExportPresetRepository::Errors);
    EXPECT_THROW(repo.markUsed("none", cat.now), GRDBExportPresetRepository::Errors);
    auto changed = repo.save(
        {std::nullopt, "user", "Renamed", true, "{}", 0, std::nullopt, cat.now + std::chrono::hours(1), {}});
    EXPECT_EQ(changed.lastUsedAt, cat.now);
    EXPECT_THROW(repo.deletePreset("user"), GRDBExportPresetRepository::Errors);
}

TEST(AnnotationSyncFailureRepositoryTests, RecordsCountsAndFiltersFailures) {
    Catalog cat;
    GRDBAnnotationSyncFailureRepository repo(cat.c, cat.clock);
    auto file = cat.dir.path() / "photo.xmp";
    std::ofstream(file) << "x";
    repo.recordFailure("R1", "S1", file.string(), "denied", "xmp", "A");
    auto first = cat.now;
    cat.now += std::chrono::seconds(10);
    repo.recordFailure("R1", "S1", file.string(), "denied again", "xmp", "A");
    repo.recordFailure("R2", "S1", std::nullopt, "no path", std::nullopt, std::nullopt);
    auto failures = repo.failures("S1");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].attemptCount, 2);
    EXPECT_EQ(failures[0].firstFailureDate, first);
    EXPECT_EQ(failures[0].lastAttemptDate, cat.now);
    EXPECT_TRUE(failures[0].fileModificationDate);
    EXPECT_EQ(repo.activeFailureUuids("S1", {}, "A"), std::set<std::string>{"R1"});
    EXPECT_EQ(repo.activeFailureUuids("S1", {}, std::nullopt), std::set<std::string>{"R2"});
    EXPECT_TRUE(repo.activeFailureUuids("S1", {{"R1", cat.now + std::chrono::seconds(1)}}, "A").empty());
    std::set<std::string> many;
    for (int i = 0; i < 250; ++i)
        many.insert("X" + std::to_string(i));
    many.insert("R1");
    repo.clearFailures(many);
    EXPECT_EQ(repo.failures("S1").size(), 1u);
    repo.clearFailures(std::string("S1"));
    EXPECT_TRUE(repo.failures("S1").empty());
}

TEST(AnnouncedWriteRepositoryTests, ActiveWritesByKeyPrefixAndExpiry) {
    Catalog cat(true);
    GRDBAnnouncedWriteRepository repo(cat.c);
    auto now = cat.now;
    auto write = [&](std::string key, int expiresIn) {
        AnnouncedWrite w;
        w.id = 7; // ignored
        w.key = std::move(key);
        w.writtenAt = now;
        w.expiresAt = now + std::chrono::seconds(expiresIn);
        return w;
    };
    repo.announce({write("/Photos/2024_01/a.jpg", 60), write("/Photos/2024x01/a.jpg", 60),
                   write("/photos/2024_01/b.jpg", 60), write("/Photos/100%/c.jpg", 60),
                   write("/expired", 0)});
    EXPECT_TRUE(repo.hasActiveWrites(now));
    auto prefixed = repo.activeWritesWithPrefix(AnnouncedWrite::KeyKind::path, "/Photos/2024_01", now);
    ASSERT_EQ(prefixed.size(), 1u);
    EXPECT_EQ(prefixed[0].key, "/Photos/2024_01/a.jpg");
    EXPECT_EQ(repo.activeWritesWithPrefix(AnnouncedWrite::KeyKind::path, "/Photos/100%", now).size(), 1u);
    std::vector<std::string> keys;
    for (int i = 0; i < 150; ++i)
        keys.push_back("k" + std::to_string(i));
    keys.push_back("/Photos/2024x01/a.jpg");
    keys.push_back("/Photos/2024x01/a.jpg");
    EXPECT_EQ(repo.activeWrites(AnnouncedWrite::KeyKind::path, keys, now).size(), 1u);
    EXPECT_TRUE(repo.activeWrites(AnnouncedWrite::KeyKind::lightroomIdGlobal, keys, now).empty());
    EXPECT_TRUE(repo.activeWrites(AnnouncedWrite::KeyKind::path, "/expired", now).empty());
    auto ids = std::vector<std::int64_t>{prefixed[0].id.value(), prefixed[0].id.value()};
    repo.markApplied(ids, now);
    EXPECT_TRUE(repo.activeWrites(AnnouncedWrite::KeyKind::path, "/Photos/2024_01/a.jpg", now)[0].appliedAt);
    EXPECT_EQ(repo.purgeExpired(now), 1);
    repo.deleteWrites(ids);
    EXPECT_TRUE(repo.activeWrites(AnnouncedWrite::KeyKind::path, "/Photos/2024_01/a.jpg", now).empty());
}
