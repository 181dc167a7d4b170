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
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "CatalogKit/Catalogs/MetadataSync.h"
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
class FinderCatalogHelper : public FSCatalogReader, public HasMetadataSync {
public:
    // None when the path is no existing folder or its identity cannot be read.
    static std::shared_ptr<FinderCatalogHelper> make(const std::string& contentsAtPath,
                                                     const CatalogHelperConfiguration& configuration);

    bool load(CatalogLoadingHint hint) override;

    void processImageFile(const std::filesystem::path& url, ImageType fileFormat);
    void processOrganizationFolder(const std::filesystem::path& url);
    std::optional<FinderFile> processIntegrityMediaFile(const std::filesystem::path& url);
    std::optional<FinderFile> processIntegrityFolderFile(const std::filesystem::path& url);
    std::optional<Core::URLResourceValues> resourceValues(const std::filesystem::path& url);
    // Reads the last stored snapshot for this catalog; throws what the store throws.
    void loadIntegritySnapshot(bool forPartialLoad);
    // Hands the live record to the store, dated `syncDate` or now.
    void saveIntegrity(std::optional<Platform::Date> syncDate = std::nullopt);

    // Folders and masters of the loaded tree; each reads its store under `stateLock`.
    // The folder paths of the masters, each once.
    std::set<std::string> masterFolders() const;
    // The master files at or below `root`: a prefix test by whole path components.
    std::vector<std::string> masterFolderPaths(const std::string& root) const;
    std::vector<std::string> masterRootFolders() const { return {_url.string()}; }
    std::string masterRootFolder(const std::string& /*masterPath*/) const { return _url.string(); }
    std::set<std::string> masterIds() const;
    std::optional<FinderMasterDefinition> master(const std::string& uuid) const;
    // Masters without a known size add nothing.
    std::uint64_t totalMasterFileSize() const;
    std::int64_t incrementalMasterCount() const;
    void forgetMaster(const std::string& uuid);
    std::optional<FinderOrganizationFolder> fsFolder(const std::string& versionUuid) const;
    std::vector<FinderOrganizationFolder> organizationFolders() const;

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
    bool isPartiallyLoaded() const { return isPartiallyLoaded_; }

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

    // Reads resource values for paths not yet cached; tests replace it to make
    // a file vanish between the walk and its identity.
    std::function<std::optional<Core::URLResourceValues>(const std::filesystem::path&)> readResourceValues;

protected:
    FinderCatalogHelper(FSCatalogRoot root, const CatalogHelperConfiguration& configuration,
                        FinderCatalogIntegrity integrity, bool nodeUuidsCanBeReused);

private:
    void resetLoadedState();
    void handleFile(const std::filesystem::path& url, const Core::URLResourceValues& values);
    void dispatch(const std::filesystem::path& url);
    std::optional<FinderFile> makeNode(const std::filesystem::path& url, FinderFile::FileType type);

    std::string _uuid;
    std::map<std::string, FinderMasterDefinition> _masters;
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
};

} // namespace CatalogKit
