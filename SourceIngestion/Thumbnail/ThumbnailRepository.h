#pragma once

// Reads and saves of the thumbnail stage over the catalog database. Every
// value is bound as a statement argument; lists go in chunks of the
// connection's host-parameter limit minus 100. Database errors pass through
// unchanged; nothing is logged or retried. Stateless: any thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourceIngestion/Thumbnail/ThumbnailAggregates.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace SourceIngestion {

class ThumbnailRepository {
public:
    virtual ~ThumbnailRepository() = default;
    virtual std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string& forSourceUuid) = 0;
    // None when no master has the uuid, or it lacks its source or volume row.
    virtual std::optional<MasterVersionsThumbnailsAggregate>
    fetchThumbnailsAggregate(const std::string& forMasterUuid) = 0;
    // Masters with at least one video representation in the source; with
    // onlyMissingVideoSummary, one whose summary bit is clear; an empty
    // filter is no filter.
    virtual std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string& forSourceUuid, bool onlyMissingVideoSummary,
                                   const std::optional<std::vector<std::string>>& filteredOnRepresentationsUuids) = 0;
    // One transaction: every representation saved (updated by id, else
    // inserted), and for a video master with summary timing, the timing of
    // each representation's video metadata. Returns the saved aggregate.
    virtual MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& aggregate) = 0;
    virtual std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string& forSourceUuid) = 0;
    virtual std::vector<RepresentationThumnbnailIntegrity>
    fetchThumbnailIntegrityForMaster(const std::string& forMasterUuid) = 0;
};

class GRDBThumbnailRepository final : public ThumbnailRepository {
public:
    explicit GRDBThumbnailRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection);

    std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string& forSourceUuid) override;
    std::optional<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregate(const std::string& forMasterUuid) override;
    std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string& forSourceUuid, bool onlyMissingVideoSummary,
                                   const std::optional<std::vector<std::string>>& filteredOnRepresentationsUuids) override;
    MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& aggregate) override;
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string& forSourceUuid) override;
    std::vector<RepresentationThumnbnailIntegrity>
    fetchThumbnailIntegrityForMaster(const std::string& forMasterUuid) override;

    const std::shared_ptr<CorePersistence::GRDBConnection> connection;
};

} // namespace SourceIngestion
