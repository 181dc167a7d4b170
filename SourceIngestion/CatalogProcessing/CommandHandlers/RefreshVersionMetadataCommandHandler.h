#pragma once

// The short path for a stored master whose catalog entry changed in its
// metadata only: rebuilds its versions from the catalog, checks they are the
// stored ones and render the same, then rewrites their metadata and the
// master's edit fields in place. A failed check refuses (the caller then
// processes the master in full); nothing is written before every check passed.

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"
#include "SourceIngestion/CatalogProcessing/MasterEditFields.h"

namespace Persistence {
struct Representation;
}

namespace SourceIngestion {

class CatalogReaderCache;
class MasterBuilding;
class MasterStore;
class SourceProcessingCache;
class UpdateVersionStructureCommandHandler;
class ZelmoAnalysisIngestion;

// What the metadata refresh of a master together with its structures reports.
struct MetadataWithStructuresOutcome {
    using Refresh = Shared::CommandHandlerResult<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>;
    using Structures =
        Shared::CommandHandlerResult<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>;
    // None when the structures failed before anything was written.
    std::optional<Refresh> refresh;
    // None when the refresh failed or was refused.
    std::optional<Structures> structures;
    // The uuid of the stored master the command names.
    std::optional<std::string> masterUuid;
};

class RefreshVersionMetadataCommandHandler final
    : public Shared::CommandHandler<RefreshVersionMetadataCommand, VersionMetadataRefreshedEvent,
                                    VersionMetadataRefreshFailedEvent> {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code {
            noCachedCatalogReader,
            cannotFetchSourceAggregate,
            cannotLoadMaster,
            cannotLoadVersions,
            unknownMaster,
            versionsDiffer,
            renderChanged
        };
        static Errors noCachedCatalogReader(const std::string& at);
        static Errors cannotFetchSourceAggregate(const std::string& withUuid);
        static Errors cannotLoadMaster(const std::string& withExternalId);
        static Errors cannotLoadVersions(const std::string& forMasterExternalId);
        static Errors unknownMaster(const std::string& uuid);
        static Errors versionsDiffer(const std::string& masterExternalId);
        static Errors renderChanged(const std::string& versionExternalId);
        Code code() const { return code_; }
        // The stored master no longer matches the catalog.
        bool requiresFullProcessing() const {
            return code_ == Code::unknownMaster || code_ == Code::versionsDiffer || code_ == Code::renderChanged;
        }

    private:
        Errors(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
        Code code_;
    };

    struct Services {
        std::shared_ptr<CatalogReaderCache> catalogReaderCache;
        std::shared_ptr<MasterStore> masterRepository;
        std::shared_ptr<MasterBuilding> masterService;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<ZelmoAnalysisIngestion> zelmoAnalysisIngestion;
    };

    explicit RefreshVersionMetadataCommandHandler(Services services) : services_(std::move(services)) {}

    // Never throws.
    Result execute(const RefreshVersionMetadataCommand& command) override;

    // The refresh and the structures `structures` computes for the refreshed
    // versions, in one write transaction: a failure of either leaves the
    // stored master as it was and is the only outcome announced. On success
    // the refresh is announced, then the structures. A refusal or a failed
    // write is announced as the refresh's failure, the structures untouched.
    // Throws only what announcing a structure failure throws.
    MetadataWithStructuresOutcome executeWithStructures(const RefreshVersionMetadataCommand& command,
                                                        UpdateVersionStructureCommandHandler& structures);

    // The steps of execute, for a caller that writes the refresh together
    // with more of the master's rows.
    struct Prepared {
        SourceAggregate sourceAggregate;
        CatalogKit::MasterMediaDefinitionPtr master;
        std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> versions;
        MasterAggregate masterAggregate;
        MasterEditFields editFields;
        // In the order of `versions`.
        std::vector<VersionAggregate> refreshed;
        // The stored versions by uuid.
        std::map<std::string, VersionAggregate> stored;
    };
    // Reads the catalog and the stored master and runs every check; writes nothing. Throws.
    Prepared prepare(const RefreshVersionMetadataCommand& command);
    // After the write: stores the analyses, caches the master as re-read and
    // publishes the outcome. Never throws.
    Result finish(const RefreshVersionMetadataCommand& command, const Prepared& prepared);
    // Publishes the failure `error` of the command. Never throws.
    Result fail(const RefreshVersionMetadataCommand& command, const std::exception_ptr& error);

    // Whether the new representation renders differently from the stored one.
    static bool renderChanged(const Persistence::Representation& stored, const Persistence::Representation& fresh);

private:
    Services services_;
};

} // namespace SourceIngestion
