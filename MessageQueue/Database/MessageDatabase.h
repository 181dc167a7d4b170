#pragma once
#include "MessageQueue/Database/QueueConnection.h"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MessageQueue {

// The opened message database: its pool and its file name.
struct GRDBConnection {
    std::shared_ptr<QueueDatabase> dbPool;
    std::string databaseFileName;
};

// One schema step; applied once, in its own transaction, by the record layer's migrator.
struct MessageMigrationStep {
    std::uint64_t version = 0;
    std::string identifier;
    std::function<void(CorePersistence::Database&)> migrate;
};

// Version and migrations of the message database.
struct MessageDatabaseSettings {
    static constexpr std::uint64_t appVersion = 7;
    static const std::vector<MessageMigrationStep>& migrations();
};

class FutureDatabaseVersionError : public Platform::QuilloError {
public:
    FutureDatabaseVersionError(std::string databaseName, std::uint64_t databaseVersion,
                               std::uint64_t appVersion);
    std::uint64_t databaseVersion() const { return databaseVersion_; }

private:
    std::uint64_t databaseVersion_;
};

struct MessageDatabaseOptions {
    std::filesystem::path folder;
    std::optional<std::string> fileNameSuffix;
    bool shouldBackup = false;
    int cacheSizeKB = 262144;
};

// "QuilloMessages.sqlite" or "QuilloMessages-<suffix>.sqlite".
std::string messageDatabaseFileName(const std::optional<std::string>& suffix);

// Opens the file as a record-layer pool, checks the version, backs up when
// asked, migrates and applies the journal size limit. Throws
// FutureDatabaseVersionError for a newer schema.
GRDBConnection openMessageDatabase(const MessageDatabaseOptions& options);

// Runs "PRAGMA quick_check" when the last clean run is at least 7 days old
// (minutes since 1970 kept in user_version). Returns true when it ran and passed.
bool runIntegrityCheckIfDue(GRDBConnection& connection,
                            std::chrono::system_clock::time_point now = Platform::now());

// TRUNCATE checkpoint of the write-ahead log.
void truncateMessageWAL(GRDBConnection& connection, const std::string& reason);

} // namespace MessageQueue
