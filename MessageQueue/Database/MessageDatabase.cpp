/*
 * Defines the message database's schema history and opens, checks and tidies its file. Opening
 * reads the stored version first, refuses a file from a newer application, optionally makes a
 * backup, takes over an older migration record and only then migrates. The integrity check and the
 * WAL truncation are separate calls on the opened connection. The migration functions build on
 * each other, so index and table names chosen in an early step matter to later ones.
 */
#include "MessageQueue/Database/MessageDatabase.h"

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "MessageQueue/MessageQueueModule.h"
#include <chrono>

namespace MessageQueue {

namespace {
// Makes one index per column, such as index_newmessage_on_name. SQL cannot bind identifiers as
// parameters, so the names are spliced into the text.
void createSingleColumnIndexes(CorePersistence::Database& db, const std::string& table,
                               const std::string& derivedName, const std::vector<std::string>& columns) {
    for (const auto& column : columns)
        db.execute("CREATE INDEX \"index_" + derivedName + "_on_" + column + "\" ON \"" + table + "\"(\"" +
                   column + "\")");
}

void v1(CorePersistence::Database& db) {
    // The check allows only id 1 and a conflict replaces the row, so the table holds at most one
    // row.
    db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY ON CONFLICT REPLACE CHECK (id = 1), "
               "version INTEGER NOT NULL DEFAULT 1)");
    db.execute("CREATE TABLE message (uuid TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, name TEXT NOT NULL, "
               "status INTEGER NOT NULL, input TEXT NOT NULL, output TEXT, creationDate DATE NOT NULL, "
               "lockDate DATE, "
               "doneDate DATE, parentUuid TEXT REFERENCES message(uuid))");
    createSingleColumnIndexes(db, "message", "message",
                              {"name", "status", "creationDate", "lockDate", "doneDate", "parentUuid"});
}

// Rebuilds the message table by create, copy, drop and rename, because ALTER TABLE in SQLite
// cannot change the primary key or remove the reference on parentUuid.
void v2(CorePersistence::Database& db) {
    db.execute("PRAGMA foreign_keys = OFF;");
    db.execute(
        "CREATE TABLE newmessage (uuid TEXT PRIMARY KEY ON CONFLICT REPLACE NOT NULL, name TEXT NOT NULL, "
        "status INTEGER NOT NULL, input TEXT NOT NULL, output TEXT, creationDate DATE NOT NULL, lockDate "
        "DATE, "
        "doneDate DATE, groupUuid TEXT, parentUuid TEXT, entityUuid TEXT, sessionUuid TEXT, runner TEXT)");
    // SQLite keeps index names when a table is renamed, so these stay index_newmessage_on_... on
    // the final message table. The last migration drops some of them by that name.
    createSingleColumnIndexes(db, "newmessage", "newmessage",
                              {"name", "status", "creationDate", "lockDate", "doneDate", "groupUuid",
                               "parentUuid", "entityUuid", "sessionUuid", "runner"});
    // Values are matched by position, so the thirteen selected items must follow the column order
    // of the new table. Each old message gets its own uuid as groupUuid, making it a group of one.
    // Table names ignore case, so newMessage is the table created above.
    db.execute("INSERT INTO newMessage SELECT "
               "uuid,name,status,input,output,creationDate,lockDate,doneDate,uuid as groupUuid, "
               "parentUuid,null, null,null FROM message");
    // This also removes the indexes the first migration made on the old table, and frees the name
    // for the rename.
    db.execute("DROP TABLE message");
    db.execute("ALTER TABLE newMessage RENAME TO message");
    db.execute(
        "CREATE TABLE event (uuid TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, messageUuid TEXT NOT NULL, "
        "name TEXT NOT NULL, result INTEGER NOT NULL, output TEXT, creationDate DATE NOT NULL, entityUuid "
        "TEXT, "
        "failedReason TEXT)");
    createSingleColumnIndexes(db, "event", "event",
                              {"messageUuid", "name", "result", "creationDate", "entityUuid"});
    db.execute("PRAGMA foreign_keys = ON;");
}

void v3(CorePersistence::Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_group_status\nON message(groupUuid, status)");
    db.execute(
        "CREATE INDEX IF NOT EXISTS idx_msg_session_name_status\nON message(sessionUuid, name, status)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_name_status\nON message(name, status)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_status_sessionUuid\nON message(status, sessionUuid)");
}

void v4(CorePersistence::Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_name_status_creationDate\nON message(name, status, "
               "creationDate)");
}

void v5(CorePersistence::Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_parent_status\nON message(parentUuid, status)");
}

void v6(CorePersistence::Database& db) {
    // Events go first: the subquery finds them through the message rows that the next statement
    // deletes. A name without a dot, such as Import, is purged, while Import.Start stays.
    db.execute(
        "DELETE FROM event\nWHERE messageUuid IN (SELECT uuid FROM message WHERE name NOT LIKE '%.%')");
    db.execute("DELETE FROM message WHERE name NOT LIKE '%.%'");
}

// Pops and observations without names take the oldest ready rows in the order
// of (status, creationDate). The dropped indexes are prefixes of composite ones
// or serve no query: every write to a message updated all of them.
void v7(CorePersistence::Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS idx_msg_status_creationDate\nON message(status, creationDate)");
    // The name, group, parent and session indexes here are each the leading columns of a composite
    // index from an earlier step; idx_msg_name_status, for one, is covered by
    // idx_msg_name_status_creationDate.
    for (const char* index :
         {"index_newmessage_on_name", "idx_msg_name_status", "index_newmessage_on_groupUuid",
          "index_newmessage_on_parentUuid", "index_newmessage_on_sessionUuid", "index_newmessage_on_lockDate",
          "index_newmessage_on_doneDate"})
        db.execute(std::string("DROP INDEX IF EXISTS ") + index);
}

// Files first migrated by this module's own migrator kept the applied
// identifiers in "schema_migration"; the record layer keeps them in its own table.
void adoptLegacyMigrationTable(CorePersistence::Database& db) {
    if (!db.tableExists("schema_migration"))
        return;
    db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + CorePersistence::DatabaseMigrator::tableName +
               " (identifier TEXT NOT NULL PRIMARY KEY)");
    // Identifiers already present are left alone. Once copied, they mark the steps as applied;
    // otherwise the first migration would run again and fail on tables that exist.
    db.execute(std::string("INSERT OR IGNORE INTO ") + CorePersistence::DatabaseMigrator::tableName +
               " (identifier) SELECT identifier FROM schema_migration");
    // With the old table gone, the check at the top ends this function at once on later opens.
    db.execute("DROP TABLE schema_migration");
}
} // namespace

