#pragma once
#include "ProcessArchive/SerialConnectionGate.h"
#include <memory>
#include <string>

namespace ProcessArchive {

class ProcessArchiveRepositoryError : public Platform::QuilloError {
public:
    enum class Code { databaseInitializationFailed, invalidSQLIdentifier };
    ProcessArchiveRepositoryError(Code code, std::string message)
        : QuilloError(std::move(message)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The archive database "QuilloArchiveMessage.db" beside the message database.
// The engine cannot attach SQLite files here, so the live messages are read
// through SQLite and copied into an in-memory database attached under the
// alias before each operation that reads them.
class ProcessArchiveRepository {
public:
    static constexpr const char* kArchiveFileName = "QuilloArchiveMessage.db";

    ProcessArchiveRepository(const std::string& archiveDatabasePath, const std::string& sqliteDatabasePath,
                             const std::string& sqliteDatabaseName);

    // Attaches the live-message copy and creates the schema.
    void setUp();
    // Replaces the live-message copy with the rows of the message database, in one read.
    void refreshLiveMessages(Connection& connection);

    static void logWALAboutToBeReplayed(const std::string& archiveDatabasePath);
    static bool isValidIdentifier(const std::string& alias);

    const std::shared_ptr<Connection>& connection() const { return connection_; }
    SerialConnectionGate& gate() const { return *gate_; }
    const std::string& sqliteDatabaseName() const { return sqliteDatabaseName_; }
    const std::string& archiveDatabasePath() const { return archiveDatabasePath_; }
    const std::string& sqliteDatabasePath() const { return sqliteDatabasePath_; }

private:
    std::string sqliteDatabaseName_;
    std::string archiveDatabasePath_;
    std::string sqliteDatabasePath_;
    std::shared_ptr<Database> duckDBDatabase_;
    std::shared_ptr<Connection> connection_;
    std::unique_ptr<SerialConnectionGate> gate_;
};

} // namespace ProcessArchive
