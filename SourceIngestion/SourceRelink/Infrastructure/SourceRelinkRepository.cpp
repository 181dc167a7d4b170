/*
 * Loads a source together with the rows a relink rewrites, and writes them back in dependency
 * order. The volume is settled first, because its id goes into the source, the path location and
 * the root folder; the location follows, because the masters take it over. The overloads without a
 * Database open the access themselves and delegate to the static ones, which a caller can combine
 * inside one transaction of its own.
 */
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;
using Persistence::SourceType;

SourceRelinkRepository::SourceRelinkRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
    : connection_(std::move(connection)) {}

// Answers none when the uuid is unknown, when the source has no volume id, or when that volume's
// row is gone. The queries run in one read access, so the parts of the aggregate are loaded
// together.
std::optional<SourceRelinkAggregate> SourceRelinkRepository::getSourceRelinkAggregate(const std::string& forUuid) const {
    return connection_->dbPool().read([&](Database& db) -> std::optional<SourceRelinkAggregate> {
        auto source =
            CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?", arguments(forUuid));
        if (!source || !source->volumeId)
            return std::nullopt;
        auto volume =
            CorePersistence::fetchOneWhere<Persistence::Volume>(db, "WHERE \"id\" = ?", arguments(*source->volumeId));
        if (!volume)
            return std::nullopt;
        SourceRelinkAggregate aggregate;
        aggregate.source = *source;
        aggregate.volume = *volume;
        // Masters, representations and folders are keyed by the source's id, so without one there
        // is nothing more to load.
        if (!source->id)
            return aggregate;
        const auto id = *source->id;
        for (const auto& row :
             db.fetchAll("SELECT m.internalUuid AS uuid, m.masterPath, m.previewPath, m.referenced, m.locationId, "
                         "m.volumeId, s.type AS sourceType FROM master m JOIN source s ON s.id = m.sourceId "
                         "WHERE m.sourceId = ?",
                         arguments(id))) {
            MasterRelinkEntity m;
            m.uuid = row.get<std::string>("uuid");
            m.sourceType = static_cast<SourceType>(row.get<std::int64_t>("sourceType"));
            // NULL counts as not referenced, so such a master takes part in the choice of location
            // below and receives the shared location in save.
            m.referenced = row.get<std::optional<bool>>("referenced").value_or(false);
            m.previewPath = row.get<std::optional<std::string>>("previewPath");
            m.masterPath = row.get<std::optional<std::string>>("masterPath");
            m.locationId = row.get<std::optional<std::int64_t>>("locationId");
            m.volumeId = row.get<std::optional<std::int64_t>>("volumeId");
            aggregate.mastersRelinks.push_back(std::move(m));
        }
        for (const auto& row : db.fetchAll(
                 "SELECT r.internalUuid AS uuid, r.adjustmentStatus, r.pyramidPreviewPath, r.thumbnailPath, "
                 "r.previewPath, r.fullSizePreviewPath, s.type AS sourceType FROM representation r "
                 "JOIN source s ON s.id = r.sourceId WHERE r.sourceId = ?",
                 arguments(id))) {
            RepresentationRelinkEntity r;
            r.uuid = row.get<std::string>("uuid");
            r.sourceType = static_cast<SourceType>(row.get<std::int64_t>("sourceType"));
            r.adjustmentStatus.rawValue =
                static_cast<std::uint32_t>(row.get<std::optional<std::int64_t>>("adjustmentStatus").value_or(0));
            r.pyramidPreviewPath = row.get<std::optional<std::string>>("pyramidPreviewPath");
            r.thumbnailPath = row.get<std::optional<std::string>>("thumbnailPath");
            r.previewPath = row.get<std::optional<std::string>>("previewPath");
            r.fullSizePreviewPath = row.get<std::optional<std::string>>("fullSizePreviewPath");
            aggregate.representationsRelinks.push_back(std::move(r));
        }
        aggregate.sourceFileSystemFolders = CorePersistence::fetchAll<Persistence::SourceFileSystemFolder>(
            db, "WHERE \"sourceId\" = ?", arguments(id));
        // The first master that is not referenced decides the location. With a referenced master
        // at location 7, then unreferenced ones at 9 and 12, location 9 is loaded and 12 is not
        // looked at. If the deciding master has no location id, the search still ends and
        // pathLocation stays empty, so save then leaves the masters' locations as they are.
        for (const auto& m : aggregate.mastersRelinks) {
            if (m.referenced)
                continue;
            if (m.locationId)
                aggregate.pathLocation = CorePersistence::fetchOneWhere<Persistence::PathLocation>(
                    db, "WHERE \"id\" = ?", arguments(*m.locationId));
            break;
        }
        return aggregate;
    });
}

