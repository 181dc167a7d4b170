#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

#include "CatalogKit/Catalogs/CatalogHelperFactory.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/HasCatalogIntegrityFile.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Workspace/Workspace.h"
#include "Shared/Utils/FolderRecursionValidator.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

using namespace CatalogKit;
using Option = CatalogHelperConfigurationOption;
using Kind = CatalogHelperConfigurationOption::Kind;
using Persistence::Source;
using Persistence::SourceType;

CatalogReaderFactoryError::CatalogReaderFactoryError(Code code, std::string description,
                                                     std::optional<std::int64_t> sourceId, std::string sessionUuid)
    : Platform::QuilloError(description), code_(code), sourceId_(sourceId), sessionUuid_(std::move(sessionUuid)) {}

CatalogReaderFactoryError CatalogReaderFactoryError::couldNotCreateHelper(const Source& from) {
    return {Code::couldNotCreateHelper, "CatalogReaderFactory.Errors.couldNotCreateHelper(from: " + from.name + ")",
            from.id, {}};
}

CatalogReaderFactoryError CatalogReaderFactoryError::couldNotReadCatalog(const Source& from,
                                                                         std::string sessionUuid) {
    return {Code::couldNotReadCatalog,
            "CatalogReaderFactory.Errors.couldNotReadCatalog(from: " + from.name + ", sessionUuid: " + sessionUuid +
                ")",
            from.id, std::move(sessionUuid)};
}

CatalogReaderFactoryError CatalogReaderFactoryError::catalogWithoutMandatoryConformances() {
    return {Code::catalogWithoutMandatoryConformances, "CatalogReaderFactory.Errors.catalogWithoutMandatoryConformances",
            std::nullopt, {}};
}

CatalogHelperMaking CatalogHelperMaking::system() {
    CatalogHelperMaking making;
    making.catalogType = [](const std::string& path) { return CatalogHelperFactory::getCatalogType(path); };
    making.localHelper = [](const std::string& path, const CatalogHelperConfiguration& configuration) {
        return CatalogHelperFactory::getCatalogHelper(path, configuration);
    };
    making.cloudHelper = [](const CatalogType&, const std::string&, const CatalogHelperConfiguration&) {
        return CatalogHelperPtr();
    };
    making.isInstalled = [](Persistence::ManagedSoftwareKind software) {
        static const Platform::Workspace workspace;
        return Persistence::isInstalled(software, workspace);
    };
    return making;
}

namespace {

bool isFolderBased(SourceType type) {
    return type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
}

std::string pathOfSource(const Source& source) {
    if (auto path = pathOfFileURLText(source.url))
        return path->string();
    return source.url;
}

} // namespace

CatalogReaderFactory::CatalogReaderFactory(CatalogReaderFactoryConfig config,
                                           std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                                           std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                                           std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigService,
                                           CatalogHelperMaking making)
    : config_(std::move(config)), catalogReaderCache_(std::move(catalogReaderCache)),
      messageQueue_(std::move(messageQueue)), sourceConfigService_(std::move(sourceConfigService)),
      making_(std::move(making)), waitForCatalogReader_(std::make_shared<std::mutex>()) {}

CatalogHelperConfiguration
CatalogReaderFactory::helperConfiguration(const Source& source, bool excludeFoldersEnabled,
                                          const std::vector<Shared::FolderExclusionRule>& rules) const {
    CatalogHelperConfiguration options{Kind::skipReadMetadataFromDisk, Kind::skipReadRawDataFromDisk,
                                       Kind::skipProgressMonitoring};
    if (config_.checkIncrementalSourceChangesWithAppleAPI)
        options.update(Kind::useAppleAPIifPossible);
    if (config_.processPhotoStreams)
        options.update(Kind::processPhotoStreams);
    if (isFolderBased(source.type)) {
        options.update(Option::stopRecursionForFolders(std::make_shared<Shared::QuilloFolderRecursionValidator>(
            Shared::FolderExclusionRules{excludeFoldersEnabled, rules})));
        options.remove(Kind::skipReadMetadataFromDisk);
        if (!config_.createXMPSpecificVersion)
            options.update(Kind::finderExcludeXmpVersion);
    }
    if (source.sourceSubType == Persistence::SourceSubType::HiddenManagedSource) {
        std::vector<SideCarType> sideCars;
        if (making_.isInstalled && making_.isInstalled(Persistence::ManagedSoftwareKind::DxOPhotoLab))
            sideCars.push_back(SideCarType::dxo);
        if (making_.isInstalled && making_.isInstalled(Persistence::ManagedSoftwareKind::ON1PhotoRAW))
            sideCars.push_back(SideCarType::on1);
        if (!sideCars.empty())
            options.update(Option::finderFilterOnSideCar(sideCars));
        options.update(Kind::finderExcludeVersionWithoutAppSpecificSideCar);
    }
    return options;
}

