/*
 * Sets up storage for video sequences, markers, bins and albums, then moves older albums into it.
 * The schema part creates six tables together or none. The data part reads albums through
 * LegacyAlbumMigrationHelper, inserts each one with its id, then its contents if it is a plain
 * album, and lets the helper drop the old tables last. It needs the album and albumContent tables,
 * so migrate has to run before updateData.
 */
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V11_UserData_VideoSequence::migrate(Database& db) {
    // This one table stands for all six: the CREATE statements below have no IF NOT EXISTS and
    // would fail on a second run.
    if (db.tableExists("videoSequence"))
        return;
    // A second sequence with the same master, start, duration and timescale replaces the first and
    // gets a new id. The raw integers are compared, so duration 100 at timescale 25 and 200 at
    // timescale 50 count as different.
    db.execute("CREATE TABLE \"videoSequence\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" "
               "TEXT NOT NULL, "
               "\"masterInternalUuid\" TEXT NOT NULL, \"title\" TEXT, \"description\" TEXT, \"startValue\" "
               "INTEGER NOT NULL, "
               "\"durationValue\" INTEGER NOT NULL, \"timescale\" INTEGER NOT NULL, "
               "UNIQUE (\"masterInternalUuid\", \"startValue\", \"durationValue\", \"timescale\") ON "
               "CONFLICT REPLACE)");
    // The timecode and timescale are TEXT, so uniqueness compares characters: 10 and 010 are two
    // markers.
    db.execute("CREATE TABLE \"videoMarker\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" "
               "TEXT NOT NULL, "
               "\"masterInternalUuid\" TEXT NOT NULL, \"title\" TEXT, \"description\" TEXT, "
               "\"timecodeValue\" TEXT NOT NULL, "
               "\"timescale\" TEXT NOT NULL, UNIQUE (\"masterInternalUuid\", \"timecodeValue\", "
               "\"timescale\") ON CONFLICT REPLACE)");
    db.execute(
        "CREATE TABLE \"bin\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" TEXT NOT NULL, "
        "\"name\" TEXT NOT NULL, "
        "\"formatedFrameDurationValue\" INTEGER DEFAULT NULL, \"formatedFrameWidth\" INTEGER DEFAULT NULL, "
        "\"formatedFrameHeight\" INTEGER DEFAULT NULL, \"formatedTimescale\" INTEGER DEFAULT NULL, "
        "\"createdDate\" DATE NOT NULL, "
        "\"parentFolder\" INTEGER DEFAULT NULL, \"status\" INTEGER DEFAULT 0)");
    // The key is the position in the bin: writing to an occupied position replaces its entry,
    // while one sequence may stand at several positions. Rows with a NULL order never collide, as
    // SQLite treats NULLs in such a key as distinct.
    db.execute("CREATE TABLE \"binContent\" (\"binId\" INTEGER NOT NULL REFERENCES \"bin\"(\"id\") ON DELETE "
               "CASCADE ON UPDATE CASCADE, "
               "\"sequenceId\" INTEGER NOT NULL REFERENCES \"videoSequence\"(\"id\") ON DELETE CASCADE ON "
               "UPDATE CASCADE, \"order\" INTEGER, "
               "PRIMARY KEY (\"binId\", \"order\") ON CONFLICT REPLACE)");
    db.execute("CREATE TABLE \"album\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
               "\"internalUuid\" TEXT NOT NULL, "
               "\"name\" TEXT NOT NULL ON CONFLICT REPLACE, \"order\" INTEGER DEFAULT 0, \"status\" INTEGER "
               "DEFAULT 0, \"createdDate\" DATE, "
               "\"isDemo\" BOOLEAN DEFAULT 0, \"albumType\" ANY DEFAULT NULL, \"smartQuery\" TEXT DEFAULT "
               "NULL, \"parent\" INTEGER DEFAULT NULL, "
               "\"count\" INTEGER DEFAULT NULL)");
    // The key keeps a representation at most once per album. The reference has no delete action,
    // so with foreign keys enforced an album's contents must go before the album.
    db.execute("CREATE TABLE \"albumContent\" (\"albumId\" INTEGER NOT NULL ON CONFLICT REPLACE REFERENCES "
               "\"album\"(\"id\"), "
               "\"representationInternalUuid\" TEXT NOT NULL ON CONFLICT REPLACE, "
               "PRIMARY KEY (\"representationInternalUuid\", \"albumId\") ON CONFLICT REPLACE)");
    // The primary key starts with the representation, so it cannot serve a search by album alone.
    db.execute("CREATE INDEX \"albumContent_on_albumId\" ON \"albumContent\"(\"albumId\")");
    db.execute("CREATE INDEX \"albumContent_on_representationInternalUuid\" ON "
               "\"albumContent\"(\"representationInternalUuid\")");
}

void V11_UserData_VideoSequence::updateData(Database& db) {
    auto legacy = resolveOptional<LegacyAlbumMigrationHelper>();
    if (!legacy)
        return;
    // Only this read is guarded. An exception from the copying below propagates and leaves before
    // dropOldTables is called.
    std::vector<CorePersistence::Row> albums;
    try {
        albums = legacy->albums();
    } catch (...) {
        return; // the old album tables cannot be read: nothing to move
    }
    for (const auto& album : albums) {
        // The three grow in step, so each mark binds the value of the column at the same place: id
        // and name give two names, two marks and two values.
        std::string columns, marks;
        CorePersistence::StatementArguments values;
        for (std::size_t i = 0; i < album.count(); ++i) {
            const auto& name = album.columnNames()[i];
            // Only the columns this table has; the names come from the older table, so check them.
            if (!CorePersistence::hasColumn(db, name, "album"))
                continue;
            // Quoting is required, since album has a column named order, an SQL keyword.
            columns += (columns.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(name);
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(album.value(i));
        }
        // The old id is inserted too, so the albumId values of the contents still point at the
        // right album.
        db.execute("INSERT INTO album (" + columns + ") VALUES (" + marks + ")", values);
        auto type = album.get<std::optional<std::int64_t>>("albumType");
        // Type 0 or NULL goes on to copy contents; others, such as 1 (smart) or 2 (folder), move
        // as the album row alone.
        if (type && *type != 0)
            continue;
        auto id = album.get<std::int64_t>("id");
        for (const auto& content : legacy->contents(id))
            db.execute("INSERT INTO albumContent (albumId, representationInternalUuid) VALUES (?, ?)",
                       CorePersistence::arguments(content.get<std::int64_t>("albumId"),
                                                  content.get<std::string>("representationInternalUuid")));
    }
    // Comes last because the loop still reads contents through the helper; it also runs when there
    // were no albums.
    legacy->dropOldTables();
}

} // namespace Persistence