// Needs an open write transaction: a throw halfway leaves earlier statements to be rolled back by
// the caller. The returned aggregate carries the volume, location and ids as they ended up in the
// database, which may differ from what was passed in.
SourceRelinkAggregate SourceRelinkRepository::save(Database& db, SourceRelinkAggregate aggregate) {
    // Volumes are matched by URL. A stored row with the same URL replaces the aggregate's own
    // volume completely, so sources on one volume share one row.
    if (auto existing = CorePersistence::fetchOneWhere<Persistence::Volume>(db, "WHERE \"url\" = ?",
                                                                            arguments(aggregate.volume.url)))
        aggregate.volume = *existing;
    else
        CorePersistence::insert(db, aggregate.volume);
    const auto volumeId = aggregate.volume.id;
    aggregate.source.volumeId = volumeId;
    CorePersistence::save(db, aggregate.source);

    if (aggregate.pathLocation) {
        auto location = *aggregate.pathLocation;
        location.volumeId = volumeId;
        // In SQL a comparison with = NULL matches no row, so a location without a volume needs its
        // own query with IS NULL.
        auto existing = volumeId ? CorePersistence::fetchOneWhere<Persistence::PathLocation>(
                                       db, "WHERE \"relativePath\" = ? AND \"volumeId\" = ?",
                                       arguments(location.relativePath, *volumeId))
                                 : CorePersistence::fetchOneWhere<Persistence::PathLocation>(
                                       db, "WHERE \"relativePath\" = ? AND \"volumeId\" IS NULL",
                                       arguments(location.relativePath));
        // A matching location is reused with its id. The previous row is not changed in place,
        // since masters outside this aggregate may still point to it.
        if (existing) {
            location = *existing;
        } else {
            CorePersistence::insert(db, location);
        }
        aggregate.pathLocation = location;
    }

    // For a folder source the first entry is taken as the root, and the returned aggregate keeps
    // just that one.
    if (aggregate.source.type == SourceType::Finder && !aggregate.sourceFileSystemFolders.empty()) {
        auto root = aggregate.sourceFileSystemFolders.front();
        root.volumeId = volumeId;
        aggregate.sourceFileSystemFolders = {root};
        // IS also matches NULL with NULL, which = would not, so a root with a missing id is still
        // found. When no row was changed, the root is not stored yet and is inserted instead.
        db.execute("UPDATE sourceFileSystemFolder SET volumeId = ?, rootPath = ? WHERE sourceId IS ? "
                   "AND rootFSFolderId IS ?",
                   arguments(volumeId, root.rootPath, root.sourceId, root.rootFSFolderId));
        if (db.changesCount() == 0)
            CorePersistence::insert(db, root);
    }

    // Runs after the location is stored, because update must see its final id. Referenced masters
    // skip update and are written with the ids the aggregate already holds. masterPath is loaded
    // but not written back here.
    for (auto& master : aggregate.mastersRelinks) {
        if (!master.referenced && aggregate.pathLocation)
            master.update(*aggregate.pathLocation);
        db.execute("UPDATE master SET locationId = ?, previewPath = ?, volumeId = ? WHERE internalUuid = ?",
                   arguments(master.locationId, master.previewPath, master.volumeId, master.uuid));
    }
    // Writes the four preview paths and leaves adjustmentStatus alone. Rows are found by uuid, and
    // a representation deleted in the meantime simply matches nothing.
    for (const auto& r : aggregate.representationsRelinks)
        db.execute("UPDATE representation SET thumbnailPath = ?, pyramidPreviewPath = ?, fullSizePreviewPath = ?, "
                   "previewPath = ? WHERE internalUuid = ?",
                   arguments(r.thumbnailPath, r.pyramidPreviewPath, r.fullSizePreviewPath, r.previewPath, r.uuid));
    return aggregate;
}

SourceRelinkAggregate SourceRelinkRepository::save(SourceRelinkAggregate aggregate) {
    return connection_->dbPool().write([&](Database& db) { return save(db, std::move(aggregate)); });
}

void SourceRelinkRepository::updateFileSystemFolders(Database& db,
                                                     const std::vector<Persistence::FileSystemFolder>& folders) {
    for (const auto& folder : folders)
        CorePersistence::update(db, folder);
}

void SourceRelinkRepository::updateFileSystemFolders(const std::vector<Persistence::FileSystemFolder>& folders) {
    connection_->dbPool().write([&](Database& db) { updateFileSystemFolders(db, folders); });
}

// Removes the catalog's rows of type 0 that have no parent, and answers how many went. The row
// whose uuid equals the catalog's own is spared: it is the top of the tree and has no parent by
// nature.
std::int64_t SourceRelinkRepository::deleteParentlessSnapshotFolders(Database& db,
                                                                     const std::string& catalogIntegrityUuid) {
    db.execute("DELETE FROM finderFile\nWHERE catalogIntegrityUuid = ? AND type = ? AND parentNodeUuid IS NULL AND "
               "uuid <> catalogIntegrityUuid",
               arguments(catalogIntegrityUuid, 0));
    return db.changesCount();
}

std::int64_t SourceRelinkRepository::deleteParentlessSnapshotFolders(const std::string& catalogIntegrityUuid) {
    return connection_->dbPool().write(
        [&](Database& db) { return deleteParentlessSnapshotFolders(db, catalogIntegrityUuid); });
}

} // namespace SourceIngestion
