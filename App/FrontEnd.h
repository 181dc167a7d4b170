#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Persistence/QuilloPersistenceModule.h"

namespace Platform {
class Container;
}
namespace CorePersistence {
class GRDBConnection;
class GRDBMigrator;
} // namespace CorePersistence

namespace App {

// A failure of the front end whose text is meant for the user as it is.
class FrontEndFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data folder while it is open: its databases are registered in
// `container`, migrated, and closed again once the work is done.
struct DataFolder {
    struct Database {
        Persistence::PersistenceModule::Databases database;
        std::string label;
        std::shared_ptr<CorePersistence::GRDBMigrator> migrator;
        const char* connectionName;
    };
    std::shared_ptr<Platform::Container> container;
    std::filesystem::path root;
    std::shared_ptr<Persistence::PersistenceModule> persistence;
    std::vector<Database> databases;
};

// Opens, guards, archives and migrates every record database in the root
// folder (one process at a time per folder), runs `work` over them and
// closes them again. Returns what `work` returns, or 1 after a failure, which
// one line on `err` explains. Every database is checked before any is
// changed, so a failure before the migrations has changed nothing. The
// databases are registered in `container`, whose owner (the application's
// runtime) closes what is left open at the end. With `quietLog` the log
// shows warnings and worse unless the user chose a level.
int withDataFolder(const std::shared_ptr<Platform::Container>& container, const std::filesystem::path& root,
                   std::ostream& err, const std::function<int(const DataFolder&)>& work, bool quietLog = false);

// What `quillo --root DIR` does until the application shell exists: opens
// the data folder, reports the databases' versions and the message queue's
// counts, and closes it again.
int runHeadless(const std::shared_ptr<Platform::Container>& container, const std::filesystem::path& root,
                std::ostream& out, std::ostream& err);

// One line: the message queue's count of every status.
void reportMessages(const CorePersistence::GRDBConnection& connection, std::ostream& out);

// Loads every module's English string table; the first step of start-up.
void loadStringTables();

} // namespace App
