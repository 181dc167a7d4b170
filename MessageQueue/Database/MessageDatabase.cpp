#include "MessageQueue/Database/MessageDatabase.h"

#include <sqlite3.h>
#include <chrono>
#include <set>
#include "MessageQueue/MessageQueueModule.h"

namespace MessageQueue {

namespace {
void createSingleColumnIndexes(Connection& db, const std::string& table, const std::string& derivedName,
                               const std::vector<std::string>& columns) {
    for (const auto& column : columns)
        db.execute("CREATE INDEX \"index_" + derivedName + "_on_" + column + "\" ON \"" + table + "\"(\"" + column + "\")");
}

void v1(Connection& db) {
    db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY ON CONFLICT REPLACE CHECK (id = 1), "
               "version INTEGER NOT NULL DEFAULT 1)");
    db.execute("CREATE TABLE message (uuid TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, name TEXT NOT NULL, "
               "status INTEGER NOT NULL, input TEXT NOT NULL, output TEXT, creationDate DATE NOT NULL, lockDate DATE, "
               "doneDate DATE, parentUuid TEXT REFERENCES message(uuid))");
    createSingleColumnIndexes(db, "message", "message", {"name", "status", "creationDate", "lockDate", "doneDate", "parentUuid"});
}

void v2(Connection& db) {
    db.execute("PRAGMA foreign_keys = OFF;");
    db.execute("CREATE TABLE newmessage (uuid TEXT PRIMARY KEY ON CONFLICT REPLACE NOT NULL, name TEXT NOT NULL, "
               "status INTEGER NOT NULL, input TEXT NOT NULL, output TEXT, creationDate DATE NOT NULL, lockDate DATE, "
               "doneDate DATE, groupUuid TEXT, parentUuid TEXT, entityUuid TEXT, sessionUuid TEXT, runner TEXT)");
    createSingleColumnIndexes(db, "newmessage", "newmessage",
                              {"name", "status", "creationDate", "lockDate", "doneDate", "groupUuid", "parentUuid",
                               "entityUuid", "sessionUuid", "runner"});
    db.execute("INSERT INTO newMessage SELECT uuid,name,status,input,output,creationDate,lockDate,doneDate,uuid as groupUuid, "
               "parentUuid,null, null,null FROM message");
    db.execute("DROP TABLE message");
    db.execute("ALTER TABLE newMessage RENAME TO message");
    db.execute("CREATE TABLE event (uuid TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, messageUuid TEXT NOT NULL, "
               "name TEXT NOT NULL, result INTEGER NOT NULL, output TEXT, creationDate DATE NOT NULL, entityUuid TEXT, "
               "failedReason TEXT)");
    createSingleColumnIndexes(db, "event", "event", {"messageUuid", "name", "result", "creationDate", "entityUuid"});
    db.execute("PRAGMA foreign_keys = ON;");
}

void v3(Connection& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_group_status\nON message(groupUuid, status)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_session_name_status\nON message(sessionUuid, name, status)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_name_status\nON message(name, status)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_status_sessionUuid\nON message(status, sessionUuid)");
}

void v4(Connection& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_name_status_creationDate\nON message(name, status, creationDate)");
}

void v5(Connection& db) { db.execute("CREATE INDEX IF NOT EXISTS idx_msg_parent_status\nON message(parentUuid, status)"); }

void v6(Connection& db) {
    db.execute("DELETE FROM event\nWHERE messageUuid IN (SELECT uuid FROM message WHERE name NOT LIKE '%.%')");
    db.execute("DELETE FROM message WHERE name NOT LIKE '%.%'");
}

bool tableExists(Connection& db, const std::string& table) {
    auto& s = db.cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, table);
    bool found = s.step();
    s.reset();
    return found;
}

constexpr const char* kMigrationTable = "schema_migration";
} // namespace

const std::vector<GRDBVersionMigration>& MessageDatabaseSettings::migrations() {
    static const std::vector<GRDBVersionMigration> list{
        {1, "V1_Message_Init", v1},
        {2, "V2_AddErrorManagementAndEventLogger", v2},
        {3, "V3_AddCompositeIndexes", v3},
        {4, "V4_AddPopOrderedIndex", v4},
        {5, "V5_AddParentStatusIndex", v5},
        {6, "V6_PurgeLegacyUnqualifiedMessages", v6},
    };
    return list;
}

std::uint64_t MessageDatabaseSettings::storedVersion(Connection& db) {
    if (!tableExists(db, "appConfiguration")) return 0;
    auto& s = db.cached("SELECT version FROM appConfiguration WHERE id = 1");
    std::uint64_t version = 0;
    if (s.step()) version = static_cast<std::uint64_t>(s.int64(0));
    s.reset();
    return version;
}

void MessageDatabaseSettings::writeVersion(Connection& db, std::uint64_t version) {
    db.execute("INSERT INTO appConfiguration (id, version) VALUES (1, ?)", {static_cast<std::int64_t>(version)});
}

