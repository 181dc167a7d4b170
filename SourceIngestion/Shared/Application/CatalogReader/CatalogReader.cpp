#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/HasCatalogIntegrityFile.h"
#include <future>
#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Log/Log.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using namespace CatalogKit;

CatalogReader::CatalogReader(HelperPtr helper, std::shared_ptr<Platform::Logger> logger, VolumeOfPath volumeOfPath,
                             VolumeOfMountPoint volumeOfMountPoint, int)
    : logger_(logger ? std::move(logger) : sourceIngestionLogger()), helper_(std::move(helper)),
      volumeOfPath_(std::move(volumeOfPath)), volumeOfMountPoint_(std::move(volumeOfMountPoint)) {
    triggerHelper_ = std::dynamic_pointer_cast<CatalogHelperWithTrigger>(helper_);
    versionsHelper_ = std::dynamic_pointer_cast<HasIncrementalVersions>(helper_);
    if (!triggerHelper_ || !versionsHelper_)
        throw CatalogReaderError::incompatible(helper_->getCatalogURL());
    masterQueueLabel_ = "masters-reader-" + helper_->getCatalogName();
}

std::shared_ptr<CatalogReader> CatalogReader::make(HelperPtr helper, std::shared_ptr<Platform::Logger> logger) {
    return make(
        std::move(helper), std::move(logger),
        [](const std::filesystem::path& path) { return CatalogVolume::make(path, false); },
        [](const std::filesystem::path& url) { return CatalogVolume::makeWithVolumeURL(url); });
}

std::shared_ptr<CatalogReader> CatalogReader::make(HelperPtr helper, std::shared_ptr<Platform::Logger> logger,
                                                   VolumeOfPath volumeOfPath, VolumeOfMountPoint volumeOfMountPoint) {
    if (!helper)
        throw CatalogReaderError::incompatible({});
    return std::make_shared<CatalogReader>(std::move(helper), std::move(logger), std::move(volumeOfPath),
                                           std::move(volumeOfMountPoint), 0);
}

std::string CatalogReader::catalogName() const { return helper_->getCatalogName(); }

std::optional<CatalogQuickFingerprint> CatalogReader::quickFingerprint() const {
    if (auto comparable = std::dynamic_pointer_cast<CatalogHelperChangeComparable>(helper_))
        return comparable->fingerPrint();
    return std::nullopt;
}

bool CatalogReader::load(CatalogLoadingHint hint) { return helper_->load(hint); }

using FinderIntegrityFile = HasCatalogIntegrityFile<FinderCatalogIntegrity>;

bool CatalogReader::hasIntegrityFile() const {
    return std::dynamic_pointer_cast<FinderIntegrityFile>(helper_) != nullptr;
}

void CatalogReader::saveCatalogIntegrity(Platform::Date syncDate) {
    if (auto withFile = std::dynamic_pointer_cast<FinderIntegrityFile>(helper_))
        withFile->saveIntegrityFile(syncDate);
}

bool CatalogReader::supportsUserAuthorization() const {
    return std::dynamic_pointer_cast<HasUserAuthorization>(helper_) != nullptr;
}

std::optional<Persistence::AuthCredential> CatalogReader::authCredential() const {
    if (auto authorizing = std::dynamic_pointer_cast<HasUserAuthorization>(helper_))
        return authorizing->authCredential();
    return std::nullopt;
}

void CatalogReader::setAuthCredential(const Persistence::AuthCredential& credential) {
    if (auto authorizing = std::dynamic_pointer_cast<HasUserAuthorization>(helper_))
        authorizing->setAuthCredential(credential);
}

bool CatalogReader::deauthorize() {
    auto authorizing = std::dynamic_pointer_cast<HasUserAuthorization>(helper_);
    if (!authorizing)
        return false;
    // The completion may come from another thread; it is taken once.
    auto outcome = std::make_shared<std::promise<bool>>();
    auto once = std::make_shared<std::once_flag>();
    auto result = outcome->get_future();
    authorizing->deauthorize([outcome, once](bool done, std::exception_ptr error) {
        std::call_once(*once, [&] {
            if (error)
                outcome->set_exception(error);
            else
                outcome->set_value(done);
        });
    });
    return result.get();
}

bool CatalogReader::hasDownloadableMedias() const {
    return std::dynamic_pointer_cast<HasDownloadableMedias>(helper_) != nullptr;
}

std::optional<DownloadableMedia> CatalogReader::download(const MasterMediaDefinition& master) {
    if (auto downloading = std::dynamic_pointer_cast<HasDownloadableMedias>(helper_))
        return downloading->download(master);
    return std::nullopt;
}

