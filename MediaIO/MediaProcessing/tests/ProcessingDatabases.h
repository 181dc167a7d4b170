/*
 * Opens both databases in a temporary folder and migrates them in the constructor, the app
 * database first. The user-data migration runs with a container set for it, which is taken away
 * again before any error is rethrown. A test derives from the struct or holds one, then calls the
 * static helpers inside a write: first a source, then the representations that belong to it.
 */
#pragma once

// Migrated record and user-data databases in a private folder, with helpers
// that add the rows a representation hangs off.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Platform/DI/Container.h"
#include "tests/support/TempDir.h"

namespace MediaProcessingTest {

// Answers each lookup with no uuid. The constructor registers it in the container handed to the
// migrations.
class NoInstants : public Persistence::InstantRepositoryHelper {
public:
    std::optional<std::string> sourceInternalUuid(const std::string&) override { return std::nullopt; }
};

struct ProcessingDatabases {
    // Declared before the connections because their initialisers use its path; members are
    // destroyed in reverse, so the folder also outlives these references to the connections.
    QuilloTest::TempDir dir{"processing"};
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<CorePersistence::GRDBConnection> app =
        CorePersistence::GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    std::shared_ptr<CorePersistence::GRDBConnection> userData =
        CorePersistence::GRDBConnectionFactory(
            {dir.path(), "QuilloUserData", std::nullopt, "sqlite", false, std::nullopt})
            .open();

    ProcessingDatabases() {
        CorePersistence::GRDBMigrator(app, Persistence::DatabasesSettings::makeApp()).migrate();
        container->registerFactory<Persistence::InstantRepositoryHelper>([] { return std::make_shared<NoInstants>(); });
        Persistence::setMigrationContainer(container);
        std::exception_ptr error;
        // The call returns a function, which the trailing () runs at once. An error given to the
        // callback is kept rather than thrown there, so the migration container is cleared first
        // on that path as well.
        CorePersistence::GRDBMigrator(userData, Persistence::DatabasesSettings::makeUserData())
            .scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
        Persistence::setMigrationContainer(nullptr);
        if (error)
            std::rethrow_exception(error);
    }

    static void addSource(CorePersistence::Database& db, std::int64_t id, const std::string& internalUuid) {
        // Each source shares volume 1, so from the second call on this insert is ignored instead
        // of failing on the duplicate id.
        db.execute("INSERT OR IGNORE INTO volume (id, uuid, name, url, backupType) VALUES (1, 'VOL', 'Disk', 'file:///d/', 0)");
        db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                   "lastIngestionStatus) VALUES (?, 'S', 1, ?, 5, 1, ?, ?, 0)",
                   CorePersistence::arguments(id, "file:///d/" + internalUuid, internalUuid, internalUuid));
    }

    // A representation of a new master of the source.
    static std::int64_t addRepresentation(CorePersistence::Database& db, std::int64_t sourceId,
                                          const std::string& internalUuid) {
        Persistence::Master master;
        master.sourceId = sourceId;
        master.volumeId = 1;
        // The insert has to fill in master.id, which is dereferenced below to link the
        // representation. The master gets no location here; tests that need one set it afterwards.
        CorePersistence::insert(db, master);
        db.execute("INSERT INTO representation (externalId, internalUuid, type, sourceId, masterId, "
                   "pixelWidth, pixelHeight) VALUES (?, ?, 0, ?, ?, 640, 480)",
                   CorePersistence::arguments("E-" + internalUuid, internalUuid, sourceId, *master.id));
        // Read straight after the representation's insert, because a further insert would change
        // it.
        return db.lastInsertedRowID();
    }
};

} // namespace MediaProcessingTest
