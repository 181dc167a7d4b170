#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "MessageQueue/Database/SQLiteConnection.h"

namespace MessageQueue {

// The opened message database: its pool and its file name.
struct GRDBConnection {
    std::shared_ptr<DatabasePool> dbPool;
    std::string databaseFileName;
};

// One schema step; applied once, in its own transaction.
struct GRDBVersionMigration {
    std::uint64_t version = 0;
    std::string identifier;
    std::function<void(Connection&)> migrate;
};

// Version and migrations of the message database.
struct MessageDatabaseSettings {
    static constexpr std::uint64_t appVersion = 6;
    static const std::vector<GRDBVersionMigration>& migrations();
    // 0 for a new file (no appConfiguration table or row).
    static std::uint64_t storedVersion(Connection& db);
    static void writeVersion(Connection& db, std::uint64_t version);
};

class FutureDatabaseVersionError : public Platform::QuilloError {
public:
    FutureDatabaseVersionError(std::string databaseName, std::uint64_t databaseVersion, std::uint64_t appVersion);
    std::uint64_t databaseVersion() const { return databaseVersion_; }

private:
    std::uint64_t databaseVersion_;
};

// Applies the migrations not yet recorded, in list order, then records the
// application version when the stored one was lower.
void migrate(DatabasePool& pool, const std::vector<GRDBVersionMigration>& migrations, std::uint64_t appVersion);

struct MessageDatabaseOptions {
    std::filesystem::path folder;
    std::optional<std::string> fileNameSuffix;
    bool shouldBackup = false;
    int cacheSizeKB = 262144;
};

// "QuilloMessages.sqlite" or "QuilloMessages-<suffix>.sqlite".
std::string messageDatabaseFileName(const std::optional<std::string>& suffix);

// Opens, checks the version, backs up when asked, migrates and applies the
// journal size limit. Throws FutureDatabaseVersionError for a newer schema.
GRDBConnection openMessageDatabase(const MessageDatabaseOptions& options);

// Runs "PRAGMA quick_check" when the last clean run is at least 7 days old
// (minutes since 1970 kept in user_version). Returns true when it ran and passed.
bool runIntegrityCheckIfDue(GRDBConnection& connection, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// TRUNCATE checkpoint of the write-ahead log.
void truncateMessageWAL(GRDBConnection& connection, const std::string& reason);

} // namespace MessageQueue