FutureDatabaseVersionError::FutureDatabaseVersionError(std::string databaseName, std::uint64_t databaseVersion,
                                                       std::uint64_t appVersion)
    : QuilloError("The database " + databaseName + " was written by a newer version (schema " +
                  std::to_string(databaseVersion) + ", this build knows " + std::to_string(appVersion) + ")"),
      databaseVersion_(databaseVersion) {}

void migrate(DatabasePool& pool, const std::vector<GRDBVersionMigration>& migrations, std::uint64_t appVersion) {
    auto before = pool.read([](Connection& db) { return MessageDatabaseSettings::storedVersion(db); });
    pool.write([](Connection& db) {
        db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationTable + " (identifier TEXT NOT NULL PRIMARY KEY)");
    });
    auto applied = pool.read([](Connection& db) {
        std::set<std::string> ids;
        Statement s(db.handle(), std::string("SELECT identifier FROM ") + kMigrationTable);
        while (s.step()) ids.insert(s.text(0));
        return ids;
    });
    for (const auto& migration : migrations) {
        if (migration.identifier.empty()) {
            MessageQueueModule::logger()->error("Could not parse migration name: {}", migration.version);
            continue;
        }
        if (applied.count(migration.identifier)) continue;
        pool.write([&](Connection& db) {
            migration.migrate(db);
            db.execute(std::string("INSERT INTO ") + kMigrationTable + " (identifier) VALUES (?)", {migration.identifier});
        });
    }
    if (before < appVersion) pool.write([&](Connection& db) { MessageDatabaseSettings::writeVersion(db, appVersion); });
}

std::string messageDatabaseFileName(const std::optional<std::string>& suffix) {
    std::string name = "QuilloMessages";
    if (suffix && !suffix->empty()) name += "-" + *suffix;
    return name + ".sqlite";
}

GRDBConnection openMessageDatabase(const MessageDatabaseOptions& options) {
    auto fileName = messageDatabaseFileName(options.fileNameSuffix);
    DatabasePoolOptions poolOptions;
    poolOptions.cacheSizeKB = options.cacheSizeKB;
    poolOptions.label = fileName.substr(0, fileName.size() - std::string(".sqlite").size());
    auto path = options.folder / fileName;
    auto pool = DatabasePool::open(path, poolOptions);

    auto stored = pool->read([](Connection& db) { return MessageDatabaseSettings::storedVersion(db); });
    if (stored > MessageDatabaseSettings::appVersion) {
        MessageQueueModule::logger()->error("MessageQueue | refusing {} at version {} (application version {})", fileName,
                                            stored, MessageDatabaseSettings::appVersion);
        throw FutureDatabaseVersionError(fileName, stored, MessageDatabaseSettings::appVersion);
    }
    if (options.shouldBackup && stored >= 1 && stored <= 5) {
        auto backup = path;
        backup += ".backup-v" + std::to_string(stored);
        std::error_code ec;
        std::filesystem::remove(backup, ec);
        Connection db(path, true);
        db.execute("VACUUM INTO ?", {backup.string()});
    }
    migrate(*pool, MessageDatabaseSettings::migrations(), MessageDatabaseSettings::appVersion);
    pool->write([](Connection& db) { db.execute("PRAGMA journal_size_limit = 67108864"); });
    return GRDBConnection{pool, fileName};
}

bool runIntegrityCheckIfDue(GRDBConnection& connection, std::chrono::system_clock::time_point now) {
    auto nowMinutes = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    auto last = connection.dbPool->read([](Connection& db) {
        auto& s = db.cached("PRAGMA user_version");
        std::int64_t v = s.step() ? s.int64(0) : 0;
        s.reset();
        return v;
    });
    if (last >= 1 && (nowMinutes - last) * 60 < 604800) {
        MessageQueueModule::logger()->info("{} | PRAGMA quick_check skipped: last clean run less than 7 days ago",
                                           connection.databaseFileName);
        return false;
    }
    bool clean = connection.dbPool->read([](Connection& db) {
        Statement s(db.handle(), "PRAGMA quick_check");
        bool ok = true;
        while (s.step())
            if (s.text(0) != "ok") ok = false;
        return ok;
    });
    if (!clean) return false;
    connection.dbPool->write([&](Connection& db) { db.execute("PRAGMA user_version = " + std::to_string(nowMinutes)); });
    return true;
}

void truncateMessageWAL(GRDBConnection& connection, const std::string& reason) {
    auto wal = connection.dbPool->path();
    wal += "-wal";
    auto sizeMB = [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(wal, ec);
        return ec ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
    };
    double before = sizeMB();
    auto start = std::chrono::steady_clock::now();
    try {
        connection.dbPool->truncateCheckpoint();
    } catch (const std::exception& e) {
        MessageQueueModule::logger()->warn("Message DB | TRUNCATE checkpoint ({}) skipped, database busy: {}", reason, e.what());
        return;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MessageQueueModule::logger()->info(fmt::format("WAL {:.1f} MB -> {:.1f} MB in {:.2f} s", before, sizeMB(), seconds));
}

} // namespace MessageQueue
