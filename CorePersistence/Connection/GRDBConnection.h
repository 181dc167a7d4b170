#pragma once

#include <memory>
#include <string>

#include "CorePersistence/Database/DatabaseWriter.h"

namespace CorePersistence {

// One opened record database (a DatabasePool, or a DatabaseQueue in memory),
// shared by reference by every repository that resolves it by name.
class GRDBConnection {
public:
    GRDBConnection(std::shared_ptr<DatabaseWriter> dbPool, std::string databaseFileName)
        : dbPool_(std::move(dbPool)), databaseFileName_(std::move(databaseFileName)) {}

    DatabaseWriter& dbPool() const { return *dbPool_; }
    const std::shared_ptr<DatabaseWriter>& dbPoolPointer() const { return dbPool_; }
    void setDbPool(std::shared_ptr<DatabaseWriter> pool) { dbPool_ = std::move(pool); }
    // The connection name: file name plus "-" and the suffix, no extension.
    const std::string& databaseFileName() const { return databaseFileName_; }

    // Closes the database; a failure is printed, never thrown.
    void close();
    // Removes the file and its "sqlite-wal" and "sqlite-shm" companions
    // (pools only; does not close). Prints the first failure.
    void deleteDatabaseFiles();

private:
    std::shared_ptr<DatabaseWriter> dbPool_;
    std::string databaseFileName_;
};

// Removes path, then path with the extension "sqlite-wal", then "sqlite-shm",
// each when it exists; prints "Deleting Cache File error : ..." on the first failure.
void deleteDatabaseFileSet(const std::string& path);

} // namespace CorePersistence
