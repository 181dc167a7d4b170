#pragma once

// The version side of the master service: one version of a master built
// into its representation record and descriptive metadata records.

#include <functional>
#include <optional>

#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"

namespace CatalogKit {
class MasterMediaDefinition;
class VersionMediaDefinition;
} // namespace CatalogKit

namespace SourceIngestion {

// The geocode id of coordinates in degrees, or none.
using GeocodeLookup = std::function<std::optional<std::int64_t>(double latitude, double longitude)>;

struct VersionAggregateOptions {
    // New representations start marked for HEIC thumbnails.
    bool heicThumbnails = false;
};

// The metadata comes from the version's own full metadata when it has any,
// else from its descriptive metadata; the EXIF record keeps the values the
// search and the inspector read (dates, camera, lens, exposure, size, place).
VersionAggregate makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                      const CatalogKit::VersionMediaDefinition& version,
                                      const MasterAggregate& masterAggregate, const SourceAggregate& sourceAggregate,
                                      const GeocodeLookup& geocode = {},
                                      const VersionAggregateOptions& options = {});

Persistence::RepresentationType representationType(Persistence::SourceType sourceType);

} // namespace SourceIngestion
