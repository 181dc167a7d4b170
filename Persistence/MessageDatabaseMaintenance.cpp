// Integrity check and write-ahead-log upkeep of the message-queue database.
#include <cstdio>
#include <filesystem>

#include <sqlite3.h>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/QuilloPersistenceModule.h"

namespace Persistence {

using CorePersistence::Database;
using CorePersistence::DatabasePool;

namespace {
constexpr std::uint64_t kWarningThreshold = 268435456;
constexpr std::int64_t kJournalSizeLimit = 67108864;
constexpr double kCheckPeriodSeconds = 604800;

void log(Platform::LogLevel level, const std::string& text) {
    CorePersistence::logger()->logMessage(level, text);
}

std::uint64_t walSize(const std::string& databasePath) {
    std::error_code ec;
    auto size = std::filesystem::file_size(databasePath + "-wal", ec);
    return ec ? 0 : size;
}

std::string megabytes(std::uint64_t bytes, const char* format = "%.1f") {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, double(bytes) / 1048576.0);
    return buf;
}

std::string seconds(double s, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, s);
    return buf;
}
} // namespace

void PersistenceModule::openTimeMaintenance(
    const std::shared_ptr<CorePersistence::GRDBConnection>& connection) {
    const std::string name = connection->databaseFileName();
    if (auto* pool = dynamic_cast<DatabasePool*>(connection->dbPoolPointer().get())) {
        auto size = walSize(pool->path());
        if (size > kWarningThreshold)
            log(Platform::LogLevel::warning,
                name + " | WAL size at open: " + megabytes(size) + " MB, above 256 MB");
        else
            log(Platform::LogLevel::info, name + " | WAL size at open: " + megabytes(size) + " MB");
    }
    connection->dbPool().writeWithoutTransaction(
        [](Database& db) { db.execute("PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimit)); });
}

std::shared_future<IntegrityCheckResult>
PersistenceModule::scheduleIntegrityCheck(const std::shared_ptr<CorePersistence::GRDBConnection>& connection,
                                          std::function<Platform::Date()> now) {
    auto skipped = [] {
        std::promise<IntegrityCheckResult> p;
        p.set_value(IntegrityCheckResult{});
        return p.get_future().share();
    };
    auto pool = std::dynamic_pointer_cast<DatabasePool>(connection->dbPoolPointer());
    if (!pool)
        return skipped();
    const std::string name = connection->databaseFileName();
    const std::string path = pool->path();
    std::optional<Platform::Date> last;
    try {
        auto minutes = pool->read(
            [](Database& db) { return db.fetchValue<std::int64_t>("PRAGMA user_version").value_or(0); });
        if (minutes >= 1)
            last = Platform::dateWithTimeIntervalSince1970(double(minutes) * 60.0);
    } catch (const std::exception& e) {
        log(Platform::LogLevel::error,
            name + " | could not read the last PRAGMA quick_check date: " + e.what());
    }
    const Platform::Date current = now();
    if (last) {
        double elapsed = std::chrono::duration<double>(current - *last).count();
        if (elapsed >= 0 && elapsed < kCheckPeriodSeconds) {
            log(Platform::LogLevel::info,
                name + " | PRAGMA quick_check skipped: last clean run less than 7 days ago");
            return skipped();
        }
    }
    // The future owns the task: whoever drops the last copy waits for the check to end.
    return std::async(std::launch::async,
                      [pool, name, path, now] {
                          IntegrityCheckResult result;
                          auto start = std::chrono::steady_clock::now();
                          try {
                              CorePersistence::Configuration config;
                              config.readonly = true;
                              CorePersistence::DatabaseQueue checker(path, config);
                              result.rows = checker.read([](Database& db) {
                                  return db.fetchValues<std::string>("PRAGMA quick_check");
                              });
                          } catch (const std::exception& e) {
                              log(Platform::LogLevel::error,
                                  name + " | PRAGMA quick_check failed to run: " + e.what());
                              result.status = IntegrityCheckResult::Status::failedToRun;
                              result.error = e.what();
                              return result;
                          }
                          std::string duration = seconds(
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                              "%.1f");
                          if (result.rows == std::vector<std::string>{"ok"}) {
                              result.status = IntegrityCheckResult::Status::ok;
                              log(Platform::LogLevel::info,
                                  name + " | PRAGMA quick_check ok (took " + duration + "s)");
                              auto minutes = std::int64_t(Platform::timeIntervalSince1970(now()) / 60.0);
                              if (minutes > INT32_MAX)
                                  minutes = INT32_MAX;
                              try {
                                  pool->writeWithoutTransaction([&](Database& db) {
                                      db.execute("PRAGMA user_version = " + std::to_string(minutes));
                                  });
                              } catch (const std::exception& e) {
                                  log(Platform::LogLevel::error,
                                      name + " | could not record the PRAGMA quick_check date: " + e.what());
                              }
                          } else {
                              result.status = IntegrityCheckResult::Status::corrupted;
                              std::string first;
                              for (std::size_t i = 0; i < result.rows.size() && i < 5; ++i)
                                  first += (i ? " | " : "") + result.rows[i];
                              log(Platform::LogLevel::severe, name + " | PRAGMA quick_check found " +
                                                                  std::to_string(result.rows.size()) +
                                                                  " issue(s) — DB IS CORRUPTED (took " +
                                                                  duration + "s). First lines: " + first);
                          }
                          return result;
                      })
        .share();
}

bool PersistenceModule::truncateMessageWAL(CorePersistence::DatabaseWriter& writer,
                                           const std::string& reason) {
    auto* pool = dynamic_cast<DatabasePool*>(&writer);
    std::uint64_t before = pool ? walSize(pool->path()) : 0;
    auto start = std::chrono::steady_clock::now();
    auto text = [&] {
        std::uint64_t after = pool ? walSize(pool->path()) : 0;
        char buf[128];
        std::snprintf(buf, sizeof buf, "WAL %.1f MB -> %.1f MB in %.2f s", double(before) / 1048576.0,
                      double(after) / 1048576.0,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return std::string(buf);
    };
    try {
        writer.writeWithoutTransaction(
            [](Database& db) { db.checkpoint(Database::CheckpointMode::truncate); });
        log(Platform::LogLevel::info, "Message DB | TRUNCATE checkpoint (" + reason + "): " + text());
        return true;
    } catch (const CorePersistence::DatabaseError& e) {
        if (e.resultCode() == SQLITE_BUSY) {
            log(Platform::LogLevel::info,
                "Message DB | TRUNCATE checkpoint (" + reason + ") skipped, database busy: " + text());
        } else {
            log(Platform::LogLevel::warning,
                "Message DB | TRUNCATE checkpoint (" + reason + ") failed: " + e.what() + " — " + text());
        }
        return false;
    } catch (const std::exception& e) {
        log(Platform::LogLevel::warning,
            "Message DB | TRUNCATE checkpoint (" + reason + ") failed: " + e.what() + " — " + text());
        return false;
    }
}

} // namespace Persistence
