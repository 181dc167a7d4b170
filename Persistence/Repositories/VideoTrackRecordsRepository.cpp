#include "Persistence/Repositories/VideoTrackRecordsRepository.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

using CorePersistence::Database;

void VideoTrackRecordsRepository::save(VideoSequence& sequence, Database& db) {
    sequence.checkRange();
    VideoTracksIdentityGuard::check(sequence, db);
    CorePersistence::save(db, sequence);
}

void VideoTrackRecordsRepository::save(VideoMarker& marker, Database& db) {
    VideoTracksIdentityGuard::check(marker, db);
    CorePersistence::save(db, marker);
}

void VideoTrackRecordsRepository::save(VideoSequence& sequence) {
    // On a copy, so that a refused write leaves the caller's record as it was.
    VideoSequence stored = sequence;
    database_->write([&](Database& db) { save(stored, db); });
    sequence = stored;
}

void VideoTrackRecordsRepository::save(VideoMarker& marker) {
    VideoMarker stored = marker;
    database_->write([&](Database& db) { save(stored, db); });
    marker = stored;
}

std::vector<VideoSequence> VideoTrackRecordsRepository::sequences(const std::string& masterInternalUuid) {
    return database_->read([&](Database& db) {
        return CorePersistence::fetchAll<VideoSequence>(
            db, "WHERE \"masterInternalUuid\" = ? ORDER BY \"startValue\"",
            CorePersistence::arguments(masterInternalUuid));
    });
}

std::vector<VideoMarker> VideoTrackRecordsRepository::markers(const std::string& masterInternalUuid) {
    return database_->read([&](Database& db) {
        return CorePersistence::fetchAll<VideoMarker>(
            db, "WHERE \"masterInternalUuid\" = ? ORDER BY CAST(\"timecodeValue\" AS INTEGER)",
            CorePersistence::arguments(masterInternalUuid));
    });
}

} // namespace Persistence
