#pragma once

// The database side of the folder trees of file-system sources: one
// recursive read of every source's tree, the files that go with a file
// (itself and its companions of the same base name), the master files behind
// representations, master counts and volume records. Holds only its
// connection; callable from any thread. Database errors pass through.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SourceIngestion/FileSystemFolders/FileSystemFolderNode.h"

namespace CorePersistence {
class GRDBConnection;
}
namespace Persistence {
class Source;
struct Volume;
}

namespace SourceIngestion {

class FileSystemFoldersRepository {
public:
    explicit FileSystemFoldersRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection);
    virtual ~FileSystemFoldersRepository() = default;

    // Every node of every source, in the order the query yields them.
    virtual std::vector<FileSystemFolderNode> fetchFolderNodes() const;
    // Absolute paths of the files the source lists in the node's folder under
    // the base name of one of the paths.
    virtual std::vector<std::string> relatedFilePaths(const Persistence::Source& source,
                                                      const FileSystemFolderNode& node,
                                                      const std::set<std::string>& paths) const;
    // The master files behind the representations, each with its companions.
    virtual std::vector<std::string> masterFilePaths(const Persistence::Source& source,
                                                     const std::vector<std::int64_t>& representationIds) const;
    // Masters in the node's folder and every folder below it.
    virtual std::int64_t mastersCount(const FileSystemFolderNode& in) const;
    virtual std::optional<Persistence::Volume> volume(std::optional<std::int64_t> id) const;
    virtual std::vector<Persistence::Volume> volumes() const;
    virtual void save(Persistence::Volume& volume) const;

protected:
    FileSystemFoldersRepository() = default;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> appConnection_;
};

} // namespace SourceIngestion
