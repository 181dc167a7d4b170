#pragma once

// Writes and reads masters and their versions in the catalog database. Every
// writing operation is one transaction on the single writer, rolled back on
// any error. No state, no lock: callable from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"
#include "SourceIngestion/CatalogProcessing/MasterEditFields.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace CorePersistence {
class Database;
class GRDBConnection;
} // namespace CorePersistence

namespace SourceIngestion {

class MasterRepositoryError : public Platform::QuilloError {
public:
    enum class Code { emptySourceId, emptyMasterId, emptyVersionId };
    static MasterRepositoryError emptySourceId() { return {Code::emptySourceId, "emptySourceId"}; }
    static MasterRepositoryError emptyMasterId() { return {Code::emptyMasterId, "emptyMasterId"}; }
    static MasterRepositoryError emptyVersionId() { return {Code::emptyVersionId, "emptyVersionId"}; }
    Code code() const { return code_; }

private:
    MasterRepositoryError(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
    Code code_;
};

struct SavedMasterWithVersions {
    MasterAggregate masterAggregate;
    std::vector<VersionAggregate> versionsAggregates;
    std::vector<std::string> renderSignatureChangedVersionsUuids;
};

struct SavedMasterWithStructures {
    SavedMasterWithVersions master;
    std::vector<StructureOfVersionAggregate> structures;
};

// The structures of a master's versions, computed from the versions as they
// are about to be written (the user's capture dates applied, no ids yet).
using StructuresOfVersions =
    std::function<std::vector<StructureOfVersionAggregate>(const std::vector<VersionAggregate>& versions)>;

class MasterRepository {
public:
    virtual ~MasterRepository() = default;
    virtual SavedMasterWithVersions save(const MasterAggregate& masterAggregate,
                                         const std::vector<VersionAggregate>& versionsAggregates) = 0;
    virtual void refreshMetadata(const std::string& masterUuid, const MasterEditFields& masterEdit,
                                 const std::vector<VersionAggregate>& versionsAggregates) = 0;
    virtual std::vector<StructureOfVersionAggregate>
    refreshMetadata(const std::string& masterUuid, const MasterEditFields& masterEdit,
                    const std::vector<VersionAggregate>& versionsAggregates, const std::string& sourceUuid,
                    const StructuresOfVersions& structuresOf) = 0;
    virtual std::vector<StructureOfVersionAggregate>
    save(const std::string& sourceUuid, const std::vector<StructureOfVersionAggregate>& versionsWithStructureAggregates) = 0;
    virtual SavedMasterWithStructures save(const MasterAggregate& masterAggregate,
                                           const std::vector<VersionAggregate>& versionsAggregates,
                                           const StructuresOfVersions& structuresOf) = 0;
    virtual std::optional<MasterAggregate> getMasterAggregate(const std::string& byUuid) = 0;
    virtual std::vector<VersionAggregate> getVersionsAggregates(const std::string& byMasterUuid) = 0;
    virtual std::vector<MasterAggregate> getMastersAggregates(const std::string& bySourceUuid) = 0;
    virtual std::vector<VersionAggregate> getVersionsAggregatesOfSource(const std::string& sourceUuid) = 0;
    virtual std::vector<VersionAggregate> getVersionsAggregates(const std::set<std::int64_t>& byIds) = 0;
    // Master uuid to the uuids of its representations; masters without any are absent.
    virtual std::map<std::string, std::vector<std::string>>
    getVersionsUuidPerMasters(const std::vector<std::string>& mastersUuids) = 0;
    virtual std::vector<StructureOfVersionAggregate> getStructuresOfVersionsAggregates(const std::string& bySourceUuid) = 0;
};

class GRDBMasterRepository final : public MasterRepository {
public:
    // Without the user-data connection the user's own capture dates are not applied.
    explicit GRDBMasterRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                  std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection = nullptr);