// The list is built on first use and lives until the program ends, so the reference stays valid.
// Identifiers are stored in databases as applied steps; a renamed one would look like a step still
// to run.
const std::vector<MessageMigrationStep>& MessageDatabaseSettings::migrations() {
    static const std::vector<MessageMigrationStep> list{
        {1, "V1_Message_Init", v1},         {2, "V2_AddErrorManagementAndEventLogger", v2},
        {3, "V3_AddCompositeIndexes", v3},  {4, "V4_AddPopOrderedIndex", v4},
        {5, "V5_AddParentStatusIndex", v5}, {6, "V6_PurgeLegacyUnqualifiedMessages", v6},
        {7, "V7_IndexesForFlatPops", v7},
    };
    return list;
}

FutureDatabaseVersionError::FutureDatabaseVersionError(std::string databaseName,
                                                       std::uint64_t databaseVersion,
                                                       std::uint64_t appVersion)
    : QuilloError("The database " + databaseName + " was written by a newer version (schema " +
                  std::to_string(databaseVersion) + ", this build knows " + std::to_string(appVersion) + ")"),
      databaseVersion_(databaseVersion) {}

// An absent or empty suffix gives QuilloMessages.sqlite; the suffix test gives
// QuilloMessages-test.sqlite.
std::string messageDatabaseFileName(const std::optional<std::string>& suffix) {
    std::string name = "QuilloMessages";
    if (suffix && !suffix->empty())
        name += "-" + *suffix;
    return name + ".sqlite";
}

