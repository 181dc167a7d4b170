#pragma once

// The database side of applying a batch of file-system changes to a folder
// source, in the form the ingestion stores folder sources: a master's
// `masterPath` is its file name, its folder is `fsFolderId` and its location
// (`pathLocation`, below the volume); `previewPath` and the representations'
// `fullSizePreviewPath` are absolute; every folder and file has a
// `finderFile` row (the integrity record) keyed by node uuid. Each write runs
// in one write transaction of the "app" connection and rolls back whole on
// a database error, which reaches the caller unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/Date.h"
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFolderNode.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace SourceIngestion {

// One folder that moved: its node before, the node of the folder that now
// holds it, its name now, and the folders below it (with their old paths).
struct ApplyFolderMove {
    FileSystemFolderNode fromNode;
    FileSystemFolderNode destParentNode;
    std::string name;
    Platform::Date newContentModificationDate;
    Platform::Date newAttributeModificationDate;
    std::vector<FileSystemFolderNode> subtree;
};

// One media file that moved.
struct ApplyFileMove {
    std::string fromPath, toPath;
    std::int64_t sourceFsId = 0;
    std::optional<std::string> sourceFolderUuid;
    std::int64_t destFolderId = 0;
    std::optional<std::string> destFolderUuid;
    std::string name;
    Platform::Date newContentModificationDate;
    Platform::Date newAttributeModificationDate;
};

// One sidecar file that moved.
struct ApplySideCarMove {
    std::string currentName;
    std::string currentParentNodeUuid;
    std::string newName;
    std::string newParentNodeUuid;
    Platform::Date newContentModificationDate;
    Platform::Date newAttributeModificationDate;
};

// A deleted sidecar: its name and the node uuid of its folder.
struct DeletedSideCarEntry {
    std::string name;
    std::string parentNodeUuid;
};

class ApplyCatalogChangesStore {
public:
    explicit ApplyCatalogChangesStore(std::shared_ptr<CorePersistence::GRDBConnection> appConnection);

    // The active file row of the source under that folder with that name.
    std::optional<Persistence::FinderFile> activeFinderFile(const std::string& sourceUuid,
                                                            const std::string& parentNodeUuid,
                                                            const std::string& name) const;
    // For each (sidecar path, folder id): the absolute paths of the masters of
    // that folder the sidecar belongs to ("a.xmp" and "a_jpg.xmp" go with
    // "a.jpg"; "a.xmp" also with "a" and "a.cr2"), without duplicates.
    std::vector<std::string> masterPathsForSideCars(const Persistence::Source& source,
                                                    const std::vector<std::pair<std::string, std::int64_t>>& sideCars) const;
    // The masters with an active file row that lie in one of the folders, or
    // are one of the (file name, folder id) pairs.
    std::vector<FinderMasterFileAggregate>
    mastersInFolders(const Persistence::Source& source, const std::set<std::int64_t>& folderIds,
                     const std::vector<std::pair<std::string, std::int64_t>>& namesInFolders) const;

    // Inserts the file row as the source's, with a fresh uuid; the row with its id.
    Persistence::FinderFile insertFinderFile(Persistence::FinderFile file, const Persistence::Source& source) const;
    // Renames and re-parents the folder rows and their file rows, and points
    // the masters below them to their new locations and paths.
    std::vector<Persistence::FileSystemFolder> moveFolders(const std::vector<ApplyFolderMove>& moves,
                                                           const Persistence::Source& source) const;
    // Moves the masters and representations of moved files, and the file
    // rows of moved files and sidecars. Items not stored are skipped.
    std::vector<MovedMaster> moveFiles(const Persistence::Source& source, const std::vector<ApplyFileMove>& files,
                                       const std::vector<ApplySideCarMove>& sideCars) const;
    int deleteFileSystemFolders(const std::set<std::int64_t>& ids) const;
    // Marks deleted the file rows of the folders, sidecars and masters.
    void updateIntegrity(const std::vector<FileSystemFolderNode>& deletedFolders,
                         const std::vector<DeletedSideCarEntry>& deletedSideCars,
                         const std::vector<FinderMasterFileAggregate>& deletedMasters,
                         const std::string& sourceUuid) const;

    // Moves the source's integrity snapshot date up to its last ingestion.
    void advanceIntegritySnapshotDate(const std::string& sourceUuid) const;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> app_;
};

} // namespace SourceIngestion
