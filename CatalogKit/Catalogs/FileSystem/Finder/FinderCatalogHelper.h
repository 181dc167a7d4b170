#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/CatalogIdentityFile.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVideoRecords.h"
#include "CatalogKit/Utils/VideoType.h"
#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/MetadataSync.h"
#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "Core/Scanner/URLResourceValues.h"

namespace CatalogKit {

// Stores and loads the integrity snapshots of folder catalogs.
class FinderIntegrityRepositoryDelegate {
public:
    virtual ~FinderIntegrityRepositoryDelegate() = default;
    virtual void storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date syncDate) = 0;
    // None when nothing was stored for the catalog; throws when the store fails.
    virtual std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string& catalogUuid, bool forPartialLoad) = 0;
};

// Reads a plain folder tree as a catalog: every folder an album, every image
// file a master, each with an identity kept from load to load through the
// integrity snapshot.
// Thread ownership: one load (with its per-item operations) at a time per
// reader, on the caller's thread; the record maps are guarded by `stateLock`.
class FinderCatalogHelper : public FSCatalogReader,
                            public HasMetadataSync,
                            public HasIncrementalVersions,
                            public HasMasterParsingWithNoCache,
                            public HasIncrementalVideoVersions,
                            public HasPreviews,
                            public HasStableCatalogUUID,
                            public HasCustomCatalogUUID,
                            public HasVolumes,
                            public HasKeywords,
                            public HasClosingWork,
                            public HasOrganizationFolders,
                            public HasFastPartialLoading,
                            public FastCatalogHelperChangeComparable,
                            public SideCarPreviewHelper,
                            public FinderCatalogSidecarFile,
                            public std::enable_shared_from_this<FinderCatalogHelper> {
public:
    using MasterFilter = std::function<bool(const MasterDefinition&)>;

    // None when the path is no existing folder or its identity cannot be read.
    static std::shared_ptr<FinderCatalogHelper> make(const std::string& contentsAtPath,
                                                     const CatalogHelperConfiguration& configuration);

    bool load(CatalogLoadingHint hint) override;
    std::optional<CatalogInfo> getInfo() override;
    std::optional<CatalogSignature> getSignature() override;
    // The sizes the scans read; 0 right after a load.
    std::uint64_t totalFilesSize() const override;

    void processImageFile(const std::filesystem::path& url, ImageType fileFormat);
    void processOrganizationFolder(const std::filesystem::path& url);
    std::optional<FinderFile> processIntegrityMediaFile(const std::filesystem::path& url);
    std::optional<FinderFile> processIntegrityFolderFile(const std::filesystem::path& url);
    std::optional<Core::URLResourceValues> resourceValues(const std::filesystem::path& url);
    // Reads the last stored snapshot for this catalog; throws what the store throws.
    void loadIntegritySnapshot(bool forPartialLoad);
    // Hands the live record to the store, dated `syncDate` or now.
    void saveIntegrity(std::optional<Platform::Date> syncDate = std::nullopt);

    // Partial loads from the snapshot, without walking the tree. False when
    // there is no snapshot (and, for uuids, when one names no media file).
    bool loadPartially(const std::vector<std::string>& masterUuids) override;
    bool loadPartially(const std::vector<std::filesystem::path>& fullMasterPaths);
    void prefetchResourceValues(const std::vector<std::filesystem::path>& urls);

    // Change detection against the stored snapshot, counted only in folders
    // the last load actually read.
    CatalogChangeDetectionCapability changeDetectionCapability() const override {
        return {CatalogChangeDetectionCapability::desktop};
    }
    Fingerprint fingerPrint() override { return std::nullopt; }
    // A failable load; throws CatalogHelperChangeError when it fails.
    void prepareForChangeDetection() override;
    NeedSyncResult needsSync(Platform::Date since, const Fingerprint& with) override;
    Uuids addedMasters(Platform::Date since, const Fingerprint& with) override;
    ChangedEntities deletedMasters(Platform::Date since, const Fingerprint& with) override;
    Uuids mastersWithModifiedVersions(Platform::Date since, const Fingerprint& with) override;
    Uuids mastersWithMetadataChanges(Platform::Date since, const Fingerprint& with) override;
    ChangedEntities addedAlbums(Platform::Date since, const Fingerprint& with) override;
    ChangedEntities modifiedAlbums(Platform::Date since, const Fingerprint& with) override;
    ChangedEntities deletedAlbums(Platform::Date since, const Fingerprint& with) override;
    bool hasModifiedStructure(Platform::Date since, const Fingerprint& with) override;
    NeedSyncResult computeNeedSyncFast(Platform::Date since, const Fingerprint& with, bool explained) override;
    // The fast test with the states the application announced for its own writes.
    NeedSyncResult computeNeedSyncFast(Platform::Date since, const Fingerprint& with,
                                       const std::map<std::string, ExplainedFileState>& announcedWrites) override;

    // HasMasters. Each reads its store under `stateLock`.
    std::vector<std::string> masterFolders() override;
    // The master files at or below `root`: a prefix test by whole path components.
    std::vector<std::string> masterFolderPaths(const std::string& root) override;
    std::vector<MasterRootFolder> masterRootFolders() override { return {MasterRootFolder{_url.string()}}; }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override {
        return MasterRootFolder{_url.string()};
    }
    std::set<std::string> masterIds() override;
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override;
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token,
                                             const std::optional<std::vector<std::string>>& filter) override;
    // Masters without a known size add nothing.
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override;
    MasterDefinitionPtr master(const std::string& uuid) override;
    std::optional<FinderMasterDefinition> masterRecord(const std::string& uuid) const;
    std::int64_t incrementalMasterCount() override;
    void forgetMaster(const std::string& uuid);
    std::int64_t parseMasters(CancellationTokenRef token, const std::optional<std::set<std::string>>& filter) override;
    // Opens the selected masters' files a few at a time (at least one at a
    // time on any machine), drops those that can no longer be examined,
    // stores their versions and tells the trigger. The kept count, and the
    // masters when results are kept.
    std::pair<std::int64_t, std::optional<std::vector<MasterDefinitionPtr>>>
    scanMasters(CancellationTokenRef token, const MasterFilter& filter, bool storeResults,
                const std::optional<std::set<std::string>>& uuidsFirst);
    bool shouldScanMaster(const FinderMasterDefinition& master) const;

    // HasVersions over the version store.
    std::set<std::string> versionIds() override;
    std::vector<VersionDefinitionPtr> versions(CancellationTokenRef token) override;
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) override;
    VersionDefinitionPtr version(const std::string& uuid) override;
    std::vector<VersionDefinitionPtr> incrementalVersions(const MasterDefinition& master) override;
    std::optional<FinderVersionDefinition> fsVersion(const std::string& uuid) const;
    std::optional<std::vector<FinderVersionDefinition>> fsVersions(const std::string& masterUuid) const;
    void setFSVersion(const FinderVersionDefinition& version, const std::string& uuid,
                      const FinderMasterDefinition& master);
    std::vector<FinderVersionDefinition> allFSVersions() const;
    // The versions of one master from its sidecars; reads files, changes nothing.
    std::vector<FinderVersionDefinition> scanVersions(const FinderMasterDefinition& master) const;
    std::shared_ptr<SideCarDefinition> sideCarDefinition(const std::string& atPath, const std::string& masterPath) const;
    static std::vector<std::shared_ptr<SideCarDefinition>>
    attachNewestXmp(std::vector<std::shared_ptr<SideCarDefinition>> definitions);
    // Earliest or latest capture date of the stored versions.
    std::optional<Platform::Date> captureDateRange(bool earliest) const;

    // Videos: one master and one version per video file or sequence folder,
    // scanned like the images.
    void processVideoFile(const std::filesystem::path& url, VideoType fileFormat);
    void processImageSequenceFolder(const std::filesystem::path& url);
    std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token) override;
    std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token,
                                                 const std::optional<std::vector<std::string>>& filter) override;
    std::set<std::string> videoIds() override;
    VideoMasterDefinitionPtr videoMaster(const std::string& uuid) override;
    std::vector<std::string> videoFolders() override;
    std::optional<std::vector<std::string>> videoFolderPaths(const std::string& root) override;
    std::vector<MasterRootFolder> videoRootFolders() override { return {MasterRootFolder{_url.string()}}; }
    std::optional<MasterRootFolder> videoRootFolder(const std::string&) override {
        return MasterRootFolder{_url.string()};
    }
    std::set<std::string> videoVersionIds() override;
    std::vector<VideoVersionDefinitionPtr> videoVersions(CancellationTokenRef token) override;
    std::optional<std::vector<VideoVersionDefinitionPtr>> videoVersions(const VideoMasterDefinition& master) override;
    VideoVersionDefinitionPtr videoVersion(const std::string& uuid) override;
    std::vector<VideoVersionDefinitionPtr> incrementalVideoVersions(const VideoMasterDefinition& master) override;
    std::int64_t incrementalVideoMasterCount() override;
    std::map<std::string, FinderVideoMasterDefinition> videoMastersById() const {
        std::lock_guard lock(stateLock);
        return _videoMasters;
    }
    std::optional<FinderVideoVersionDefinition> fsVideoVersion(const std::string& uuid) const;
    std::optional<std::vector<FinderVideoVersionDefinition>> fsVideoVersions(const std::string& masterUuid) const;
    void setFSVideoVersion(const FinderVideoVersionDefinition& version, const std::string& key,
                           const FinderVideoMasterDefinition& master);
    std::vector<FinderVideoVersionDefinition> allFSVideoVersions() const;
    // The kept count and the videos (all of them, or those the tasks kept when cancelled).
    std::pair<std::int64_t, std::vector<VideoMasterDefinitionPtr>>
    scanVideoMasters(CancellationTokenRef token, const std::function<bool(const VideoMasterDefinition&)>& filter);

    // Previews the version's sidecar offers; none without a sidecar of a kind read.
    std::optional<std::map<PreviewQuality, VersionPreview>> previews(const VersionDefinition& version) override;
    std::optional<VersionPreview> fullSizePreview(const VersionDefinition& version) override;
    bool hasPreview(const VersionDefinition& version) override;
    // The catalog's identity; setting it renames the root record too.
    std::string catalogUUID() const override { return _uuid; }
    void setCatalogUUID(std::string uuid) override;
    // One volume: the catalog's.
    std::vector<FileVolumePtr> fileVolumes() override;
    // The files of a known image kind, whatever the volume.
    std::int64_t masterCount(const FileVolume& volume) override;
    // The folder's whole name, extension kept.
    std::string getCatalogName() const override { return _url.lexically_normal().filename().empty()
                                                             ? _url.lexically_normal().parent_path().filename().string()
                                                             : _url.lexically_normal().filename().string(); }

    // The ON1 editor's preview index, opened on first use (none when it cannot be).
    std::shared_ptr<ON1PreviewDatabases> on1PreviewDatabases() const override;
    // Closes the preview index; look-ups still running finish safely.
    void close() override;

    // Keywords read from the files and their sidecars; they live as long as the reader.
    std::shared_ptr<KeywordManager> keywordManager() override;
    std::optional<std::vector<CatalogKeyword>> keywords(const MasterDefinition* master) override;
    std::optional<std::vector<CatalogKeyword>> keywords(const std::string& photoUuid) const;
    // Hierarchical keywords of the file (not of other RAW files than DNG) and its flat IPTC keywords.
    void readEmbeddedKeywords(const FinderMasterDefinition& master);
    // The hierarchical keywords of the version's own sidecar.
    void readEmbeddedKeywords(const FinderVersionDefinition& version);
    // Every node of every path ("A|B|C" gives A, A|B and A|B|C), by id.
    static std::map<std::int64_t, CatalogKeyword> makeHierarchicalKeywords(const std::vector<std::string>& paths);
    static std::int64_t keywordId(const std::string& text);

    // HasOrganizationFolders
    std::vector<std::string> organizationFolderIds() override;
    OrganizationFolderPtr organizationFolder(const std::string& uuid) override;
    std::optional<bool> isRootOrganizationFolder(const std::string& uuid) override;
    std::vector<OrganizationFolderPtr> organizationFolders() override;
    std::optional<FinderOrganizationFolder> fsFolder(const std::string& versionUuid) const;
    std::vector<FinderOrganizationFolder> organizationFolderRecords() const;

    // Write-back. Every write is checked against the file's state when read,
    // and only a write that succeeded moves the integrity records on.
    bool supportsMetadataSync() const override { return true; }
    bool writeMetadata(const MasterDefinition& master, const VersionDefinition& version,
                       const MetadataUpdates& updates) override;
    bool writeMetadata(const std::string& masterPath, const std::string& uuid, SideCarMetadata key,
                       const std::string& value) override;
    // Stores the snapshot when this reader's own writes moved it on.
    void didEndBatchOfUpdate() override;
    std::shared_ptr<MetadataSidecarProvider> sidecarProvider() const override;
    // A fresh identity record read from disk, touching no record and no cache.
    std::optional<FinderFile> finderFile(const std::filesystem::path& url) const;
    std::map<std::filesystem::path, FinderFile> integrityEntriesBeforeWriting(const std::string& masterPath) const;
    void refreshIntegrity(const std::map<std::filesystem::path, FinderFile>& entriesBeforeWriting);
    bool hasUnsavedOwnWrites() const { return hasUnsavedOwnWrites_; }
    bool isPartiallyLoaded() const override { return isPartiallyLoaded_; }

    const std::string& uuid() const { return _uuid; }
    std::map<std::string, FinderMasterDefinition> mastersById() const {
        std::lock_guard lock(stateLock);
        return _masters;
    }
    std::map<std::string, FinderOrganizationFolder> organizationFoldersById() const {
        std::lock_guard lock(stateLock);
        return _organizationFolders;
    }
    const FinderCatalogIntegrity& integrity() const { return _integrity; }
    const std::optional<FinderCatalogIntegrity>& integritySnapshot() const { return _integritySnapshot; }
    const std::map<std::string, std::vector<std::filesystem::path>>& sideCarsByMediaPath() const {
        return _sideCarsByMediaPath;
    }
    const std::set<SideCarType>& sideCarTypeToParse() const { return _sideCarTypeToParse; }
    bool hasSideCarFiltering() const { return _hasSideCarFiltering; }
    bool isRootScanned() const { return _isRootScanned; }
    bool nodeUuidsCanBeReused() const { return nodeUuidsCanBeReused_; }

    std::weak_ptr<FinderIntegrityRepositoryDelegate> integrityRepositoryDelegate;

    // The number of scan tasks run at once: the processor count less two, at least one.
    static std::size_t scanConcurrency();

    // Reads resource values for paths not yet cached; tests replace it to make
    // a file vanish between the walk and its identity.
    std::function<std::optional<Core::URLResourceValues>(const std::filesystem::path&)> readResourceValues;
    // Lists a folder for the walk; none when it cannot be read, so that its
    // files are never taken for deletions. Tests replace it.
    std::function<std::optional<std::vector<std::filesystem::path>>(const std::filesystem::path&)> listFolder;
    static std::optional<std::vector<std::filesystem::path>> listFolderOnDisk(const std::filesystem::path& folder);
    // The folders the last load listed, the root included.
    const std::set<std::filesystem::path>& readFolders() const { return readFolders_; }

