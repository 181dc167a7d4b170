#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/DatabaseWriter.h"
#include "Persistence/Models/UserData/Video/VideoTracks.h"

namespace Persistence {

// Markers and sequences of videos in the user-data database. Every write
// checks the record and its identity in the transaction that stores it.
class VideoTrackRecordsRepository {
public:
    explicit VideoTrackRecordsRepository(std::shared_ptr<CorePersistence::DatabaseWriter> database)
        : database_(std::move(database)) {}

    // The record takes its row id when it is inserted. Throws
    // VideoSequence::InvalidRange or VideoTracksIdentityError, writing nothing.
    void save(VideoSequence& sequence);
    void save(VideoMarker& marker);
    static void save(VideoSequence& sequence, CorePersistence::Database& db);
    static void save(VideoMarker& marker, CorePersistence::Database& db);

    std::vector<VideoSequence> sequences(const std::string& masterInternalUuid);
    std::vector<VideoMarker> markers(const std::string& masterInternalUuid);

private:
    std::shared_ptr<CorePersistence::DatabaseWriter> database_;
};

} // namespace Persistence
