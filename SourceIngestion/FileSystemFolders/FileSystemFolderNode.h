#pragma once

// One folder of a file-system source's tree as seen from that source. The
// same folder row has one node per source whose root lies at or above it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace CorePersistence {
class Row;
}
namespace Persistence {
struct FileSystemFolder;
}

namespace SourceIngestion {

struct FileSystemFolderNode {
    // "<sourceId>-<volumeId>-<folderId>".
    std::string id;
    std::optional<std::string> parentId;
    std::int64_t sourceId = 0;
    std::string rootPath;
    std::int64_t folderId = 0;
    std::optional<std::string> nodeUuid;
    std::string name;
    std::optional<std::int64_t> parentFolderId;
    std::int64_t volumeId = 0;
    bool hasMasters = false;
    std::int64_t level = 0;
    // Relative to rootPath; empty for the root.
    std::string relativePath;

    // rootPath joined with relativePath as path components.
    std::string absolutePath() const;

    // The node of `folder` placed under `parent`; none when the folder has
    // no id or no parent id.
    static std::optional<FileSystemFolderNode> make(const FileSystemFolderNode& parent,
                                                    const Persistence::FileSystemFolder& folder);
    // A row carrying the twelve field names as columns; throws the decoding
    // error when a required value is missing or null.
    static FileSystemFolderNode fromRow(const CorePersistence::Row& row);

    friend bool operator==(const FileSystemFolderNode&, const FileSystemFolderNode&) = default;
};

// Path-component joining: one "/" between the two where needed; onto an
// empty text the component alone.
std::string joiningPathComponent(const std::string& base, const std::string& component);

void to_json(nlohmann::json& j, const FileSystemFolderNode& node);
void from_json(const nlohmann::json& j, FileSystemFolderNode& node);

} // namespace SourceIngestion

template <> struct std::hash<SourceIngestion::FileSystemFolderNode> {
    std::size_t operator()(const SourceIngestion::FileSystemFolderNode& n) const noexcept;
};
