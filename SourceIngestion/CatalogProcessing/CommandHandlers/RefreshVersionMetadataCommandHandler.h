#pragma once

// The short path for a stored master whose catalog entry changed in its
// metadata only: rebuilds its versions from the catalog, checks they are the
// stored ones and render the same, then rewrites their metadata and the
// master's edit fields in place. A failed check refuses (the caller then
// processes the master in full); nothing is written before every check passed.

#include <memory>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"

namespace Persistence {
struct Representation;
}

namespace SourceIngestion {

class CatalogReaderCache;
class MasterBuilding;
class MasterStore;
class SourceProcessingCache;
class ZelmoAnalysisIngestion;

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

    // Whether the new representation renders differently from the stored one.
    static bool renderChanged(const Persistence::Representation& stored, const Persistence::Representation& fresh);

private:
    Services services_;
};

} // namespace SourceIngestion