    // The master, its volume and location, then each version with its
    // metadata, EXIF, IPTC and video records, in one transaction.
    SavedMasterWithVersions save(const MasterAggregate& masterAggregate,
                                 const std::vector<VersionAggregate>& versionsAggregates) override;
    // Rewrites the edit values and metadata records of a stored master's
    // versions; files, previews and thumbnails are left alone.
    void refreshMetadata(const std::string& masterUuid, const MasterEditFields& masterEdit,
                         const std::vector<VersionAggregate>& versionsAggregates) override;
    // The refresh above and the structures of the refreshed versions in one
    // transaction. `structuresOf` runs before the transaction opens and may
    // throw (nothing is written then); each structure takes the id of the
    // stored version with its uuid.
    std::vector<StructureOfVersionAggregate>
    refreshMetadata(const std::string& masterUuid, const MasterEditFields& masterEdit,
                    const std::vector<VersionAggregate>& versionsAggregates, const std::string& sourceUuid,
                    const StructuresOfVersions& structuresOf) override;
    // Node links are added, keyword links and faces rewritten.
    std::vector<StructureOfVersionAggregate>
    save(const std::string& sourceUuid,
         const std::vector<StructureOfVersionAggregate>& versionsWithStructureAggregates) override;
    // Both writes above in one transaction, so a master is never stored
    // without its structures. `structuresOf` runs before the transaction
    // opens and may throw (nothing is written then); each structure takes the
    // id of the version with its uuid.
    SavedMasterWithStructures save(const MasterAggregate& masterAggregate,
                                   const std::vector<VersionAggregate>& versionsAggregates,
                                   const StructuresOfVersions& structuresOf) override;
    std::optional<MasterAggregate> getMasterAggregate(const std::string& byUuid) override;
    // Reads: one read transaction each, in the database's row order. A master
    // whose source or volume row is missing is not returned; a representation
    // without uuid or metadata row is no version (its structure is still read).
    std::vector<VersionAggregate> getVersionsAggregates(const std::string& byMasterUuid) override;
    std::vector<MasterAggregate> getMastersAggregates(const std::string& bySourceUuid) override;
    std::vector<VersionAggregate> getVersionsAggregatesOfSource(const std::string& sourceUuid) override;
    std::vector<VersionAggregate> getVersionsAggregates(const std::set<std::int64_t>& byIds) override;
    std::map<std::string, std::vector<std::string>>
    getVersionsUuidPerMasters(const std::vector<std::string>& mastersUuids) override;
    std::vector<StructureOfVersionAggregate> getStructuresOfVersionsAggregates(const std::string& bySourceUuid) override;

    static MasterAggregate saveMaster(CorePersistence::Database& db, MasterAggregate aggregate, std::int64_t sourceId);
    static std::pair<VersionAggregate, bool> saveVersion(CorePersistence::Database& db, VersionAggregate aggregate,
                                                         std::int64_t masterId, std::int64_t sourceId);
    static EXIFEntity saveEXIFEntity(CorePersistence::Database& db, EXIFEntity entity, std::int64_t metadataId);
    static IPTCEntity saveIPTCEntity(CorePersistence::Database& db, IPTCEntity entity, std::int64_t metadataId);
    static bool isRenderSignatureChanged(const std::optional<std::string>& newSignature,
                                         const std::optional<std::string>& newKind,
                                         const std::optional<std::string>& storedSignature,
                                         const std::optional<std::string>& storedKind);

    // The capture dates the user set on versions win over the catalog's; read
    // before the write, so a read error fails the call before anything is written.
    std::vector<VersionAggregate> applyUserCaptureDates(std::vector<VersionAggregate> versions) const;

private:
    // The bodies of the writes, inside the caller's transaction; the versions
    // already carry the user's capture dates.
    static SavedMasterWithVersions saveMasterWithVersions(CorePersistence::Database& db,
                                                          const MasterAggregate& masterAggregate,
                                                          const std::vector<VersionAggregate>& versionsAggregates);
    // The representation id of each refreshed version, by uuid.
    static std::map<std::string, std::int64_t> refreshMetadataIn(CorePersistence::Database& db,
                                                                 const std::string& masterUuid,
                                                                 const MasterEditFields& masterEdit,
                                                                 const std::vector<VersionAggregate>& versions);
    static std::vector<StructureOfVersionAggregate>
    saveStructures(CorePersistence::Database& db, std::int64_t sourceId,
                   const std::vector<StructureOfVersionAggregate>& structures);

    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection_;
};

} // namespace SourceIngestion
