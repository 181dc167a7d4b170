#include "CorePersistence/Connection/GRDBConnection.h"

#include <filesystem>
#include <iostream>

namespace CorePersistence {

void GRDBConnection::close() {
    try {
        if (dbPool_)
            dbPool_->close();
    } catch (...) {
        std::cout << "Could not close database with name " << databaseFileName_ << std::endl;
    }
}

void GRDBConnection::deleteDatabaseFiles() {
    if (!dbPool_ || dbPool_->isInMemory())
        return;
    deleteDatabaseFileSet(dbPool_->path());
}

void deleteDatabaseFileSet(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path base(path);
    for (const fs::path& p : {base, fs::path(base).replace_extension("sqlite-wal"),
                              fs::path(base).replace_extension("sqlite-shm")}) {
        std::error_code ec;
        if (!fs::exists(p, ec))
            continue;
        if (!fs::remove(p, ec) && ec) {
            std::cout << "Deleting Cache File error : " << ec.message() << std::endl;
            return;
        }
    }
}

} // namespace CorePersistence
