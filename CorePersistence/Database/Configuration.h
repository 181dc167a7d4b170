#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace CorePersistence {

class Database;

// How connections of one database are opened and prepared.
struct Configuration {
    // "PRAGMA foreign_keys = ON" on every connection.
    bool foreignKeysEnabled = true;
    // Open read-only (SQLITE_OPEN_READONLY); reader connections of a pool always are.
    bool readonly = false;
    // Name used in logs and error messages.
    std::string label;
    // Reader connections a DatabasePool opens at most.
    int maximumReaderCount = 5;
    // How long a connection waits for a lock held by another connection
    // before failing with SQLITE_BUSY. Zero fails at once.
    std::chrono::milliseconds busyTimeout{0};
    // Prepared statements each connection keeps for reuse (least recently
    // used go first); zero prepares every statement anew.
    std::size_t statementCacheCapacity = 64;
    // When true, statement arguments appear in error descriptions and traces.
    bool publicStatementArguments = false;
    // Run on every new connection, in order, after the pragmas above.
    std::vector<std::function<void(Database&)>> prepareDatabase;
    // Pools only: called with a read-only connection on an existing non-empty
    // file before the pool first writes to it (its journal-mode switch
    // included); by throwing it refuses the file and leaves it as it was.
    std::function<void(Database&)> acceptExistingFile;
    // Pools only: the file and its write-ahead-log companions are made
    // readable and writable by their owner alone, whatever the umask.
    bool privateFiles = false;

    void addPrepareDatabase(std::function<void(Database&)> step) {
        prepareDatabase.push_back(std::move(step));
    }
};

} // namespace CorePersistence