std::optional<DownloadableMedia> CatalogReader::download(const VideoMasterDefinition& videoMaster) {
    if (auto downloading = std::dynamic_pointer_cast<HasDownloadableMedias>(helper_))
        return downloading->download(videoMaster);
    return std::nullopt;
}

bool CatalogReader::needsDownload(const MasterMediaDefinition& master) const {
    if (!hasDownloadableMedias())
        return false;
    auto path = master.masterPath();
    std::error_code ec;
    return path && !std::filesystem::exists(*path, ec);
}

void CatalogReader::loadVolumes() {
    auto info = helper_->getInfo();
    std::optional<CatalogVolume> root = info ? info->volume : std::nullopt;
    std::vector<CatalogVolume> masterVolumes;
    if (auto withVolumes = std::dynamic_pointer_cast<HasVolumes>(helper_)) {
        auto again = helper_->getInfo();
        std::optional<CatalogVolume> excluded = again ? again->volume : std::nullopt;
        for (auto& fileVolume : withVolumes->fileVolumes()) {
            if (!fileVolume)
                continue;
            auto volume = volumeOfMountPoint_(fileVolume->baseURL());
            if (!volume || (excluded && *volume == *excluded))
                continue;
            masterVolumes.push_back(*volume);
        }
    }
    volumeStorage_.setRootFilesVolume(root);
    volumeStorage_.setMastersFilesVolumes(masterVolumes);
}

std::optional<CatalogVolume> CatalogReader::fileVolume(const std::string& forMasterPath) {
    if (auto known = volumeStorage_.filesVolume(forMasterPath))
        return known;
    if (auto root = volumeStorage_.mastersFilesVolume(forMasterPath)) {
        volumeStorage_.setFilesVolume(*root, forMasterPath);
        return root;
    }
    if (auto containing = volumeStorage_.containingFilesVolume(forMasterPath)) {
        volumeStorage_.setFilesVolume(*containing, forMasterPath);
        return containing;
    }
    return std::nullopt;
}

CatalogVolume CatalogReader::resolveFileVolume(const std::string& forMasterFolder) {
    if (auto root = volumeStorage_.mastersFilesVolume(forMasterFolder))
        return *root;
    auto volume = volumeOfPath_(std::filesystem::path(forMasterFolder));
    if (!volume)
        throw CatalogReaderError::failedToResolveFileVolume(forMasterFolder);
    volumeStorage_.addMastersFilesVolume(*volume);
    return *volume;
}

bool CatalogReader::loadForMasterReading(const std::optional<std::vector<std::string>>& masterUuids) {
    // A partial load that fails or throws is dropped: the whole catalog
    // loads instead.
    if (masterUuids)
        if (auto partial = std::dynamic_pointer_cast<HasFastPartialLoading>(helper_)) {
            try {
                if (partial->loadPartially(*masterUuids))
                    return true;
            } catch (const std::exception&) {
            }
        }
    if (auto async = std::dynamic_pointer_cast<HasAsyncLoading>(helper_))
        return async->asyncLoad(CatalogLoadingHint::standard);
    return load(CatalogLoadingHint::standard);
}

bool CatalogReader::loadForProgressiveReading() { return loadForMasterReading(std::nullopt); }

CatalogReader::MasterStream::MasterStream(MasterReadStream events, std::shared_ptr<Platform::Logger> logger)
    : events_(std::move(events)), logger_(std::move(logger)) {}

std::optional<MasterMediaDefinitionPtr> CatalogReader::MasterStream::next() {
    // Pulled straight from the channel: the reader adds no buffer of its own.
    while (auto event = events_.next()) {
        if (auto master = event->master())
            return *master;
        if (auto error = event->error()) {
            ++readErrorsCount_;
            logger_->info("Empty master received, CatalogError.CatalogReadError.{}", toString(*error));
        }
    }
    return std::nullopt;
}

std::pair<CatalogReader::MasterStream, std::shared_ptr<Core::Cancellable>>
CatalogReader::readAllCatalogMasters(std::optional<std::set<std::string>> mastersExtenalUuids) {
    auto [events, handle] = masterReadStream(triggerHelper_, std::move(mastersExtenalUuids), false);
    return {MasterStream(std::move(events), logger_), handle};
}

std::optional<std::int64_t> CatalogReader::expectedMastersCount() const {
    if (auto fs = std::dynamic_pointer_cast<FSCatalogReader>(helper_))
        return fs->photoCount().masterCount() + fs->videoCount().masterVideoCount();
    auto info = helper_->getInfo();
    if (!info)
        return std::nullopt;
    std::int64_t photos = info->photoCount ? info->photoCount->masterCount() : 0;
    std::int64_t videos = info->videoCount ? info->videoCount->masterVideoCount() : 0;
    return photos + videos;
}

