/*
 * Builds a table of folders and links each master to the folder that holds it. migrate creates the
 * tables and columns, and updateData, which needs them, fills them from existing rows. Sources of
 * type 5, 7 and 19 get their folders from the finderFile tree; the others get them from the paths
 * of their referenced masters. Both routes insert parents before children through insertFolder,
 * because a child row stores the id returned for its parent.
 */
#include "Persistence/Migrations/App/AppMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

namespace {
// Strips every slash at the chosen ends, not just one: "//a/b/" becomes "a/b" with both flags set,
// and "/" becomes empty.
std::string trimSlashes(std::string s, bool trailing, bool leading) {
    while (trailing && !s.empty() && s.back() == '/')
        s.pop_back();
    while (leading && !s.empty() && s.front() == '/')
        s.erase(s.begin());
    return s;
}
// Ignores trailing slashes, so "/Disk/Photos/" gives "Photos". A path without a slash comes back
// whole, and "/" gives an empty string.
std::string lastComponent(const std::string& path) {
    auto p = trimSlashes(path, true, false);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}
// Joins with exactly one slash at the seam: "/" and "Photos" give "/Photos". If either side is
// empty the other is returned untouched, so no stray slash appears.
std::string appendComponent(const std::string& base, const std::string& component) {
    if (base.empty())
        return component;
    if (component.empty())
        return base;
    return trimSlashes(base, true, false) + "/" + trimSlashes(component, false, true);
}
// "2020/May/a.jpg" gives "2020/May". A bare name such as "a.jpg" has no parent and gives an empty
// string, which later matches an empty root key.
std::string dropLastComponent(const std::string& path) {
    auto p = trimSlashes(path, true, false);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::string part;
    // The added slash flushes the last part without extra code after the loop. Empty parts are
    // dropped, so "a//b/" yields a and b.
    for (char c : path + "/") {
        if (c == '/') {
            if (!part.empty())
                out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return out;
}
} // namespace

// The base class is initialised before forfolder_, so the message is built from the string before
// it is moved away.
V54_App_BetterFinder::Errors::Errors(std::string forfolder)
    : QuilloError("Cannot find the parent node for folder " + forfolder), forfolder_(std::move(forfolder)) {}

void V54_App_BetterFinder::migrate(Database& db) {
    // This one check covers both tables and their indexes; if fileSystemFolder exists,
    // sourceFileSystemFolder is taken to exist too.
    if (!db.tableExists("fileSystemFolder")) {
        db.execute("CREATE TABLE \"fileSystemFolder\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT FAIL "
                   "AUTOINCREMENT, \"name\" TEXT NOT NULL, "
                   "\"parentId\" INTEGER, \"volumeId\" INTEGER, \"hasMasters\" BOOLEAN, \"nodeUuid\" TEXT, "
                   "\"parentNodeUuid\" TEXT, "
                   "\"sourceId\" INTEGER)");
        for (const char* c : {"parentId", "name", "volumeId", "hasMasters", "sourceId"})
            db.execute(std::string("CREATE INDEX IF NOT EXISTS \"fileSystemFolder_") + c +
                       "\" ON \"fileSystemFolder\"(\"" + c + "\")");
        // volumeId is TEXT here although fileSystemFolder uses INTEGER; V57 later changes it to
        // INTEGER.
        db.execute("CREATE TABLE \"sourceFileSystemFolder\" (\"sourceId\" INTEGER REFERENCES "
                   "\"source\"(\"id\") ON DELETE CASCADE, "
                   "\"rootFSFolderId\" INTEGER REFERENCES \"fileSystemFolder\"(\"id\") ON DELETE CASCADE, "
                   "\"rootPath\" TEXT, \"volumeId\" TEXT)");
        db.execute("CREATE INDEX IF NOT EXISTS \"sourceFileSystemFolder_sourceId\" ON "
                   "\"sourceFileSystemFolder\"(\"sourceId\")");
        db.execute("CREATE INDEX IF NOT EXISTS \"sourceFileSystemFolder_rootFSFolderId\" ON "
                   "\"sourceFileSystemFolder\"(\"rootFSFolderId\")");
    }
    if (!CorePersistence::hasColumn(db, "fsFolderId", "master")) {
        // RESTRICT stops a folder from being deleted while a master still points to it, provided
        // foreign keys are enforced.
        addColumn(db, "master", "fsFolderId",
                  "INTEGER REFERENCES \"fileSystemFolder\"(\"id\") ON DELETE RESTRICT");
        db.execute("CREATE INDEX IF NOT EXISTS \"master_fsFolderid\" ON \"master\"(\"fsFolderId\")");
    }
    db.execute("CREATE INDEX IF NOT EXISTS \"finderFile_on_name\" ON \"finderFile\"(\"name\")");
}

// Inserts one folder row and returns its id for use as the parentId of its children. A null
// parentId marks a root, which is how V56 finds them.
std::int64_t V54_App_BetterFinder::insertFolder(Database& db, const std::string& name,
                                                std::optional<std::int64_t> parentId,
                                                std::optional<std::int64_t> volumeId, bool hasMasters,
                                                std::optional<std::string> nodeUuid,
                                                std::optional<std::string> parentNodeUuid,
                                                std::int64_t sourceId) {
    db.execute(
        "INSERT INTO fileSystemFolder (name, parentId, volumeId, hasMasters, nodeUuid, parentNodeUuid, "
        "sourceId) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        CorePersistence::arguments(name, parentId, volumeId, hasMasters, nodeUuid, parentNodeUuid, sourceId));
    // Must be read straight after the insert, since another insert on the same connection would
    // change it.
    return db.lastInsertedRowID();
}

void V54_App_BetterFinder::updateData(Database& db) {
    // Without masters there is nothing to link, so no folders are created at all.
    if (db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM master").value_or(0) < 1)
        return;
    // Existing folder rows mean the data has been filled before; going on would insert every
    // folder a second time.
    if (db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM fileSystemFolder").value_or(0) > 0)
        return;
    struct Source {
        std::int64_t id;
        std::int64_t type;
        std::string url, internalUuid;
        std::optional<std::int64_t> volumeId;
    };
    std::vector<Source> folderLike, catalogs;
    // IS NOT also keeps rows whose status is NULL, which a plain inequality would drop. A NULL
    // type is read as 0 and so lands among the catalogs.
    for (const auto& r : db.fetchAll("SELECT id, type, url, internalUuid, volumeId FROM source WHERE status "
                                     "IS NOT 3 ORDER BY rowid")) {
        Source s{r.get<std::int64_t>("id"), r.get<std::optional<std::int64_t>>("type").value_or(0),
                 r.get<std::optional<std::string>>("url").value_or(""),
                 r.get<std::optional<std::string>>("internalUuid").value_or(""),
                 r.get<std::optional<std::int64_t>>("volumeId")};
        (s.type == 5 || s.type == 7 || s.type == 19 ? folderLike : catalogs).push_back(s);
    }
    for (const auto& source : folderLike) {
        // If the URL cannot be turned into a file path, its raw text serves as the path.
        const std::string rootPath = filePathFromURL(source.url).value_or(source.url);
        const std::int64_t rootId = insertFolder(db, lastComponent(rootPath), std::nullopt, source.volumeId,
                                                 true, std::nullopt, std::nullopt, source.id);
        db.execute("INSERT INTO sourceFileSystemFolder (sourceId, rootFSFolderId, rootPath, volumeId) VALUES "
                   "(?, ?, ?, ?)",
                   CorePersistence::arguments(source.id, rootId, rootPath, source.volumeId));
        // Walks down from the parentless folders of this source, adding "/name" at each step, so a
        // folder two levels down has a relativePath like "/2020/May". Ordering by level is
        // essential: the loop below looks up each parent in folderByNode and must have met it
        // already.
        auto rows = db.fetchAll("WITH RECURSIVE hierarchy AS (SELECT nodeUuid, parentNodeUuid, name, type, "
                                "status, catalogIntegrityUuid, '' AS relativePath, "
                                "0 AS level FROM finderFile WHERE type = 0 AND status = 0 AND parentNodeUuid "
                                "IS NULL AND catalogIntegrityUuid = ? "
                                "UNION ALL SELECT n.nodeUuid, n.parentNodeUuid, n.name, n.type, n.status, "
                                "n.catalogIntegrityUuid, "
                                "h.relativePath || '/' || n.name, h.level + 1 FROM finderFile n JOIN "
                                "hierarchy h ON n.parentNodeUuid = h.nodeUuid  and n.type = h.type) "
                                "SELECT nodeUuid, parentNodeUuid, name, level, relativePath FROM hierarchy "
                                "WHERE type = 0 AND status = 0 "
                                "AND catalogIntegrityUuid = ? order by level",
                                CorePersistence::arguments(source.internalUuid, source.internalUuid));
        std::map<std::string, std::int64_t> folderByNode;
        for (const auto& row : rows) {
            auto node = row.get<std::optional<std::string>>("nodeUuid");
            auto name = row.get<std::optional<std::string>>("name");
            if (!node || !name)
                continue;
            if (row.get<std::int64_t>("level") == 0) {
                // Top-level nodes get no row of their own; they map to the root inserted above, so
                // their children hang directly under it.
                folderByNode[*node] = rootId;
                continue;
            }
            auto parent = row.get<std::optional<std::string>>("parentNodeUuid");
            // Reached when the parent was left out, for instance because its status is not 0 or it
            // has no name. Throwing ends the whole update instead of leaving a folder without its
            // parent.
            if (!parent || !folderByNode.count(*parent)) {
                logMigration(Platform::LogLevel::severe, "Error in migrating Hierarchy");
                throw Errors(*name);
            }
            std::int64_t folderId = insertFolder(db, *name, folderByNode[*parent], source.volumeId, false,
                                                 node, parent, source.id);
            folderByNode[*node] = folderId;
            if (auto relative = row.get<std::optional<std::string>>("relativePath")) {
                std::string pattern = *relative;
                if (!pattern.empty() && pattern.front() == '/')
                    pattern.erase(pattern.begin());
                // "/2020/May" becomes "2020/May/%", which also matches files in deeper folders.
                // Because rows come in level order, "2020/May/a.jpg" is first linked to 2020 and
                // then overwritten with May, so the deepest folder wins.
                pattern += "/%";
                db.execute("UPDATE master SET fsFolderId = ? WHERE sourceId = ? AND masterPath LIKE ?",
                           CorePersistence::arguments(folderId, source.id, pattern));
                // Since the pattern covers subfolders, a folder is also marked when only its
                // descendants hold masters.
                if (db.changesCount() > 0)
                    db.execute("UPDATE fileSystemFolder SET hasMasters = 1 WHERE id = ?",
                               CorePersistence::arguments(folderId));
            }
        }
        // Runs only once the whole tree of this source is converted; a throw above skips it.
        db.execute("DELETE FROM node WHERE sourceId = ?", CorePersistence::arguments(source.id));
    }
    for (const auto& source : catalogs) {
        // Yields one row per location that holds referenced masters of this source; each becomes a
        // separate root folder.
        auto locations = db.fetchAll(
            "select distinct pathLocation.id, pathLocation.volumeId, pathLocation.relativePath, volume.url "
            "from master "
            "inner join pathLocation on pathLocation.id = master.locationId inner join volume on volume.id = "
            "pathLocation.volumeId where master.sourceId = ? and master.referenced = 1",
            CorePersistence::arguments(source.id));
        for (const auto& location : locations) {
            // Keys are relative paths without a volume, so "Photos/2020" from one location would
            // otherwise be taken for the same path in another.
            folderByRelativePath_.clear();
            auto locationId = location.get<std::int64_t>(std::size_t(0));
            auto volumeId = location.get<std::optional<std::int64_t>>(std::size_t(1));
            auto relative = location.get<std::optional<std::string>>(std::size_t(2)).value_or("");
            auto volumeURL = location.get<std::optional<std::string>>(std::size_t(3));
            const std::string rootKey = trimSlashes(relative, true, true);
            auto volumePath = volumeURL ? filePathFromURL(*volumeURL) : std::nullopt;
            // Without a usable volume path no root can be built, so masters at this location keep
            // fsFolderId unset.
            if (!volumePath)
                continue;
            // For a volume at "/Volumes/Disk" and a relative path "/Photos/", rootKey is "Photos"
            // and rootPath is "/Volumes/Disk/Photos".
            const std::string rootPath = appendComponent(*volumePath, rootKey);
            std::int64_t rootId = insertFolder(db, lastComponent(rootPath), std::nullopt, volumeId, true,
                                               std::nullopt, std::nullopt, source.id);
            folderByRelativePath_[rootKey] = rootId;
            db.execute("INSERT INTO sourceFileSystemFolder (sourceId, rootFSFolderId, rootPath, volumeId) "
                       "VALUES (?, ?, ?, ?)",
                       CorePersistence::arguments(source.id, rootId, rootPath, volumeId));
            auto masters = db.fetchAll(
                "select  master.id,pathLocation.relativePath,master.masterPath from master inner join "
                "pathLocation "
                "on pathLocation.id = master.locationId where master.sourceId = ? and master.locationId = ? "
                "and master.referenced = 1 order by relativePath ||'/'|| masterPath",
                CorePersistence::arguments(source.id, locationId));
            for (const auto& m : masters) {
                auto masterId = m.get<std::int64_t>(std::size_t(0));
                auto rel =
                    trimSlashes(m.get<std::optional<std::string>>(std::size_t(1)).value_or(""), true, true);
                auto masterPath =
                    trimSlashes(m.get<std::optional<std::string>>(std::size_t(2)).value_or(""), false, true);
                // Location path plus master path, minus the file name: "Photos" and
                // "2020/May/a.jpg" give "Photos/2020/May". It is relative to the volume, like
                // rootKey, so the two can be compared.
                auto folderPath =
                    trimSlashes(dropLastComponent(appendComponent(rel, masterPath)), true, false);
                auto root = folderByRelativePath_.find(rootKey);
                if (root == folderByRelativePath_.end())
                    throw Errors(rootPath);
                // The file lies directly in the location's root, so no further folder is needed.
                if (folderPath == rootKey) {
                    db.execute("UPDATE master SET fsFolderId = ? WHERE id = ?",
                               CorePersistence::arguments(root->second, masterId));
                    continue;
                }
                auto folderParts = components(folderPath);
                auto rootParts = components(rootKey);
                // Such a folder cannot lie below the root. An empty masterPath leads here:
                // "Photos" loses its last part and leaves zero parts against one.
                if (folderParts.size() <= rootParts.size())
                    continue;
                std::string partial = rootKey;
                std::int64_t parent = root->second;
                // Starts at the first part below the root. With rootKey "Photos" and
                // "Photos/2020/May", the steps are "Photos/2020" and "Photos/2020/May"; known
                // folders are reused and missing ones are inserted under the previous step.
                for (std::size_t i = rootParts.size(); i < folderParts.size(); ++i) {
                    partial = appendComponent(partial, folderParts[i]);
                    auto found = folderByRelativePath_.find(partial);
                    if (found != folderByRelativePath_.end()) {
                        parent = found->second;
                    } else {
                        parent = insertFolder(db, folderParts[i], parent, volumeId, true, std::nullopt,
                                              std::nullopt, source.id);
                        folderByRelativePath_[partial] = parent;
                    }
                    // Only the full path links the master; the steps before it merely supply
                    // parents.
                    if (partial == folderPath)
                        db.execute("UPDATE master SET fsFolderId = ? WHERE id = ?",
                                   CorePersistence::arguments(parent, masterId));
                }
            }
        }
    }
}

} // namespace Persistence
