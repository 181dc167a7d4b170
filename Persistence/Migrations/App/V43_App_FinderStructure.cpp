/*
 * Creates tables for a file catalog per source and then imports the integrity files already on
 * disk. migrate must run first, since the import is given the database to save into. updateData
 * handles type 5 sources one by one, and a missing file or a failed import does not stop the
 * others.
 */
#include "Persistence/Migrations/App/AppMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V43_App_FinderStructure::migrate(Database& db) {
    // uuid is the internalUuid of the source, with at most one row per source. It has to be unique
    // because finderFile refers to it, and SQLite requires that of a referenced column.
    db.execute("CREATE TABLE \"finderCatalogIntegrity\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE "
               "AUTOINCREMENT, "
               "\"uuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE REFERENCES \"source\"(\"internalUuid\"), "
               "\"snapshotDate\" DATE NOT NULL, \"syncDate\" DATE NOT NULL)");
    // parentNodeUuid is the one column that may be NULL, which allows a node without a parent.
    // nodeUuid is indexed but may repeat.
    db.execute(
        "CREATE TABLE \"finderFile\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
        "\"uuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, \"nodeUuid\" TEXT NOT NULL, \"type\" INTEGER NOT "
        "NULL DEFAULT 1, "
        "\"status\" INTEGER NOT NULL DEFAULT 0, \"name\" TEXT NOT NULL, \"creationDate\" DATE NOT NULL, "
        "\"attributeModificationDate\" DATE NOT NULL, \"contentModificationDate\" DATE NOT NULL, "
        "\"parentNodeUuid\" TEXT, "
        "\"catalogIntegrityUuid\" TEXT NOT NULL REFERENCES \"finderCatalogIntegrity\"(\"uuid\"))");
    db.execute("CREATE INDEX \"finderFile_on_nodeUuid\" ON \"finderFile\"(\"nodeUuid\")");
    db.execute("CREATE INDEX \"finderFile_on_parentNodeUuid\" ON \"finderFile\"(\"parentNodeUuid\")");
    db.execute(
        "CREATE INDEX \"finderFile_on_catalogIntegrityUuid\" ON \"finderFile\"(\"catalogIntegrityUuid\")");
}

void V43_App_FinderStructure::updateData(Database& db) {
    auto sources = db.fetchAll("SELECT internalUuid, url, lastIngestionDate FROM source WHERE type = 5");
    auto config = resolveOptional<PersistenceModuleConfig>();
    auto importer = resolveOptional<FinderIntegrityMigratorHelper>();
    for (const auto& source : sources) {
        auto uuid = source.get<std::string>("internalUuid");
        // Without a configuration there is no folder, and each source is then logged and skipped.
        auto folder = config ? config->integrityURLForDataStorage() : std::nullopt;
        if (!folder) {
            logMigration(Platform::LogLevel::severe, "Could not build integrity path for source " + uuid);
            continue;
        }
        auto file = *folder / uuid / "tavik-integrity.json";
        std::error_code ec;
        // The error code overload does not throw; a path that cannot be checked counts as missing.
        if (!std::filesystem::exists(file, ec)) {
            logMigration(Platform::LogLevel::info, "There is no integrity file for source " + uuid);
            continue;
        }
        if (!importer)
            continue;
        // A source without an ingestion date gets the current time, so the importer is passed a
        // real date.
        auto snapshot = source.get<std::optional<Platform::Date>>("lastIngestionDate")
                            .value_or(Platform::now());
        try {
            // One savepoint per source undoes a half-finished import while keeping those of
            // earlier sources.
            db.inSavepoint([&] { importer->save(db, file, uuid, snapshot); });
        } catch (const std::exception& e) {
            logMigration(Platform::LogLevel::severe,
                         "Unknown error while saving integrity for source " + uuid);
            logMigration(Platform::LogLevel::error, e.what());
        }
    }
}

} // namespace Persistence
