#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Configuration.h"

namespace CorePersistence {

// Opens the record databases with one shared configuration.
class GRDBConnectionFactory {
public:
    struct Options {
        std::filesystem::path baseUrl;
        std::string databaseFileName;
        std::optional<std::string> databaseFileNameSuffix;
        std::string fileExtension = "sqlite";
        bool debugRequest = false;
        std::optional<std::int64_t> cacheSizeKB;
    };
    using DatabaseConfig = Configuration;
    using DatabaseConnection = GRDBConnection;
    using FactoryOptions = Options;

    explicit GRDBConnectionFactory(Options options) : options_(std::move(options)) {}
    GRDBConnectionFactory(std::filesystem::path baseUrl, std::string databaseFileName,
                          std::optional<std::string> suffix, std::string fileExtension,
                          std::optional<std::int64_t> cacheSizeKB = std::nullopt)
        : options_{std::move(baseUrl),
                   std::move(databaseFileName),
                   std::move(suffix),
                   std::move(fileExtension),
                   false,
                   cacheSizeKB} {}
    // A database in the user's temporary folder, extension "sqlite".
    GRDBConnectionFactory(std::string databaseFileName, std::optional<std::string> suffix);

    const Options& options() const { return options_; }

    // databaseFileName + ("-" + suffix when present).
    std::string connectionName() const;
    // baseUrl / (connectionName + "." + fileExtension).
    std::filesystem::path databaseURL() const;

    // Foreign keys on, label = connection name, 16 readers, 10 s busy
    // time-out, arguments in errors only with debugRequest.
    Configuration makeConfiguration() const;

    std::shared_ptr<GRDBConnection> open(const std::filesystem::path& at, Configuration config) const;
    std::shared_ptr<GRDBConnection> open(Configuration config) const;
    // Opens inside a coordinated write access to the file (one process-wide
    // lock per path, so two openers of one file never interleave).
    std::shared_ptr<GRDBConnection> openCoordinated(Configuration config) const;
    std::shared_ptr<GRDBConnection> openInMemory(Configuration config) const;
    std::shared_ptr<GRDBConnection> open() const { return open(makeConfiguration()); }
    std::shared_ptr<GRDBConnection> openCoordinated() const { return openCoordinated(makeConfiguration()); }
    std::shared_ptr<GRDBConnection> openInMemory() const { return openInMemory(makeConfiguration()); }

    // Bytes of write-ahead log a checkpoint leaves on disk at most.
    static constexpr std::int64_t journalSizeLimit = 67108864;

    // Prepares every new SQLite connection: persistent WAL and its size limit
    // (file databases that are not read-only), page-cache size, statement tracing.
    void setup(Database& database, bool isInMemory) const;

    // Removes the database file when it exists (errors propagate).
    void deleteDatabaseFile() const;
    // Removes the file and its "sqlite-wal"/"sqlite-shm" companions; prints failures.
    void deleteDatabaseFiles() const;

private:
    Options options_;
};

} // namespace CorePersistence
