#pragma once

// The version side of the master service: one version of a master built
// into its representation record and descriptive metadata records.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"

namespace CatalogKit {
class MasterMediaDefinition;
class VersionMediaDefinition;
class PhotoDefinition;
class MetaContainer;
struct CatalogKeyword;
} // namespace CatalogKit

namespace SourceIngestion {

// The geocode id of coordinates in degrees, or none.
using GeocodeLookup = std::function<std::optional<std::int64_t>(double latitude, double longitude)>;

using MetaContainerPtr = std::shared_ptr<const CatalogKit::MetaContainer>;

struct VersionAggregateOptions {
    // New representations start marked for HEIC thumbnails.
    bool heicThumbnails = false;
    // Runs `read` while holding an I/O slot of the volume of `file` (the
    // master's file); empty: the read runs directly.
    std::function<void(const std::filesystem::path& file, const std::function<void()>& read)> guardedRead;
    // Builds the metadata container of a definition; empty: metaContainer()
    // without file enrichment, keywords or faces.
    std::function<MetaContainerPtr(const CatalogKit::PhotoDefinition&)> containerBuilder;
};

// The metadata container of a definition, built on the global queue; the
// caller waits for it. None when no container kind fits or the build fails.
MetaContainerPtr metaContainer(const CatalogKit::PhotoDefinition& forDefinition, bool useFileEnrichment,
                               std::shared_ptr<const std::vector<CatalogKit::CatalogKeyword>> keywords,
                               std::optional<std::vector<std::string>> faces);

// The metadata comes from the version's own full metadata when it has any,
// else from the metadata container of its definition; the EXIF record keeps
// the values the search and the inspector read (dates, camera, lens,
// exposure, size, place).
VersionAggregate makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                      const CatalogKit::VersionMediaDefinition& version,
                                      const MasterAggregate& masterAggregate, const SourceAggregate& sourceAggregate,
                                      const GeocodeLookup& geocode = {},
                                      const VersionAggregateOptions& options = {});

Persistence::RepresentationType representationType(Persistence::SourceType sourceType);

} // namespace SourceIngestion