void CatalogReader::releaseMaster(const std::string& withId) {
    if (auto master = sharedStorage_.master(withId))
        cleanUpCatalogKitMaster(master);
    sharedStorage_.removeMaster(withId);
}

void CatalogReader::cleanUpCatalogKitMaster(const MasterMediaDefinitionPtr&) {
    // The no-cache parsers of the catalog kit keep no per-master state that
    // a caller could drop, so there is nothing to clean here.
}

std::optional<std::vector<std::shared_ptr<const VersionMediaDefinition>>>
CatalogReader::getVersions(const MasterMediaDefinitionPtr& forMaster) {
    if (!forMaster)
        return std::nullopt;
    auto uuid = forMaster->uuid();
    if (auto cached = sharedStorage_.versions(uuid))
        return cached;
    std::vector<std::shared_ptr<const VersionMediaDefinition>> versions;
    if (auto photo = std::dynamic_pointer_cast<const MasterDefinition>(forMaster)) {
        auto found = versionsHelper_->incrementalVersions(*photo);
        versions.assign(found.begin(), found.end());
    } else if (auto video = std::dynamic_pointer_cast<const VideoMasterDefinition>(forMaster)) {
        if (auto videoHelper = std::dynamic_pointer_cast<HasIncrementalVideoVersions>(helper_)) {
            auto found = videoHelper->incrementalVideoVersions(*video);
            versions.assign(found.begin(), found.end());
        }
    }
    sharedStorage_.setVersions(versions, uuid);
    return versions;
}

std::optional<std::string> CatalogReader::rootFolderPath(const std::string& forPath) const {
    auto root = versionsHelper_->masterRootFolder(forPath);
    if (!root)
        return std::nullopt;
    return root->path;
}

bool CatalogReader::supportsChangeComparison() const {
    return std::dynamic_pointer_cast<CatalogHelperChangeComparable>(helper_) != nullptr;
}

std::optional<CatalogIncrementalChange>
CatalogReader::incrementalChange(Platform::Date startDate, std::optional<CatalogQuickFingerprint> fingerprint,
                                 std::shared_ptr<const CatalogEntitiesSnapshot> snapshot) const {
    auto comparable = std::dynamic_pointer_cast<CatalogHelperChangeComparable>(helper_);
    if (!comparable)
        return std::nullopt;
    return CatalogIncrementalChange(comparable, startDate, std::move(fingerprint), std::move(snapshot));
}

void CatalogReader::prepareForSync(CatalogSyncOptions options) {
    if (auto async = std::dynamic_pointer_cast<AsyncCatalogHelperChangeComparable>(helper_)) {
        async->prepareForSync(options);
        return;
    }
    if (auto comparable = std::dynamic_pointer_cast<CatalogHelperChangeComparable>(helper_))
        comparable->prepareForChangeDetection();
}

NeedSyncResult CatalogReader::checkIncrementalSource(Platform::Date since,
                                                     const std::optional<CatalogQuickFingerprint>& with) {
    Core::TimeTracker tracker("[CheckIncrementalSource] Need Sync for '" + catalogName() + "'");
    tracker.start();
    struct LogAtEnd {
        Core::TimeTracker& tracker;
        ~LogAtEnd() {
            tracker.stop();
            tracker.logDuration();
        }
    } logAtEnd{tracker};
    if (auto fast = std::dynamic_pointer_cast<FastCatalogHelperChangeComparable>(helper_))
        return fast->computeNeedSyncFast(since, with, false);
    if (auto comparable = std::dynamic_pointer_cast<CatalogHelperChangeComparable>(helper_)) {
        prepareForSync(CatalogSyncOptions{CatalogSyncOptions::account | CatalogSyncOptions::catalog});
        tracker.logElapsed();
        return comparable->needsSync(since, with);
    }
    return NeedSyncResult::noSyncNeeded();
}

NeedSyncResult
CatalogReader::checkIncrementalSource(Platform::Date since, const std::optional<CatalogQuickFingerprint>& with,
                                      const std::map<std::string, ExplainedFileState>& announcedWrites) {
    if (auto fast = std::dynamic_pointer_cast<FastCatalogHelperChangeComparable>(helper_)) {
        Core::TimeTracker tracker("[CheckIncrementalSource] Need Sync for '" + catalogName() + "'");
        tracker.start();
        auto result = fast->computeNeedSyncFast(since, with, announcedWrites);
        tracker.stop();
        tracker.logDuration();
        return result;
    }
    return checkIncrementalSource(since, with);
}

} // namespace SourceIngestion
