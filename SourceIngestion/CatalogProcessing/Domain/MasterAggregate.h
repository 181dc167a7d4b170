#pragma once

// One master as ingestion builds, saves and caches it: the master record,
// the volume of its file, the file's folder on that volume, its source and
// the folders that placing it touched.

#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"

namespace SourceIngestion {

struct MasterAggregate {
    Persistence::Master master;
    Persistence::Volume volume;
    std::optional<Persistence::PathLocation> pathLocation;
    std::string sourceUuid;
    // Filled by the master service; never coded.
    std::vector<FileSystemFolderAggregate> updatedFolderAgregates;

    MasterAggregate() = default;
    MasterAggregate(Persistence::Master master, Persistence::Volume volume,
                    std::optional<Persistence::PathLocation> pathLocation, std::string sourceUuid,
                    std::vector<FileSystemFolderAggregate> updatedFolderAgregates = {})
        : master(std::move(master)), volume(std::move(volume)), pathLocation(std::move(pathLocation)),
          sourceUuid(std::move(sourceUuid)), updatedFolderAgregates(std::move(updatedFolderAgregates)) {}

    // The volume's path, the location's relative path and the master path
    // joined with single "/"; without a location, the master path as stored.
    std::optional<std::string> absolutePath() const;

    const std::string& entityUuid() const { return master.internalUuid; }
    friend bool operator==(const MasterAggregate& a, const MasterAggregate& b) {
        return a.master.internalUuid == b.master.internalUuid;
    }
};

void to_json(Platform::JSON& j, const MasterAggregate& aggregate);
void from_json(const Platform::JSON& j, MasterAggregate& aggregate);

// Joins two path parts with exactly one "/" between them.
std::string appendingPathComponent(const std::string& base, const std::string& component);

} // namespace SourceIngestion