GRDBConnection openMessageDatabase(const MessageDatabaseOptions& options) {
    // Used for log lines, the error and the returned connection. The factory puts together its own
    // name from the same base and suffix, so change both places together.
    auto fileName = messageDatabaseFileName(options.fileNameSuffix);
    CorePersistence::GRDBConnectionFactory::Options factoryOptions;
    factoryOptions.baseUrl = options.folder;
    factoryOptions.databaseFileName = "QuilloMessages";
    if (options.fileNameSuffix && !options.fileNameSuffix->empty())
        factoryOptions.databaseFileNameSuffix = options.fileNameSuffix;
    // Values below 1 leave the factory's own setting in place.
    if (options.cacheSizeKB >= 1)
        factoryOptions.cacheSizeKB = options.cacheSizeKB;
    CorePersistence::GRDBConnectionFactory factory(factoryOptions);
    auto path = factory.databaseURL();
    auto connection = factory.open();
    auto& pool = connection->dbPool();

    auto stored = pool.read(
        [](CorePersistence::Database& db) { return CorePersistence::AppDatabaseSettings::readVersion(db); });
    // Thrown before the backup and the migrations, so a schema this build does not know is not
    // altered.
    if (stored > MessageDatabaseSettings::appVersion) {
        MessageQueueModule::logger()->error(
            "MessageQueue | refusing {} at version {} (application version {})", fileName, stored,
            MessageDatabaseSettings::appVersion);
        throw FutureDatabaseVersionError(fileName, stored, MessageDatabaseSettings::appVersion);
    }
    // Versions 1 to 5 are backed up; version 3, for example, adds .backup-v3 to the database path.
    // Version 0 and versions from 6 up get no backup.
    if (options.shouldBackup && stored >= 1 && stored <= 5) {
        auto backup = path;
        backup += ".backup-v" + std::to_string(stored);
        std::error_code ec;
        // VACUUM INTO fails if its target exists and is not empty, so an earlier backup of the
        // same version has to go first.
        std::filesystem::remove(backup, ec);
        // VACUUM cannot run inside a transaction.
        pool.writeWithoutTransaction([&](CorePersistence::Database& db) {
            db.execute("VACUUM INTO ?", CorePersistence::arguments(backup.string()));
        });
    }
    // Must come before the migrator, which decides from its own table which steps are left to run.
    pool.write([](CorePersistence::Database& db) { adoptLegacyMigrationTable(db); });
    CorePersistence::GRDBMigrator(connection, makeMessageDatabaseSettings()).migrate();
    // 67108864 bytes are 64 MiB. SQLite does not store this limit in the file, so it is set at
    // each open.
    pool.writeWithoutTransaction(
        [](CorePersistence::Database& db) { db.execute("PRAGMA journal_size_limit = 67108864"); });
    return GRDBConnection{std::make_shared<QueueDatabase>(connection->dbPoolPointer()), fileName};
}

// Keeps the time of the last clean check, in minutes since the epoch, in user_version. Returns
// true only when the check ran and found nothing; a skipped check and a failed one both give
// false.
bool runIntegrityCheckIfDue(GRDBConnection& connection, std::chrono::system_clock::time_point now) {
    auto nowMinutes = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    auto& db = connection.dbPool->writer();
    auto last = db.read([](CorePersistence::Database& d) {
        return d.fetchValue<std::int64_t>("PRAGMA user_version").value_or(0);
    });
    // 604800 seconds are 7 days, or 10080 minutes. With last at 1000, a call at 11079 is skipped
    // (604740 seconds) and one at 11080 runs. A value of 0 means no clean run is recorded.
    if (last >= 1 && (nowMinutes - last) * 60 < 604800) {
        MessageQueueModule::logger()->info(
            "{} | PRAGMA quick_check skipped: last clean run less than 7 days ago",
            connection.databaseFileName);
        return false;
    }
    bool clean = db.read([](CorePersistence::Database& d) {
        bool ok = true;
        // SQLite answers with a single ok row, or with rows describing the problems found.
        for (const auto& line : d.fetchValues<std::string>("PRAGMA quick_check"))
            if (line != "ok")
                ok = false;
        return ok;
    });
    // Leaves the old time in place, so the next call checks again.
    if (!clean)
        return false;
    db.write([&](CorePersistence::Database& d) {
        d.execute("PRAGMA user_version = " + std::to_string(nowMinutes));
    });
    return true;
}

void truncateMessageWAL(GRDBConnection& connection, const std::string& reason) {
    // SQLite keeps the write-ahead log beside the database, under the same name with -wal added.
    auto wal = connection.dbPool->path();
    wal += "-wal";
    auto sizeMB = [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(wal, ec);
        // An unreadable or absent log counts as 0 MB, so measuring cannot throw.
        return ec ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
    };
    double before = sizeMB();
    auto start = std::chrono::steady_clock::now();
    try {
        // Truncation is housekeeping: an exception here is logged and goes no further, and the log
        // file waits for a later call.
        connection.dbPool->truncateCheckpoint();
    } catch (const std::exception& e) {
        MessageQueueModule::logger()->warning(
            "Message DB | TRUNCATE checkpoint ({}) skipped, database busy: {}", reason, e.what());
        return;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MessageQueueModule::logger()->info("WAL {:.1f} MB -> {:.1f} MB in {:.2f} s", before, sizeMB(), seconds);
}

} // namespace MessageQueue
