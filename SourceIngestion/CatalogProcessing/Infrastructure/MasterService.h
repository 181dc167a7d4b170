#pragma once

// Turns what a catalog reader delivers for one master into the records that
// ingestion writes: the master with the volume, location and folder of its
// file. Writes nothing itself; stateless, callable from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"

namespace CatalogKit {
class MasterMediaDefinition;
class VersionMediaDefinition;
} // namespace CatalogKit

namespace Shared {
class IOArbiter;
} // namespace Shared

namespace SourceIngestion {

class SourceIngestionModuleConfig;

class CatalogReader;
class FileSystemFolderIngestionService;

class MasterServiceError : public Platform::QuilloError {
public:
    enum class Code { emptyMasterPath, noVolumeMatchingMaster, invalidPathDetails };
    static MasterServiceError emptyMasterPath(const std::string& externalId);
    static MasterServiceError noVolumeMatchingMaster(const std::string& externalId);
    static MasterServiceError invalidPathDetails(const std::string& externalId);
    Code code() const { return code_; }

private:
    MasterServiceError(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
    Code code_;
};

// Offline reverse geocoding of coordinates in degrees.
class ReverseGeoCodeService {
public:
    virtual ~ReverseGeoCodeService() = default;
    virtual std::optional<std::int64_t> geocodeId(double latitude, double longitude) = 0;
};

class MasterService {
public:
    virtual ~MasterService() = default;
    virtual MasterAggregate makeMasterAggregate(CatalogReader& catalogReader,
                                                const CatalogKit::MasterMediaDefinition& master,
                                                const SourceAggregate& sourceAggregate) = 0;
    virtual VersionAggregate makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                                  const CatalogKit::VersionMediaDefinition& version,
                                                  const MasterAggregate& masterAggregate,
                                                  const SourceAggregate& sourceAggregate) = 0;
};

class CatalogKitMasterService final : public MasterService {
public:
    // Without configuration new representations take the JPEG thumbnail
    // marks; without an arbiter a version's file reads take no I/O slot.
    CatalogKitMasterService(std::shared_ptr<ReverseGeoCodeService> reverseGeoCodeService,
                            std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderService,
                            std::shared_ptr<const SourceIngestionModuleConfig> config = nullptr,
                            std::shared_ptr<Shared::IOArbiter> ioArbiter = nullptr);

    MasterAggregate makeMasterAggregate(CatalogReader& catalogReader, const CatalogKit::MasterMediaDefinition& master,
                                        const SourceAggregate& sourceAggregate) override;
    VersionAggregate makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                          const CatalogKit::VersionMediaDefinition& version,
                                          const MasterAggregate& masterAggregate,
                                          const SourceAggregate& sourceAggregate) override;

    // Never fails: a failed lookup is logged and gives none.
    std::optional<std::int64_t> getGeocodeId(double latitude, double longitude);
    std::pair<Persistence::Volume, Persistence::PathDetails>
    resolvePathDetails(const Persistence::Master& master, CatalogReader& catalogReader,
                       const SourceAggregate& sourceAggregate);
    // Never fails the master: errors are logged and give no folder.
    std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>>
    buildFileSystemFolders(const Persistence::Master& forMaster, const std::optional<Persistence::PathDetails>& pathDetails,
                           const SourceAggregate& withParentSourceAggregate);

private:
    std::shared_ptr<ReverseGeoCodeService> reverseGeoCodeService_;
    std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderService_;
    std::shared_ptr<const SourceIngestionModuleConfig> config_;
    std::shared_ptr<Shared::IOArbiter> ioArbiter_;
};

// The master record of a catalog definition, for the source's namespace.
Persistence::Master masterRecord(const CatalogKit::MasterMediaDefinition& definition, const Persistence::Source& source);
// The uuid namespace of a source: its legacy uuid, else its internal uuid.
std::string sourceNamespace(const Persistence::Source& source);
// Dates in the year 10000 or later (or before the year 0) are kept as absent.
std::optional<Platform::Date> storableDate(const std::optional<Platform::Date>& date);

} // namespace SourceIngestion
