#pragma once

// What the master handlers ask of the master service (building aggregates
// from a catalog) and of the master repository (writing and reading them).
// Whoever registers the handlers hands in objects that forward to those
// services.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"
#include "SourceIngestion/CatalogProcessing/MasterEditFields.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace SourceIngestion {

class CatalogReader;

class MasterBuilding {
public:
    virtual ~MasterBuilding() = default;
    // Writes nothing; may place the master's folders.
    virtual MasterAggregate createMasterAggregate(CatalogReader& catalogReader,
                                                  const CatalogKit::MasterMediaDefinition& master,
                                                  const SourceAggregate& sourceAggregate) = 0;
    virtual VersionAggregate createVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                                    const CatalogKit::VersionMediaDefinition& version,
                                                    const MasterAggregate& masterAggregate,
                                                    const SourceAggregate& sourceAggregate) = 0;
};

struct SavedMaster {
    MasterAggregate masterAggregate;
    std::vector<VersionAggregate> versionsAggregates;
    std::vector<std::string> renderSignatureChangedVersionsUuids;
};

struct SavedMasterAndStructures {
    SavedMaster master;
    std::vector<StructureOfVersionAggregate> structures;
};

// The structures of a master's versions, computed from the versions as they
// are about to be written (the user's capture dates applied, no ids yet).
using StructuresOfVersions =
    std::function<std::vector<StructureOfVersionAggregate>(const std::vector<VersionAggregate>& versions)>;

class MasterStore {
public:
    virtual ~MasterStore() = default;
    // One write transaction for the master and all its versions.
    virtual SavedMaster save(const MasterAggregate& masterAggregate,
                             const std::vector<VersionAggregate>& versionsAggregates) = 0;
    // The master, its versions and their structures in one write transaction.
    // `structuresOf` runs before it; when it throws nothing is written.
    virtual SavedMasterAndStructures save(const MasterAggregate& masterAggregate,
                                          const std::vector<VersionAggregate>& versionsAggregates,
                                          const StructuresOfVersions& structuresOf) = 0;
    virtual std::optional<MasterAggregate> getMasterAggregate(const std::string& uuid) = 0;
    virtual std::vector<VersionAggregate> getVersionAggregates(const std::string& masterUuid) = 0;
    virtual std::vector<StructureOfVersionAggregate>
    save(const std::vector<StructureOfVersionAggregate>& structuresOfVersions, const std::string& sourceUuid) = 0;
    virtual void updateMetadata(const std::string& masterUuid, const MasterEditFields& editFields,
                                const std::vector<VersionAggregate>& versionsAggregates) = 0;
    // The update above and the structures of the versions in one write
    // transaction. `structuresOf` runs before it; when it throws nothing is written.
    virtual std::vector<StructureOfVersionAggregate>
    updateMetadata(const std::string& masterUuid, const MasterEditFields& editFields,
                   const std::vector<VersionAggregate>& versionsAggregates, const std::string& sourceUuid,
                   const StructuresOfVersions& structuresOf) = 0;
};

} // namespace SourceIngestion
