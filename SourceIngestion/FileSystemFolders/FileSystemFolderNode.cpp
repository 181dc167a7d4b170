/*
 * Builds folder nodes from two sources, a parent node plus a folder record or a row of the
 * hierarchy query, and converts them to and from JSON. joiningPathComponent ties the paths
 * together: make uses it to extend the parent's relative path, and absolutePath uses it to put the
 * root in front. Node ids follow the same pattern in make and in the query, so nodes from either
 * way can refer to each other by id.
 */
#include "SourceIngestion/FileSystemFolders/FileSystemFolderNode.h"

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

std::string joiningPathComponent(const std::string& base, const std::string& component) {
    if (base.empty())
        return component;
    if (component.empty())
        return base;
    // One slash is kept at the seam: "/a/" and "/b" give "/a/b", as do "/a" and "b". Further
    // slashes in either text are left alone.
    const bool baseSlash = base.back() == '/';
    const bool componentSlash = component.front() == '/';
    if (baseSlash && componentSlash)
        return base + component.substr(1);
    if (baseSlash || componentSlash)
        return base + component;
    return base + "/" + component;
}

// Works whether or not relativePath starts with a slash, which matters because the hierarchy query
// writes "/May" where make writes "May". For a root the empty relative path leaves rootPath
// unchanged.
std::string FileSystemFolderNode::absolutePath() const { return joiningPathComponent(rootPath, relativePath); }

std::optional<FileSystemFolderNode> FileSystemFolderNode::make(const FileSystemFolderNode& parent,
                                                               const Persistence::FileSystemFolder& folder) {
    // The folder's parent id is only tested for presence, not compared with parent.folderId, so
    // the caller must pass the matching parent.
    if (!folder.id || !folder.parentId)
        return std::nullopt;
    FileSystemFolderNode node;
    // The source and volume come from the parent: under a parent of source 3 and volume 1, folder
    // 42 gets the id "3-1-42".
    node.id = std::to_string(parent.sourceId) + "-" + std::to_string(parent.volumeId) + "-" +
              std::to_string(*folder.id);
    node.parentId = parent.id;
    node.sourceId = parent.sourceId;
    node.rootPath = parent.rootPath;
    node.folderId = *folder.id;
    node.nodeUuid = folder.nodeUuid;
    node.name = folder.name;
    node.parentFolderId = folder.parentId;
    node.volumeId = parent.volumeId;
    node.hasMasters = folder.hasMasters;
    node.level = parent.level + 1;
    node.relativePath = joiningPathComponent(parent.relativePath, folder.name);
    return node;
}

FileSystemFolderNode FileSystemFolderNode::fromRow(const CorePersistence::Row& row) {
    // Values are looked up by column name, so a renamed column in the hierarchy query needs the
    // same change here. The optional fields accept NULL.
    FileSystemFolderNode n;
    n.id = row.get<std::string>("id");
    n.parentId = row.get<std::optional<std::string>>("parentId");
    n.sourceId = row.get<std::int64_t>("sourceId");
    n.rootPath = row.get<std::string>("rootPath");
    n.folderId = row.get<std::int64_t>("folderId");
    n.nodeUuid = row.get<std::optional<std::string>>("nodeUuid");
    n.name = row.get<std::string>("name");
    n.parentFolderId = row.get<std::optional<std::int64_t>>("parentFolderId");
    n.volumeId = row.get<std::int64_t>("volumeId");
    n.hasMasters = row.get<bool>("hasMasters");
    n.level = row.get<std::int64_t>("level");
    n.relativePath = row.get<std::string>("relativePath");
    return n;
}

void to_json(nlohmann::json& j, const FileSystemFolderNode& n) {
    j = nlohmann::json::object();
    j["id"] = n.id;
    if (n.parentId)
        j["parentId"] = *n.parentId;
    j["sourceId"] = n.sourceId;
    j["rootPath"] = n.rootPath;
    j["folderId"] = n.folderId;
    if (n.nodeUuid)
        j["nodeUuid"] = *n.nodeUuid;
    j["name"] = n.name;
    if (n.parentFolderId)
        j["parentFolderId"] = *n.parentFolderId;
    j["volumeId"] = n.volumeId;
    j["hasMasters"] = n.hasMasters;
    j["level"] = n.level;
    j["relativePath"] = n.relativePath;
}

// Optional keys may be absent or null, and both clear the field, so decoding into a used node
// leaves no old value behind. This matches to_json, which leaves unset fields out.
void from_json(const nlohmann::json& j, FileSystemFolderNode& n) {
    auto optionalText = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return std::nullopt;
        return it->get<std::string>();
    };
    n.id = j.at("id").get<std::string>();
    n.parentId = optionalText("parentId");
    n.sourceId = j.at("sourceId").get<std::int64_t>();
    n.rootPath = j.at("rootPath").get<std::string>();
    n.folderId = j.at("folderId").get<std::int64_t>();
    n.nodeUuid = optionalText("nodeUuid");
    n.name = j.at("name").get<std::string>();
    if (auto it = j.find("parentFolderId"); it != j.end() && !it->is_null())
        n.parentFolderId = it->get<std::int64_t>();
    else
        n.parentFolderId.reset();
    n.volumeId = j.at("volumeId").get<std::int64_t>();
    n.hasMasters = j.at("hasMasters").get<bool>();
    n.level = j.at("level").get<std::int64_t>();
    n.relativePath = j.at("relativePath").get<std::string>();
}

} // namespace SourceIngestion

std::size_t std::hash<SourceIngestion::FileSystemFolderNode>::operator()(
    const SourceIngestion::FileSystemFolderNode& n) const noexcept {
    // Equality compares all fields and the hash only five of them, so equal nodes hash alike,
    // while nodes that differ only in hasMasters, for example, share a hash and are told apart by
    // equality.
    std::size_t h = std::hash<std::string>()(n.id);
    // Each step also folds in shifted copies of the running value, so the order of the calls below
    // affects the result.
    auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>()(n.folderId));
    mix(std::hash<std::int64_t>()(n.sourceId));
    mix(std::hash<std::string>()(n.relativePath));
    mix(std::hash<std::int64_t>()(n.level));
    return h;
}