protected:
    // What a reader of a folder is made from; none when the path is no
    // existing folder or its identity cannot be read.
    struct Parts {
        FSCatalogRoot root;
        FinderCatalogIntegrity integrity;
        bool nodeUuidsCanBeReused = false;
    };
    static std::optional<Parts> prepare(const std::string& contentsAtPath);
    FinderCatalogHelper(Parts parts, const CatalogHelperConfiguration& configuration);
    // Library readers read no sidecars, whatever the options ask.
    void clearSideCarKinds() {
        _sideCarTypeToParse.clear();
        _hasSideCarFiltering = false;
    }

private:
    using WalkCallback = std::function<void(const std::filesystem::path&, const Core::URLResourceValues&)>;
    // Folders before their contents; hidden entries left out; packages are files.
    void walkTree(const WalkCallback& onFile, const WalkCallback& onFolder);
    template <typename F> auto withComparison(F&& body);
    void resetLoadedState();
    void handleFile(const std::filesystem::path& url, const Core::URLResourceValues& values);
    void dispatch(const std::filesystem::path& url);
    std::optional<FinderFile> makeNode(const std::filesystem::path& url, FinderFile::FileType type);

    void scanMaster(const FinderMasterDefinition& master, double total, bool storeResults, struct MasterScanState& scan);
    void scanVideoMaster(const FinderVideoMasterDefinition& master, const std::function<bool(const VideoMasterDefinition&)>& filter,
                         struct VideoScanState& scan);
    std::optional<Platform::Date> latestSideCarDate(const std::filesystem::path& url);
    void dispatchPartially(const std::vector<std::filesystem::path>& mediaUrls);
    bool beginPartialLoad();
    void rebuildFoldersFromSnapshot();

    std::string _uuid;
    std::map<std::string, FinderMasterDefinition> _masters;
    std::map<std::string, std::map<std::string, FinderVersionDefinition>> _versionsByMasterId;
    std::map<std::string, FinderVideoMasterDefinition> _videoMasters;
    std::map<std::string, std::map<std::string, FinderVideoVersionDefinition>> _videoVersionsByMasterId;
    std::map<std::string, FinderOrganizationFolder> _organizationFolders;
    std::map<std::string, std::string> _folderUuidByVersionUuid;
    std::set<std::filesystem::path> _sequenceFolderUrls;
    FinderCatalogIntegrity _integrity;
    std::optional<FinderCatalogIntegrity> _integritySnapshot;
    bool _isRootScanned = false;
    std::map<std::string, std::vector<std::filesystem::path>> _sideCarsByMediaPath;
    std::set<SideCarType> _sideCarTypeToParse;
    bool _hasSideCarFiltering = false;
    std::unordered_map<std::string, Core::URLResourceValues> resourceValuesByPath;
    const bool nodeUuidsCanBeReused_;
    bool hasUnsavedOwnWrites_ = false;
    bool isPartiallyLoaded_ = false;
    std::set<std::filesystem::path> readFolders_;
    mutable std::mutex on1Mutex_;
    mutable std::shared_ptr<ON1PreviewDatabases> on1PreviewDatabases_;
    mutable bool on1Tried_ = false;
    // Guards the keyword manager and the keyword ids of each photo.
    mutable std::mutex keywordMutex_;
    std::shared_ptr<KeywordManager> _keywordManager = std::make_shared<KeywordManager>();
    std::map<std::string, std::vector<std::int64_t>> _keywordsMapToPhotoId;
};

} // namespace CatalogKit
