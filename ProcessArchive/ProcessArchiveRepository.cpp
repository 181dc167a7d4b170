#include "ProcessArchive/ProcessArchiveRepository.h"

#include "MessageQueue/Database/QueueConnection.h"
#include "ProcessArchive/ArchiveLog.h"
#include <chrono>
#include <filesystem>
#include <locale.h>
#include <wctype.h>

namespace ProcessArchive {

namespace {
// Decodes UTF-8 into code points; false on malformed text.
bool decodeUTF8(const std::string& text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            return false;
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            if (i + static_cast<std::size_t>(k) >= text.size())
                return false;
            unsigned char cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

locale_t utf8Locale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool isLetter(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    auto locale = utf8Locale();
    return locale && iswalpha_l(static_cast<wint_t>(cp), locale);
}

bool isDigit(char32_t cp) {
    if (cp < 0x80)
        return cp >= '0' && cp <= '9';
    auto locale = utf8Locale();
    return locale && iswalnum_l(static_cast<wint_t>(cp), locale) &&
           !iswalpha_l(static_cast<wint_t>(cp), locale);
}
} // namespace

bool ProcessArchiveRepository::isValidIdentifier(const std::string& alias) {
    std::vector<char32_t> cps;
    if (alias.empty() || !decodeUTF8(alias, cps) || cps.empty())
        return false;
    if (!(isLetter(cps[0]) || cps[0] == '_'))
        return false;
    for (auto cp : cps)
        if (!(isLetter(cp) || isDigit(cp) || cp == '_'))
            return false;
    return true;
}

ProcessArchiveRepository::ProcessArchiveRepository(const std::string& archiveDatabasePath,
                                                   const std::string& sqliteDatabasePath,
                                                   const std::string& sqliteDatabaseName)
    : archiveDatabasePath_(archiveDatabasePath), sqliteDatabasePath_(sqliteDatabasePath) {
    std::string alias = sqliteDatabaseName;
    const std::string suffix = ".sqlite";
    if (alias.size() >= suffix.size() &&
        alias.compare(alias.size() - suffix.size(), suffix.size(), suffix) == 0)
        alias.resize(alias.size() - suffix.size());
    sqliteDatabaseName_ = alias;
    if (!isValidIdentifier(alias))
        throw ProcessArchiveRepositoryError(ProcessArchiveRepositoryError::Code::invalidSQLIdentifier,
                                            "\"" + alias + "\" is not a valid SQL identifier");
    logWALAboutToBeReplayed(archiveDatabasePath);
    try {
        duckDBDatabase_ = std::make_shared<Database>(archiveDatabasePath);
        connection_ = std::make_shared<Connection>(duckDBDatabase_);
    } catch (const std::exception& e) {
        throw ProcessArchiveRepositoryError(ProcessArchiveRepositoryError::Code::databaseInitializationFailed,
                                            e.what());
    }
    gate_ = std::make_unique<SerialConnectionGate>(connection_);
}

void ProcessArchiveRepository::logWALAboutToBeReplayed(const std::string& archiveDatabasePath) {
    std::error_code ec;
    auto size = std::filesystem::file_size(archiveDatabasePath + ".wal", ec);
    if (ec || size == 0)
        return;
    repositoryLogger()->info("Replaying archive WAL before open: {} bytes", size);
}

void ProcessArchiveRepository::setUp() {
    const auto& a = sqliteDatabaseName_;
    auto& c = *connection_;
    auto attached = c.query("SELECT COUNT(*) FROM duckdb_databases() WHERE database_name = '" + a + "'");
    if (attached.int64(0, 0).value_or(0) == 0)
        c.execute("ATTACH ':memory:' AS " + a + ";");
    c.execute("CREATE TABLE IF NOT EXISTS " + a +
              ".message (uuid VARCHAR, name VARCHAR, status VARCHAR, input VARCHAR, output VARCHAR, "
              "creationDate VARCHAR, "
              "lockDate VARCHAR, doneDate VARCHAR, groupUuid VARCHAR, parentUuid VARCHAR, entityUuid "
              "VARCHAR, sessionUuid VARCHAR, "
              "runner VARCHAR)");
    c.execute("CREATE TABLE IF NOT EXISTS ArchivedMessage (\n    uuid TEXT PRIMARY KEY NOT NULL,\n    name "
              "TEXT NOT NULL,\n"
              "    status BIGINT NOT NULL,\n    input TEXT NOT NULL,\n    output TEXT,\n    creationDate "
              "TIMESTAMP NOT NULL,\n"
              "    lockDate TIMESTAMP,\n    doneDate TIMESTAMP,\n    groupUuid TEXT,\n    parentUuid TEXT,\n "
              "   entityUuid TEXT,\n"
              "    sessionUuid TEXT,\n    runner TEXT\n)");
    // A view over another catalog lives with this connection; it is made again at every start.
    c.execute("CREATE OR REPLACE TEMP VIEW AllMessageView AS\nSELECT\n    uuid,\n    name,\n    CAST(status "
              "AS BIGINT) as status,\n"
              "    input,\n    output,\n    CAST(creationDate AS TIMESTAMP) as creationDate,\n    "
              "CAST(lockDate AS TIMESTAMP) as lockDate,\n"
              "    CAST(doneDate AS TIMESTAMP) as doneDate,\n    groupUuid,\n    parentUuid,\n    "
              "entityUuid,\n    sessionUuid,\n"
              "    runner,\n    'sqlite' AS origin\nFROM  " +
              a +
              ".message\n\nUNION ALL\n\nSELECT\n    uuid,\n    name,\n    status,\n    input,\n    output,\n "
              "   creationDate,\n"
              "    lockDate,\n    doneDate,\n    groupUuid,\n    parentUuid,\n    entityUuid,\n    "
              "sessionUuid,\n    runner,\n"
              "    'duckdb' AS origin\nFROM ArchivedMessage\nWHERE uuid NOT IN (SELECT uuid FROM " +
              a + ".message)");
    c.execute("CREATE TABLE IF NOT EXISTS FileEvent (\n    absoluteFilePath TEXT NOT NULL,\n    entityUuid "
              "TEXT NOT NULL,\n"
              "    eventTimestamp TIMESTAMP NOT NULL,\n    eventName TEXT NOT NULL\n)");
}

void ProcessArchiveRepository::refreshLiveMessages(Connection& connection) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    try {
        CorePersistence::Configuration configuration;
        configuration.readonly = true;
        configuration.busyTimeout = std::chrono::milliseconds(10000);
        configuration.label = sqliteDatabaseName_;
        auto db = CorePersistence::Database::open(sqliteDatabasePath_, configuration);
        // In the column order of the attached copy.
        MessageQueue::Statement s(
            *db, "SELECT uuid, name, status, input, output, creationDate, lockDate, doneDate, groupUuid, "
                 "parentUuid, entityUuid, sessionUuid, runner FROM message");
        while (s.step()) {
            std::vector<std::optional<std::string>> row;
            for (int c = 0; c < s.columnCount(); ++c)
                row.push_back(s.optionalText(c));
            rows.push_back(std::move(row));
        }
    } catch (const CorePersistence::DatabaseError& e) {
        throw DatabaseError(std::string("cannot read the message database: ") + e.what());
    }
    connection.execute("DELETE FROM " + sqliteDatabaseName_ + ".message");
    if (!rows.empty())
        connection.append(sqliteDatabaseName_, "main", "message", rows);
}

} // namespace ProcessArchive
