#pragma once

// The folder trees of the sources being ingested: per source a helper, per
// root folder a storage holding the root's folders in memory. Masters are
// filed under the folder that holds their file; missing folders are created
// (except for folder-based sources) and `hasMasters` climbs to the
// ancestors. Callable from any thread; adds and updates of one root run one
// at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class SourceProcessingRepository;

class FileSystemFolderIngestionError : public Platform::QuilloError {
public:
    enum class Code { noSourceRootFolder, noRootFound, shouldNotCreateFSFolderWithoutIt, noFileSystemHelper };
    static FileSystemFolderIngestionError noSourceRootFolder(std::optional<std::int64_t> forSourceId,
                                                             std::optional<std::int64_t> rootFolder);
    static FileSystemFolderIngestionError noRootFound(const std::string& forPath);
    static FileSystemFolderIngestionError shouldNotCreateFSFolderWithoutIt(const std::string& path);
    static FileSystemFolderIngestionError noFileSystemHelper();
    Code code() const { return code_; }

private:
    FileSystemFolderIngestionError(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
    Code code_;
};

struct PathWithNodeUuid {
    std::string path;
    std::optional<std::string> nodeUuid;
    std::optional<std::string> parentNodeUuid;
};

class SourceFileSystemFolderHelper {
public:
    // The folders of one root; paths are relative to the root, no leading slash.
    class Storage {
    public:
        Storage(std::shared_ptr<SourceProcessingRepository> repository, std::shared_ptr<Platform::Logger> logger,
                Persistence::SourceFileSystemFolder root, Persistence::SourceType sourceType);

        void load(std::vector<FileSystemFolderAggregate> folders);
        std::optional<std::int64_t> getFolder(const std::string& atPath);
        std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>>
        addFolder(const std::string& atPath, bool hasMasters);
        std::pair<std::vector<FileSystemFolderAggregate>, std::vector<std::int64_t>>
        updateFoldersList(const std::vector<PathWithNodeUuid>& paths, bool hasMasters);
        std::vector<std::int64_t> untouchedFolderIds();
        std::vector<FileSystemFolderAggregate> folders();

    private:
        void rebuildFolderIndex();
        FileSystemFolderAggregate addFolderRecursively(const std::string& path, bool hasMasters,
                                                       std::vector<FileSystemFolderAggregate>& created);

        std::shared_ptr<SourceProcessingRepository> repository_;
        std::shared_ptr<Platform::Logger> logger_;
        Persistence::SourceFileSystemFolder sourceFileSystemFolder_;
        Persistence::SourceType sourceType_;
        // Held through a whole add or update (the semaphore of value 1).
        std::mutex operation_;
        // Guards the fields below for readers that do not take `operation_`.
        std::mutex state_;
        std::vector<FileSystemFolderAggregate> folders_;
        std::set<std::string> touchedFoldersPath_;
        std::map<std::string, std::size_t> folderIndexByPath_;
    };

    SourceFileSystemFolderHelper(std::shared_ptr<SourceProcessingRepository> repository,
                                 const std::vector<Persistence::SourceFileSystemFolder>& roots,
                                 Persistence::SourceType type, std::shared_ptr<Platform::Logger> logger);

    // The id of the folder that holds the item at an absolute path.
    std::optional<std::int64_t> getFolder(const std::string& atPath);
    std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>> addFolder(const std::string& atPath,
                                                                                             bool hasMasters);
    std::vector<std::int64_t> untouchedFolderIds();
    std::pair<std::vector<FileSystemFolderAggregate>, std::vector<std::int64_t>>
    updateFoldersList(const std::vector<PathWithNodeUuid>& paths, bool hasMasters);

private:
    // The storage of the first root whose path prefixes `path`, and `path`
    // relative to that root.
    std::pair<std::shared_ptr<Storage>, const Persistence::SourceFileSystemFolder*> storageFor(const std::string& path);

    std::vector<Persistence::SourceFileSystemFolder> sourceFileSystemFolders_;
    Persistence::SourceType sourceType_;
    std::map<std::int64_t, std::shared_ptr<Storage>> storage_;
    std::shared_ptr<Platform::Logger> logger_;
};

class FileSystemFolderIngestionService {
public:
    explicit FileSystemFolderIngestionService(std::shared_ptr<SourceProcessingRepository> repository,
                                              std::shared_ptr<Platform::Logger> logger = nullptr);
    virtual ~FileSystemFolderIngestionService() = default;

    void createHelper(const Persistence::Source& forSource,
                      const std::vector<Persistence::SourceFileSystemFolder>& sourceFileSystemFolders);
    // Throws noFileSystemHelper.
    std::shared_ptr<SourceFileSystemFolderHelper> helper(const std::string& forSourceUuid);
    void releaseHelper(const std::string& forSourceUuid);

private:
    std::shared_ptr<SourceProcessingRepository> repository_;
    std::shared_ptr<Platform::Logger> logger_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SourceFileSystemFolderHelper>> helperBySourceUuid_;
};

bool isFolderBasedSourceType(Persistence::SourceType type);

} // namespace SourceIngestion
