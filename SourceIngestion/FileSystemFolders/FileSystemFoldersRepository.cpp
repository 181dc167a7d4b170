/*
 * Reads folder trees, companion files, master counts and volumes through one shared database
 * connection. Two recursive queries walk from a folder down to its children, one starting at the
 * source roots and the other at a single folder, and both stop at the same depth limit. The file
 * lookups work from names: they take the stem of a path, find the listed files with that stem in
 * one folder, and join the names found to the folder path. Each method opens its own read or write
 * on the pool and finishes its database work inside that block.
 */
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersRepository.h"

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// A corrupted parent chain (a folder that is its own ancestor) would make
// the recursive reads run for ever; no real tree is this deep, since a
// Linux path holds at most 4096 bytes.
constexpr int kMaximumFolderDepth = 2048;

// The first SELECT yields the roots at level 0 with an empty relative path, and the second adds
// the children of rows already found. For source 3 with root folder 10 on volume 1, the root is
// "3-1-10", and its child 42 named "May" is "3-1-42" at level 1 with the path "/May". The column
// names must match those read by FileSystemFolderNode::fromRow. Joining text with NULL gives NULL,
// so a folder without a parent has no parentId. A source root that lies inside another folder does
// have one, though this source may have no such node; level 0 marks the root.
const std::string kHierarchySQL =
    "WITH RECURSIVE hierarchy AS ("
    " SELECT sfs.sourceId as sourceId, sfs.rootPath as rootPath, fs.id as folderId, fs.nodeUuid as nodeUuid,"
    " fs.name, fs.parentId as parentFolderId, fs.volumeId, fs.hasMasters, 0 AS level, '' as relativePath"
    " FROM fileSystemFolder fs inner join sourceFileSystemFolder sfs on fs.id = sfs.rootFSFolderId"
    " UNION ALL"
    " SELECT h.sourceId, h.rootPath, n.id as folderId, n.nodeUuid, n.name, n.parentId as parentFolderId,"
    " n.volumeId, n.hasMasters, h.level + 1, h.relativePath || '/' || n.name"
    " FROM fileSystemFolder n JOIN hierarchy h ON n.parentId = h.folderId"
    " WHERE h.level < " +
    std::to_string(kMaximumFolderDepth) +
    ") select sourceId || '-' || volumeId || '-' || folderId as id,"
    " sourceId || '-' || volumeId || '-' || parentFolderId as parentId, * from HIERARCHY";

// The LIKE pattern matching "<base>.<anything>" with the base taken literally.
std::string companionPattern(const std::string& baseName) {
    // "IMG_1" becomes "IMG\_1.%". Unescaped, the underscore would match any character and let in
    // "IMGA1.jpg". The dot keeps out "IMG_10.jpg", but "IMG_1.edit.jpg" still matches. SQLite's
    // LIKE ignores the case of ASCII letters by default.
    std::string pattern;
    for (char c : baseName) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + ".%";
}

std::vector<std::string> companionNames(Database& db, const std::string& sourceUuid,
                                        const std::optional<std::string>& parentNodeUuid,
                                        const std::string& baseName) {
    const auto pattern = companionPattern(baseName);
    // A missing parent needs its own statement, since comparing a column with NULL by "=" is not
    // true for any row. The ESCAPE character in both must stay the one companionPattern inserts.
    if (parentNodeUuid)
        return db.fetchValues<std::string>("SELECT name FROM finderFile WHERE catalogIntegrityUuid = ?"
                                           " AND parentNodeUuid = ? AND name LIKE ? ESCAPE '\\'",
                                           arguments(sourceUuid, *parentNodeUuid, pattern));
    return db.fetchValues<std::string>("SELECT name FROM finderFile WHERE catalogIntegrityUuid = ?"
                                       " AND parentNodeUuid IS NULL AND name LIKE ? ESCAPE '\\'",
                                       arguments(sourceUuid, pattern));
}

std::string stem(const std::string& lastComponent) { return std::filesystem::path(lastComponent).stem().string(); }

} // namespace

// The connection is used without a null check. A subclass built through the protected default
// constructor has none, so it must override the methods it wants to use.
FileSystemFoldersRepository::FileSystemFoldersRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
    : appConnection_(std::move(connection)) {}

std::vector<FileSystemFolderNode> FileSystemFoldersRepository::fetchFolderNodes() const {
    return appConnection_->dbPool().read([&](Database& db) {
        std::vector<FileSystemFolderNode> nodes;
        db.forEachRow(kHierarchySQL, {}, [&](const CorePersistence::Row& row) {
            nodes.push_back(FileSystemFolderNode::fromRow(row));
        });
        return nodes;
    });
}

