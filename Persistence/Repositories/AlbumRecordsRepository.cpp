#include "Persistence/Repositories/AlbumRecordsRepository.h"

#include <algorithm>

#include "CorePersistence/Database/Database.h"

namespace Persistence {

using CorePersistence::Database;

namespace {
std::vector<Album> fetchAlbums(Database& db, const std::string& clauses,
                               const CorePersistence::StatementArguments& args) {
    auto albums = CorePersistence::fetchAll<Album>(db, clauses, args);
    for (auto& album : albums) {
        if (!album.internalUuidWasGenerated || !album.id)
            continue;
        // Only a row that still has none takes it, so that two readers agree.
        db.execute("UPDATE \"album\" SET \"internalUuid\" = ? WHERE \"id\" = ? AND \"internalUuid\" IS NULL",
                   CorePersistence::arguments(album.internalUuid, *album.id));
        if (db.changesCount() == 0) {
            if (auto stored =
                    db.fetchValue<std::string>("SELECT \"internalUuid\" FROM \"album\" WHERE \"id\" = ?",
                                               CorePersistence::arguments(*album.id)))
                album.internalUuid = *stored;
        }
        album.internalUuidWasGenerated = false;
    }
    return albums;
}
} // namespace

namespace {
bool anyGenerated(const std::vector<Album>& albums) {
    return std::any_of(albums.begin(), albums.end(),
                       [](const Album& a) { return a.internalUuidWasGenerated; });
}
} // namespace

std::vector<Album> AlbumRecordsRepository::albums() {
    // Rows without a uuid are rare: only then does the read become a write.
    auto albums = database_->read(
        [&](Database& db) { return CorePersistence::fetchAll<Album>(db, "ORDER BY \"id\""); });
    if (!anyGenerated(albums))
        return albums;
    return database_->write([&](Database& db) { return fetchAlbums(db, "ORDER BY \"id\"", {}); });
}

std::optional<Album> AlbumRecordsRepository::album(std::int64_t id) {
    auto found = database_->read([&](Database& db) {
        return CorePersistence::fetchAll<Album>(db, "WHERE \"id\" = ?", CorePersistence::arguments(id));
    });
    if (anyGenerated(found))
        found = database_->write([&](Database& db) {
            return fetchAlbums(db, "WHERE \"id\" = ?", CorePersistence::arguments(id));
        });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

void AlbumRecordsRepository::save(Album& album) {
    database_->write([&](Database& db) { CorePersistence::save(db, album); });
}

bool AlbumRecordsRepository::deleteAlbum(std::int64_t id) {
    return database_->write([&](Database& db) {
        // albumContent refers to album without cascading: its rows go first.
        db.execute("DELETE FROM \"albumContent\" WHERE \"albumId\" = ?", CorePersistence::arguments(id));
        return CorePersistence::deleteOne<Album>(db, id);
    });
}

void AlbumRecordsRepository::add(const std::vector<std::string>& representationInternalUuids,
                                 std::int64_t albumId) {
    database_->write([&](Database& db) {
        for (const auto& uuid : representationInternalUuids) {
            AlbumContent content{albumId, uuid};
            CorePersistence::insert(db, content);
        }
    });
}

std::vector<AlbumContent> AlbumRecordsRepository::contents(std::int64_t albumId) {
    return database_->read([&](Database& db) {
        return CorePersistence::fetchAllSQL<AlbumContent>(
            db,
            "SELECT \"albumId\", \"representationInternalUuid\" FROM \"albumContent\" WHERE \"albumId\" = ?",
            CorePersistence::arguments(albumId));
    });
}

} // namespace Persistence
