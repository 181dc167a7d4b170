#pragma once

// Turns a source into the one shared catalog reader of its catalog: chooses
// the helper and its reader options, wires it to the services some helpers
// need, and keeps the reader in the reader cache under the catalog's URL.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Persistence/Models/App/ManagedSoftware/ManagedSoftware.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/SourceConfiguration/FolderExclusionRules.h"

namespace CatalogKit {
class FinderIntegrityRepositoryDelegate;
}
namespace MessageQueue {
class MessageQueue;
}
namespace Persistence {
class SourceConfigurationService;
}

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderCache;

class CatalogReaderFactoryError : public Platform::QuilloError {
public:
    enum class Code {
        couldNotCreateHelper,
        couldNotReadCatalog,
        couldNotGetCatalogReader,
        catalogWithoutCombineSupport,
        catalogWithoutMandatoryConformances
    };
    static CatalogReaderFactoryError couldNotCreateHelper(const Persistence::Source& from);
    static CatalogReaderFactoryError couldNotReadCatalog(const Persistence::Source& from, std::string sessionUuid);
    static CatalogReaderFactoryError catalogWithoutMandatoryConformances();

    Code code() const { return code_; }
    const std::optional<std::int64_t>& sourceId() const { return sourceId_; }
    const std::string& sessionUuid() const { return sessionUuid_; }
    // Sources compare by record id.
    friend bool operator==(const CatalogReaderFactoryError& a, const CatalogReaderFactoryError& b) {
        return a.code_ == b.code_ && a.sourceId_ == b.sourceId_ && a.sessionUuid_ == b.sessionUuid_;
    }

private:
    CatalogReaderFactoryError(Code code, std::string description, std::optional<std::int64_t> sourceId,
                              std::string sessionUuid);
    Code code_;
    std::optional<std::int64_t> sourceId_;
    std::string sessionUuid_;
};

// The module configuration values the factory reads.
struct CatalogReaderFactoryConfig {
    std::optional<std::filesystem::path> integrityFoldersUrl;
    bool checkIncrementalSourceChangesWithAppleAPI = false;
    bool processPhotoStreams = false;
    bool createXMPSpecificVersion = false;
};

// Where helpers come from; tests replace it.
struct CatalogHelperMaking {
    std::function<CatalogKit::CatalogType(const std::string& path)> catalogType;
    std::function<CatalogKit::CatalogHelperPtr(const std::string& path, const CatalogKit::CatalogHelperConfiguration&)>
        localHelper;
    std::function<CatalogKit::CatalogHelperPtr(const CatalogKit::CatalogType&, const std::string& path,
                                               const CatalogKit::CatalogHelperConfiguration&)>
        cloudHelper;
    std::function<bool(Persistence::ManagedSoftwareKind)> isInstalled;
    // The catalog kit's factory; no cloud connector exists on this system.
    static CatalogHelperMaking system();
};

class CatalogReaderFactory {
public:
    CatalogReaderFactory(CatalogReaderFactoryConfig config, std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                         std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                         std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigService,
                         CatalogHelperMaking making = CatalogHelperMaking::system());

    // The cached reader of the source, else a new one; one reader per
    // catalog even when several callers ask at once.
    std::shared_ptr<CatalogReader> catalogReader(const Persistence::Source& source);
    // The reader loaded for the masters that the session has not finished.
    std::shared_ptr<CatalogReader> createCatalogReader(const std::string& sessionUuid,
                                                       const Persistence::Source& source);
    std::shared_ptr<CatalogReader> catalogReader(const std::filesystem::path& forCatalogAt);
    // Where folder catalogs keep the identities of their files between loads.
    void setIntegrityRepository(std::shared_ptr<CatalogKit::FinderIntegrityRepositoryDelegate> repository) {
        integrityRepository_ = std::move(repository);
    }

    CatalogKit::CatalogHelperPtr makeCatalogHelper(const Persistence::Source& source, bool excludeFoldersEnabled,
                                                   const std::vector<Shared::FolderExclusionRule>& rules) const;
    CatalogKit::CatalogHelperConfiguration
    helperConfiguration(const Persistence::Source& source, bool excludeFoldersEnabled,
                        const std::vector<Shared::FolderExclusionRule>& rules) const;

private:
    std::shared_ptr<CatalogReader> buildReader(const Persistence::Source& source) const;

    CatalogReaderFactoryConfig config_;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache_;
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue_;
    std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigService_;
    CatalogHelperMaking making_;
    std::shared_ptr<CatalogKit::FinderIntegrityRepositoryDelegate> integrityRepository_;
    // Serialises createCatalogReader; copies of a factory share it.
    std::shared_ptr<std::mutex> waitForCatalogReader_;
};

// The name under which the per-master ingestion command is queued.
inline constexpr const char* processCatalogMasterCommandName = "QuilloSourceIngestion.ProcessCatalogMasterCommand";

} // namespace SourceIngestion