std::vector<std::string> FileSystemFoldersRepository::relatedFilePaths(const Persistence::Source& source,
                                                                       const FileSystemFolderNode& node,
                                                                       const std::set<std::string>& paths) const {
    if (paths.empty() || !source.id)
        return {};
    return appConnection_->dbPool().read([&](Database& db) {
        std::vector<std::string> result;
        for (const auto& path : paths) {
            std::filesystem::path p(path);
            // The folder of each result comes from the given path, while the lookup uses the
            // node's uuid, so the paths should lie in the node's own folder. A given path appears
            // in the result only if the source lists it. Two paths with one stem, such as
            // "IMG.cr2" and "IMG.xmp", add the same names twice.
            const auto folder = p.parent_path().string();
            for (const auto& name : companionNames(db, source.internalUuid(), node.nodeUuid,
                                                   stem(p.filename().string())))
                result.push_back(joiningPathComponent(folder, name));
        }
        return result;
    });
}

std::vector<std::string>
FileSystemFoldersRepository::masterFilePaths(const Persistence::Source& source,
                                             const std::vector<std::int64_t>& representationIds) const {
    if (representationIds.empty() || !source.id)
        return {};
    std::string ids;
    // The ids are joined into the statement as decimal text: 4 and 9 give "4,9". The early return
    // above means the list is not empty here.
    for (auto id : representationIds)
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    const std::string sql =
        "select master.sourceId, master.id as masterId , master.fsFolderId, fileSystemFolder.nodeUuid, "
        "master.masterPath\nfrom master inner join representation on master.id = representation.masterId\n"
        "inner join fileSystemFolder on master.fsFolderId = fileSystemFolder.id where master.sourceId = " +
        std::to_string(*source.id) + " and representation.id in (" + ids + ")";
    // A url that yields no path is used as a path itself.
    const auto sourceFolder = CatalogKit::pathOfFileURLText(source.url).value_or(source.url).string();
    return appConnection_->dbPool().read([&](Database& db) {
        std::vector<std::string> result;
        for (const auto& row : db.fetchAll(sql)) {
            // Read by position, counted from 0: column 3 is nodeUuid and column 4 masterPath, so
            // the select list must keep its order. Rows with either one missing are skipped.
            const auto* nodeUuid = row.value(std::size_t{3}).text();
            const auto* pathText = row.value(std::size_t{4}).text();
            if (!nodeUuid || !pathText)
                continue;
            const std::filesystem::path masterPath(*pathText);
            // The master path is taken as relative to the source folder: "2020/IMG.cr2" is looked
            // up by the stem "IMG" and joined to the source folder plus "2020". For a bare
            // "IMG.cr2" the parent is empty, and the source folder is used alone.
            const auto folder = joiningPathComponent(sourceFolder, masterPath.parent_path().string());
            for (const auto& name :
                 companionNames(db, source.internalUuid(), *nodeUuid, stem(masterPath.filename().string())))
                result.push_back(joiningPathComponent(folder, name));
        }
        return result;
    });
}

// Only the folder id of the node is used, so masters are counted whatever source they belong to.
// The start folder has depth 0 and is included.
std::int64_t FileSystemFoldersRepository::mastersCount(const FileSystemFolderNode& in) const {
    const std::string sql = "WITH RECURSIVE hierarchy AS (SELECT fs.id as folderId, fs.parentId as parentFolderId, "
                            "0 as depth FROM fileSystemFolder fs WHERE fs.id = " +
                            std::to_string(in.folderId) +
                            " UNION ALL SELECT n.id as folderId, n.parentId as parentFolderId, h.depth + 1 "
                            "FROM fileSystemFolder n JOIN hierarchy h ON n.parentId = h.folderId WHERE h.depth < " +
                            std::to_string(kMaximumFolderDepth) +
                            ") select count(*) from master inner join hierarchy on "
                            "master.fsFolderId = hierarchy.folderId;";
    return appConnection_->dbPool().read(
        [&](Database& db) { return db.fetchValue<std::int64_t>(sql).value_or(0); });
}

std::optional<Persistence::Volume> FileSystemFoldersRepository::volume(std::optional<std::int64_t> id) const {
    // No id means no volume, and the database is not touched.
    if (!id)
        return std::nullopt;
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<Persistence::Volume>(db, "WHERE \"id\" = ?", arguments(*id));
    });
}

std::vector<Persistence::Volume> FileSystemFoldersRepository::volumes() const {
    return appConnection_->dbPool().read(
        [&](Database& db) { return CorePersistence::fetchAll<Persistence::Volume>(db); });
}

void FileSystemFoldersRepository::save(Persistence::Volume& volume) const {
    // Uses write where the other methods use read. The method can be const because it changes the
    // database and the caller's volume, not the repository.
    appConnection_->dbPool().write([&](Database& db) { CorePersistence::save(db, volume); });
}

} // namespace SourceIngestion
