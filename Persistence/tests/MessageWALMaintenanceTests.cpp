#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/QuilloPersistenceModule.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;
namespace fs = std::filesystem;

namespace {
// The module logger's lines as "level text", for the test's lifetime.
struct CapturedLog {
    std::ostringstream out;
    std::shared_ptr<Platform::Logger> previous = CorePersistence::logger();
    CapturedLog() {
        auto backend = std::make_shared<spdlog::logger>(
            "wal-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
        backend->set_pattern("%l %v");
        CorePersistence::setLogger(
            std::make_shared<Platform::Logger>("wal-test", backend, Platform::LogLevel::verbose));
    }
    ~CapturedLog() { CorePersistence::setLogger(previous); }
    std::string take() {
        auto text = out.str();
        out.str("");
        return text;
    }
};
} // namespace

TEST(MessageWALMaintenanceTests, SizeAtOpenIsReportedAgainstTheThreshold) {
    TempDir dir;
    auto c =
        GRDBConnectionFactory({dir.path(), "QuilloMessages", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    c->dbPool().write([](Database& db) { db.execute("CREATE TABLE t (a INTEGER)"); });
    const auto wal = dir.path() / "QuilloMessages.sqlite-wal";
    ASSERT_TRUE(fs::exists(wal));

    CapturedLog log;
    // Bytes past the last frame are ignored by SQLite, so a sparse tail stands in for a large log.
    struct Case {
        std::uintmax_t size;
        std::string line;
    };
    for (const auto& k : std::vector<Case>{
             {268435456, "info QuilloMessages | WAL size at open: 256.0 MB\n"},
             {268435457, "warning QuilloMessages | WAL size at open: 256.0 MB, above 256 MB\n"}}) {
        fs::resize_file(wal, k.size);
        PersistenceModule::openTimeMaintenance(c);
        EXPECT_EQ(log.take(), k.line);
    }
    // The limit belongs to the writer connection.
    EXPECT_EQ(c->dbPool().writeWithoutTransaction(
                  [](Database& db) { return db.fetchValue<std::int64_t>("PRAGMA journal_size_limit"); }),
              67108864);
}

TEST(MessageWALMaintenanceTests, CheckpointBlockedByAReaderIsSkippedAsBusy) {
    TempDir dir;
    const auto path = (dir.path() / "QuilloMessages.sqlite").string();
    DatabaseQueue writer(path); // no busy time-out: a blocked checkpoint fails at once
    writer.writeWithoutTransaction([](Database& db) {
        db.execute("PRAGMA journal_mode = WAL");
        db.execute("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
    });
    DatabaseQueue reader(path);
    CapturedLog log;
    reader.read([&](Database& db) {
        db.fetchValue<int>("SELECT COUNT(*) FROM t"); // holds the read snapshot
        writer.write([](Database& w) { w.execute("INSERT INTO t VALUES (2)"); });
        EXPECT_FALSE(PersistenceModule::truncateMessageWAL(writer, "idle maintenance"));
    });
    auto text = log.take();
    EXPECT_EQ(text.rfind(
                  "info Message DB | TRUNCATE checkpoint (idle maintenance) skipped, database busy: WAL ", 0),
              0u)
        << text;
    EXPECT_TRUE(PersistenceModule::truncateMessageWAL(writer, "idle maintenance"));
    EXPECT_EQ(log.take().rfind("info Message DB | TRUNCATE checkpoint (idle maintenance): WAL ", 0), 0u);
}