CatalogHelperPtr CatalogReaderFactory::makeCatalogHelper(const Source& source, bool excludeFoldersEnabled,
                                                         const std::vector<Shared::FolderExclusionRule>& rules) const {
    auto options = helperConfiguration(source, excludeFoldersEnabled, rules);
    auto path = pathOfSource(source);
    CatalogHelperPtr helper;
    if (source.isCloudSource()) {
        helper = making_.cloudHelper(Persistence::SourceTypes::catalogType(source.type), path, options);
    } else {
        CatalogType kind = CatalogType::unknown();
        try {
            kind = making_.catalogType(path);
        } catch (const std::exception&) {
            // An undetectable kind is left for the helper factory to decide from the path.
        }
        if (kind == CatalogType::fileSystem() || kind == CatalogType::googlePhotos() ||
            kind == CatalogType::finalCutPro() || kind == CatalogType::iMovie() || kind == CatalogType::premierePro())
            options.remove(Kind::skipReadMetadataFromDisk);
        helper = making_.localHelper(path, options);
    }
    if (!helper)
        throw CatalogReaderFactoryError::couldNotCreateHelper(source);
    if (!std::dynamic_pointer_cast<HasIncrementalVersions>(helper) ||
        !std::dynamic_pointer_cast<CatalogHelperWithTrigger>(helper))
        throw CatalogReaderFactoryError::catalogWithoutMandatoryConformances();
    if (auto custom = std::dynamic_pointer_cast<HasCustomCatalogUUID>(helper))
        custom->setCatalogUUID(source.externalId());
    // Integrity records live in our own folder, one per source, never in the catalog's folder.
    if (auto withFile = std::dynamic_pointer_cast<HasCatalogIntegrityFile<FinderCatalogIntegrity>>(helper);
        withFile && config_.integrityFoldersUrl)
        withFile->setIntegrityFolderUrl(*config_.integrityFoldersUrl / source.internalUuid());
    if (auto finder = std::dynamic_pointer_cast<FinderCatalogHelper>(helper); finder && integrityRepository_)
        finder->integrityRepositoryDelegate = integrityRepository_;
    return helper;
}

std::shared_ptr<CatalogReader> CatalogReaderFactory::buildReader(const Source& source) const {
    bool excludeEnabled = false;
    std::vector<Shared::FolderExclusionRule> rules;
    if (isFolderBased(source.type) && sourceConfigService_) {
        try {
            std::tie(excludeEnabled, rules) =
                sourceConfigService_->payload(source.internalUuid()).folderExclusionRules();
        } catch (const std::exception&) {
            excludeEnabled = false;
            rules.clear();
        }
    }
    return CatalogReader::make(makeCatalogHelper(source, excludeEnabled, rules));
}

std::shared_ptr<CatalogReader> CatalogReaderFactory::catalogReader(const Source& source) {
    // Built at most once per catalog: concurrent callers share one maker.
    return catalogReaderCache_->catalogReader(source.url, [&] { return buildReader(source); });
}

std::shared_ptr<CatalogReader> CatalogReaderFactory::createCatalogReader(const std::string& sessionUuid,
                                                                         const Source& source) {
    std::lock_guard serial(*waitForCatalogReader_);
    auto reader = catalogReader(source);
    auto messages = messageQueue_->messagesName(
        std::string(processCatalogMasterCommandName),
        {MessageQueue::MessageStatus::pending, MessageQueue::MessageStatus::ready, MessageQueue::MessageStatus::locked},
        sessionUuid);
    std::vector<std::string> masterUuids;
    for (auto& message : messages)
        if (message.entityUuid)
            masterUuids.push_back(*message.entityUuid);
    bool loaded = false;
    try {
        loaded = reader->loadForMasterReading(masterUuids);
    } catch (...) {
        catalogReaderCache_->releaseCatalogReader(source.url);
        throw;
    }
    if (!loaded) {
        catalogReaderCache_->releaseCatalogReader(source.url);
        throw CatalogReaderFactoryError::couldNotReadCatalog(source, sessionUuid);
    }
    return reader;
}

std::shared_ptr<CatalogReader> CatalogReaderFactory::catalogReader(const std::filesystem::path& forCatalogAt) {
    // A file URL of an existing folder has the directory form, as it has on
    // the platform's URLs.
    auto location = forCatalogAt;
    std::error_code ec;
    if (std::filesystem::is_directory(location, ec) && !location.string().ends_with('/'))
        location = location.string() + "/";
    auto kind = CatalogType::fromCatalogURL(location).value_or(CatalogType::unknown());
    Source source(Persistence::SourceStatus::inactive, fileURLText(location), std::nullopt);
    source.type = Persistence::SourceTypes::fromCatalogType(kind);
    return catalogReader(source);
}

} // namespace SourceIngestion
