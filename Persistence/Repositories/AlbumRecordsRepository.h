#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/DatabaseWriter.h"
#include "Persistence/Models/UserData/Album/Album.h"

namespace Persistence {

// Albums and their contents in the user-data database.
class AlbumRecordsRepository {
public:
    explicit AlbumRecordsRepository(std::shared_ptr<CorePersistence::DatabaseWriter> database)
        : database_(std::move(database)) {}

    // Every album, in id order. A row without a uuid gets one, stored in the
    // same transaction, so that it keeps it from then on.
    std::vector<Album> albums();
    std::optional<Album> album(std::int64_t id);
    // Inserts (the album takes its new id) or updates by id.
    void save(Album& album);
    // Deletes the album and its content rows together; false when there was no such album.
    bool deleteAlbum(std::int64_t id);

    void add(const std::vector<std::string>& representationInternalUuids, std::int64_t albumId);
    std::vector<AlbumContent> contents(std::int64_t albumId);

private:
    std::shared_ptr<CorePersistence::DatabaseWriter> database_;
};

} // namespace Persistence
