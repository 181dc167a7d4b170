#pragma once

// One opened catalog helper wrapped for ingestion, with the catalog items and
// volumes already read. Shared by the concurrent tasks of one ingestion: the
// reader's own fields never change after construction and its mutable state
// lives in its two storages, each guarded by its own lock. Helper calls run on
// the calling worker thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/MasterStreams.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderErrors.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader : public std::enable_shared_from_this<CatalogReader> {
public:
    using HelperPtr = std::shared_ptr<CatalogKit::CatalogHelper>;
    // The volume holding a file or folder; none when it cannot be read.
    using VolumeOfPath = std::function<std::optional<CatalogKit::CatalogVolume>(const std::filesystem::path&)>;
    using VolumeOfMountPoint =
        std::function<std::optional<CatalogKit::CatalogVolume>(const std::filesystem::path&)>;

    // The catalog items read so far, by uuid.
    class SharedStorage {
    public:
        void setMaster(const CatalogKit::MasterMediaDefinitionPtr& master);
        CatalogKit::MasterMediaDefinitionPtr master(const std::string& withId) const;
        void setVersions(std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> versions,
                         const std::string& forMaster);
        std::optional<std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>>>
        versions(const std::string& forMaster) const;
        void removeMaster(const std::string& withId);
        std::size_t masterCount() const;

        void setAlbums(const std::vector<CatalogKit::AlbumDefinitionPtr>& albums);
        void setProjects(const std::vector<CatalogKit::ProjectDefinitionPtr>& projects);
        void setOrganizationFolders(const std::vector<CatalogKit::OrganizationFolderPtr>& folders);
        void setFaces(const std::vector<CatalogKit::FaceDefinitionPtr>& faces);
        void setKeywords(const CatalogKit::CatalogKeywordSet& keywords);
        std::vector<CatalogKit::AlbumDefinitionPtr> albums() const;
        std::vector<CatalogKit::ProjectDefinitionPtr> projects() const;
        std::vector<CatalogKit::OrganizationFolderPtr> organizationFolders() const;
        std::vector<CatalogKit::FaceDefinitionPtr> faces() const;
        std::vector<CatalogKit::CatalogKeyword> keywords() const;
        // Albums, then projects, then organisation folders.
        std::vector<std::shared_ptr<const CatalogKit::Organizable>> organizables() const;

    private:
        mutable std::mutex mutex_;
        std::map<std::string, CatalogKit::MasterMediaDefinitionPtr> mastersById_;
        std::map<std::string, std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>>>
            versionsByMasterId_;
        std::map<std::string, CatalogKit::AlbumDefinitionPtr> albumsById_;
        std::map<std::string, CatalogKit::ProjectDefinitionPtr> projectsById_;
        std::map<std::string, CatalogKit::OrganizationFolderPtr> organizationFoldersById_;
        std::map<std::string, CatalogKit::CatalogKeyword> keywordsById_;
        std::map<std::string, CatalogKit::FaceDefinitionPtr> facesById_;
    };

    // The volumes of the catalog and of its master files.
    class VolumeStorage {
    public:
        std::optional<CatalogKit::CatalogVolume> rootFilesVolume() const;
        std::vector<CatalogKit::CatalogVolume> allMastersFilesVolumes() const;
        std::vector<CatalogKit::CatalogVolume> sortedFilesVolumes() const;
        std::optional<CatalogKit::CatalogVolume> mastersFilesVolume(const std::string& forVolumePath) const;
        std::optional<CatalogKit::CatalogVolume> filesVolume(const std::string& forMasterPath) const;
        // The first sorted volume whose path occurs in `path`.
        std::optional<CatalogKit::CatalogVolume> containingFilesVolume(const std::string& ofPath) const;
        void setRootFilesVolume(std::optional<CatalogKit::CatalogVolume> volume);
        void addMastersFilesVolume(const CatalogKit::CatalogVolume& volume);
        void setFilesVolume(const CatalogKit::CatalogVolume& volume, const std::string& forMasterPath);
        void setMastersFilesVolumes(const std::vector<CatalogKit::CatalogVolume>& volumes);
        std::vector<std::string> sortedPaths() const;

    private:
        void updateSortedPaths();
        mutable std::mutex mutex_;
        std::optional<CatalogKit::CatalogVolume> rootFilesVolume_;
        std::map<std::string, CatalogKit::CatalogVolume> mastersFilesVolumesByVolumePath_;
        std::vector<std::string> sortedMastersFilesVolumesPaths_;
        std::map<std::string, CatalogKit::CatalogVolume> filesVolumesByMasterPath_;
    };

    // The stream of masters read, and the handle that cancels the read.
    class MasterStream {
    public:
        MasterStream(CatalogKit::MasterReadStream events, std::shared_ptr<Platform::Logger> logger);
        // The next master; read errors are logged and skipped. None at the end.
        std::optional<CatalogKit::MasterMediaDefinitionPtr> next();
        // The read errors skipped so far.
        std::int64_t readErrorsCount() const { return readErrorsCount_; }

    private:
        CatalogKit::MasterReadStream events_;
        std::shared_ptr<Platform::Logger> logger_;
        std::int64_t readErrorsCount_ = 0;
    };

    // Throws CatalogReaderError::incompatible when the helper lacks a master
    // trigger or incremental versions.
    static std::shared_ptr<CatalogReader> make(HelperPtr helper, std::shared_ptr<Platform::Logger> logger = nullptr);
    // The volume look-ups, for tests.
    static std::shared_ptr<CatalogReader> make(HelperPtr helper, std::shared_ptr<Platform::Logger> logger,
                                               VolumeOfPath volumeOfPath, VolumeOfMountPoint volumeOfMountPoint);

    const HelperPtr& catalogHelper() const { return helper_; }
    std::string catalogName() const;
    const std::string& masterQueueLabel() const { return masterQueueLabel_; }
    std::optional<CatalogKit::CatalogQuickFingerprint> quickFingerprint() const;
    SharedStorage& sharedStorage() { return sharedStorage_; }
    VolumeStorage& volumeStorage() { return volumeStorage_; }

    bool load(CatalogKit::CatalogLoadingHint hint);

    // Integrity records of folder catalogs.
    bool hasIntegrityFile() const;
    void saveCatalogIntegrity(Platform::Date syncDate);

    // Cloud connectors.
    bool supportsUserAuthorization() const;
    std::optional<Persistence::AuthCredential> authCredential() const;
    void setAuthCredential(const Persistence::AuthCredential& credential);
    // False when the helper has no user authorisation.
    bool deauthorize();
    bool hasDownloadableMedias() const;
    std::optional<DownloadableMedia> download(const CatalogKit::MasterMediaDefinition& master);
    std::optional<DownloadableMedia> download(const CatalogKit::VideoMasterDefinition& videoMaster);
    // A master of a helper with downloadable media whose file is not on disk.
    bool needsDownload(const CatalogKit::MasterMediaDefinition& master) const;

    // Volumes.
    void loadVolumes();
    std::optional<CatalogKit::CatalogVolume> rootFilesVolume() const { return volumeStorage_.rootFilesVolume(); }
    std::vector<CatalogKit::CatalogVolume> mastersFilesVolumes() const {
        return volumeStorage_.allMastersFilesVolumes();
    }
    std::optional<CatalogKit::CatalogVolume> fileVolume(const std::string& forMasterPath);
    void addMastersFilesVolume(const CatalogKit::CatalogVolume& volume) { volumeStorage_.addMastersFilesVolume(volume); }
    // Throws CatalogReaderError::failedToResolveFileVolume.
    CatalogKit::CatalogVolume resolveFileVolume(const std::string& forMasterFolder);

    // Masters.
    bool loadForMasterReading(const std::optional<std::vector<std::string>>& masterUuids);
    bool loadForProgressiveReading();
    std::pair<MasterStream, std::shared_ptr<Core::Cancellable>>
    readAllCatalogMasters(std::optional<std::set<std::string>> mastersExtenalUuids);
    std::optional<std::int64_t> expectedMastersCount() const;
    // No helper here loads progressively, so no read is ever interrupted;
    // kept for the callers that check once they consumed the stream.
    void throwIfMasterReadInterrupted() const {}
    CatalogKit::MasterMediaDefinitionPtr cachedMaster(const std::string& withId) const {
        return sharedStorage_.master(withId);
    }
    void storeMaster(const CatalogKit::MasterMediaDefinitionPtr& master) { sharedStorage_.setMaster(master); }
    void releaseMaster(const std::string& withId);
    std::optional<std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>>>
    getVersions(const CatalogKit::MasterMediaDefinitionPtr& forMaster);
    std::optional<std::string> rootFolderPath(const std::string& forPath) const;

    // Synchronisation.
    bool supportsChangeComparison() const;
    // The change record since the synchronisation's start; none when the
    // helper cannot compare.
    std::optional<CatalogKit::CatalogIncrementalChange>
    incrementalChange(Platform::Date startDate, std::optional<CatalogKit::CatalogQuickFingerprint> fingerprint,
                      std::shared_ptr<const CatalogKit::CatalogEntitiesSnapshot> snapshot) const;
    void prepareForSync(CatalogKit::CatalogSyncOptions options);
    CatalogKit::NeedSyncResult checkIncrementalSource(Platform::Date since,
                                                      const std::optional<CatalogKit::CatalogQuickFingerprint>& with);
    CatalogKit::NeedSyncResult
    checkIncrementalSource(Platform::Date since, const std::optional<CatalogKit::CatalogQuickFingerprint>& with,
                           const std::map<std::string, CatalogKit::ExplainedFileState>& announcedWrites);

    // Structures.
    void loadStructures();
    void loadAlbums();
    void loadFolders();
    void loadProjects();
    void loadFaces();
    void loadKeywords();
    std::vector<std::string> getRootFolderPaths() const;
    std::vector<CatalogKit::ProjectDefinitionPtr> getProjects(const CatalogKit::MasterMediaDefinition& forMaster) const;
    std::vector<CatalogKit::AlbumDefinitionPtr> getAlbums(const std::string& containingVersionId) const;
    std::vector<std::shared_ptr<const CatalogKit::Organizable>>
    getOrganizables(const CatalogKit::MasterMediaDefinition& forMaster,
                    const CatalogKit::VersionMediaDefinition& version) const;
    std::vector<CatalogKit::CatalogKeyword> getKeywords(const CatalogKit::VersionMediaDefinition& forVersion) const;
    std::vector<CatalogKit::FaceDefinitionPtr> getFaces() const;
    std::vector<CatalogKit::DetectedFacePtr> getDetectedFaces(const CatalogKit::MasterMediaDefinition& forMaster,
                                                              const CatalogKit::VersionMediaDefinition& forVersion) const;
    // The faces of the detected faces, each person once.
    std::vector<CatalogKit::FaceDefinitionPtr> getFaces(const std::vector<std::string>& forDetectedFacesIds) const;

    CatalogReader(HelperPtr helper, std::shared_ptr<Platform::Logger> logger, VolumeOfPath volumeOfPath,
                  VolumeOfMountPoint volumeOfMountPoint, int); // use make()

private:
    void cleanUpCatalogKitMaster(const CatalogKit::MasterMediaDefinitionPtr& master);

    std::shared_ptr<Platform::Logger> logger_;
    HelperPtr helper_;
    std::shared_ptr<CatalogKit::CatalogHelperWithTrigger> triggerHelper_;
    std::shared_ptr<CatalogKit::HasIncrementalVersions> versionsHelper_;
    mutable SharedStorage sharedStorage_;
    mutable VolumeStorage volumeStorage_;
    std::string masterQueueLabel_;
    VolumeOfPath volumeOfPath_;
    VolumeOfMountPoint volumeOfMountPoint_;
};

// The deepest common folders of root folders, grouped by the volume that
// holds each (the key `volumeKey` gives); paths without trailing slashes.
std::vector<std::string> commonRootFolders(const std::vector<std::string>& rootFolders,
                                           const std::function<std::string(const std::string&)>& volumeKey);

} // namespace SourceIngestion
