#pragma once

// A migrated catalog database in a temporary folder, with helpers that add
// the rows the media records hang off (volume, source, master, metadata).

#include <cstdint>
#include <memory>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/Master/Master.h"
#include "TestSupport.h"

namespace PersistenceTests {

class MediaCatalog {
public:
    MediaCatalog()
        : connection_(CorePersistence::GRDBConnectionFactory(
                          {dir_.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                          .open()) {
        CorePersistence::GRDBMigrator(connection_, Persistence::DatabasesSettings::makeApp()).migrate();
    }

    template <typename F> auto write(F&& f) { return connection_->dbPool().write(std::forward<F>(f)); }
    template <typename F> auto read(F&& f) { return connection_->dbPool().read(std::forward<F>(f)); }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // A volume (id 1 unless given) when it is missing, then the source.
    static std::int64_t addSource(CorePersistence::Database& db, std::int64_t id, const std::string& internalUuid) {
        db.execute("INSERT OR IGNORE INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', 'file:///d/')");
        db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                   "lastIngestionStatus) VALUES (?, 'S', 1, ?, 5, 1, ?, ?, 0)",
                   CorePersistence::arguments(id, "file:///d/" + internalUuid, internalUuid, internalUuid));
        return id;
    }

    static std::int64_t addMetadata(CorePersistence::Database& db, const std::string& externalId) {
        db.execute("INSERT INTO metadata (externalId) VALUES (?)", CorePersistence::arguments(externalId));
        return db.lastInsertedRowID();
    }

    static std::int64_t addMaster(CorePersistence::Database& db, std::int64_t sourceId) {
        Persistence::Master master;
        master.sourceId = sourceId;
        master.volumeId = 1;
        CorePersistence::insert(db, master);
        return *master.id;
    }

    // A representation of a new master of the source.
    static std::int64_t addRepresentation(CorePersistence::Database& db, std::int64_t sourceId,
                                          const std::string& internalUuid,
                                          std::optional<std::int64_t> metadataId = std::nullopt) {
        auto masterId = addMaster(db, sourceId);
        db.execute("INSERT INTO representation (externalId, internalUuid, type, sourceId, masterId, "
                   "metadataId, pixelWidth, pixelHeight) VALUES (?, ?, 0, ?, ?, ?, 640, 480)",
                   CorePersistence::arguments("E-" + internalUuid, internalUuid, sourceId, masterId, metadataId));
        return db.lastInsertedRowID();
    }

private:
    TempDir dir_;
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
};

} // namespace PersistenceTests
