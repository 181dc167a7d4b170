#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"

namespace CatalogKit {

// What a loaded folder catalog hands to its change tests: its current scan,
// the snapshot of the previous synchronisation and the scanner's services.
// Owned by the catalog; the tests run on one thread, never during a load.
struct FinderScanState {
    std::filesystem::path rootUrl;
    std::string catalogName;
    FinderCatalogIntegrity* integrity = nullptr;
    const std::optional<FinderCatalogIntegrity>* snapshot = nullptr;
    const std::set<std::filesystem::path>* filesUrls = nullptr;
    const std::set<std::filesystem::path>* foldersUrls = nullptr;
    // Folders whose listing succeeded (the root included). Items of the
    // snapshot below a folder that is present but was not read (unreadable,
    // an offline nested mount) are never taken for deletions.
    const std::set<std::filesystem::path>* readFolders = nullptr;
    // Media path without extension to its sidecars.
    const std::map<std::string, std::vector<std::filesystem::path>>* sideCarsByMediaPath = nullptr;
    bool nodeUuidsCanBeReused = false;
    // The item's identity, from the scan's cache where it has one.
    std::function<std::optional<FSNodeIdentity>(const std::filesystem::path&)> identityOf;
    // Make and register the record of a URL the current scan does not know yet.
    std::function<std::optional<FinderFile>(const std::filesystem::path&)> processIntegrityMediaFile;
    std::function<std::optional<FinderFile>(const std::filesystem::path&)> processIntegrityFolderFile;
    // Whether a lower-case extension is one of the sidecar kinds read.
    std::function<bool(const std::string&)> isSideCarExtension;
};

// The change tests of a folder catalog: whether its source needs a
// synchronisation and what changed since the previous one.
class FinderChangeComparison {
public:
    explicit FinderChangeComparison(FinderScanState& state) : state_(state) {}

    NeedSyncResult needsSync(Platform::Date since);
    bool hasStructuralModifications();
    bool hasModifiedFiles(Platform::Date since);
    // The date changes are counted from, kept within the snapshot's and the
    // current scan's dates.
    Platform::Date referenceDate(Platform::Date from) const;

    std::optional<FinderFile> currentIntegrityFile(const std::filesystem::path& url);
    std::optional<FinderFile> currentIntegrityFolder(const std::filesystem::path& url);
    std::optional<FinderFile> currentParentFolder(const FinderFile& record) const;
    // Where a snapshot entry was; none when its parent chain is broken.
    std::optional<std::filesystem::path> snapshotURL(const FinderFile& entry) const;

    std::optional<std::set<std::string>> addedMasters(Platform::Date since);
    std::optional<ChangedEntities> deletedMasters(Platform::Date since);
    std::optional<std::set<std::string>> mastersWithModifiedVersions(Platform::Date since);
    std::optional<std::set<std::string>> mastersWithMetadataChanges(Platform::Date since);
    std::optional<ChangedEntities> addedAlbums(Platform::Date since);
    std::optional<ChangedEntities> modifiedAlbums(Platform::Date since);
    std::optional<ChangedEntities> deletedAlbums(Platform::Date since);
    bool hasModifiedStructure(Platform::Date since);

    // A snapshot entry may count as deleted: the nearest of its folders that
    // is still on disk was actually read, and is not a nested mount that has
    // gone offline (a folder recorded on another device, now on the root's).
    bool deletionIsObservable(const FinderFile& entry) const;

private:
    const std::optional<FinderCatalogIntegrity>& snapshot() const { return *state_.snapshot; }
    std::optional<FinderFile> previousEntry(const FinderFile& record) const;
    bool isModifiedOrNew(const FinderFile& record) const;
    std::set<std::string> currentMediaUuids();
    std::set<std::string> currentFolderUuids();
    std::optional<FinderFile> probe(const std::filesystem::path& url, FinderFile::FileType type,
                                    const std::optional<FinderFile>& parent) const;

    FinderScanState& state_;
};

// The path (without extension) of the media file a sidecar belongs to: its
// stem, less an ending such as "_jpg", and less a media extension kept in it.
std::string mediaPathOfSideCar(const std::filesystem::path& sidecar);

// "2024-05-01 10:20:30 +0000".
std::string dateDescription(Platform::Date date);

} // namespace CatalogKit
