/*
 * Reads and rewrites the database rows that describe one folder source: its masters, its folders,
 * and the finderFile rows that mirror items on disk. A finderFile row is tied to its master by
 * uuid = externalId and to the folder tree by nodeUuid and parentNodeUuid; status 0 marks it
 * active, and a deletion sets it to 1 instead of removing the row. The methods share only the
 * connection, and each does its work inside a single read or write call on the pool. For a
 * deletion, the masters must be collected before the integrity rows are marked, because that
 * collection sees only masters whose finderFile row still has status 0.
 */
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesStore.h"

#include <algorithm>
#include <filesystem>

#include "CorePersistence/Database/Limits.h"
#include "Core/PathHelpers/PathText.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::StatementArguments;
using Persistence::FinderFile;
using Persistence::Source;
using CorePersistence::placeholderList;
namespace fs = std::filesystem;

namespace {

// Below SQLite's limit of bound arguments, with room for the fixed ones.
constexpr std::size_t kChunk = 900;

// Makes a file name literal inside a LIKE pattern. Without it the underscore in IMG_1 would match
// any character, so IMG-1.jpg would be found too; here IMG_1 becomes IMG\_1. The query has to
// declare ESCAPE '\\' for this to work.
std::string likeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

// Lowers byte by byte, so the length never changes and offsets taken from the original text stay
// valid in the result. The unsigned char parameter matters: std::tolower is undefined for negative
// values, which the bytes of non-ASCII names can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string lastComponent(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string folderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// The folder's location row, made when the volume has none for it yet.
std::int64_t locationId(Database& db, std::int64_t volumeId, const std::string& folderPath) {
    // A missing volume row, or one whose URL gives no path, falls back to "/", so the folder is
    // then stored relative to the root.
    auto volume = CorePersistence::fetchOne<Persistence::Volume>(db, volumeId);
    std::string volumePath = "/";
    if (volume)
        if (auto path = Persistence::FileURL::path(volume->url))
            volumePath = path->string();
    // The same stripped form serves both the lookup and the insert. If the two differed, the
    // lookup would miss and each call would add another row for the same folder.
    auto relative = Core::PathText::removingLeadingSlashes(Core::PathText::relativePath(folderPath, volumePath));
    if (auto id = db.fetchValue<std::int64_t>("SELECT id FROM pathLocation WHERE volumeId = ? AND relativePath = ?",
                                              arguments(volumeId, relative)))
        return *id;
    Persistence::PathLocation location(volumeId, relative);
    // The insert has to fill in location.id, which is dereferenced right after.
    CorePersistence::insert(db, location);
    return *location.id;
}

} // namespace

// Shares ownership of the connection, which must not be null: the methods dereference it without a
// check.
ApplyCatalogChangesStore::ApplyCatalogChangesStore(std::shared_ptr<CorePersistence::GRDBConnection> appConnection)
    : app_(std::move(appConnection)) {}

// Only a row with status 0 counts, so an item already marked deleted by updateIntegrity is not
// returned even if its name and parent still match.
std::optional<FinderFile> ApplyCatalogChangesStore::activeFinderFile(const std::string& sourceUuid,
                                                                     const std::string& parentNodeUuid,
                                                                     const std::string& name) const {
    return app_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<FinderFile>(
            db, "WHERE catalogIntegrityUuid = ? AND parentNodeUuid = ? AND name = ? AND status = 0",
            arguments(sourceUuid, parentNodeUuid, name));
    });
}

// Finds the masters a side car belongs to by file name, within the folder paired with it. For
// /p/IMG_1_jpg.xmp the stem IMG_1_jpg loses its suffix, leaving base IMG_1 and wanted extension
// jpg; of IMG_1.CR2 and IMG_1.JPG only /p/IMG_1.JPG is returned. A plain /p/IMG_1.xmp has no
// wanted extension and returns both. A source without an id gives an empty result.
std::vector<std::string>
ApplyCatalogChangesStore::masterPathsForSideCars(const Source& source,
                                                 const std::vector<std::pair<std::string, std::int64_t>>& sideCars) const {
    if (!source.id || sideCars.empty())
        return {};
    return app_->dbPool().read([&](Database& db) {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const auto& [sideCarPath, folderId] : sideCars) {
            auto base = fs::path(sideCarPath).stem().string();
            std::optional<std::string> wanted;
            for (const char* suffix : {"_jpg", "_dng", "_jpeg", "_heic"}) {
                const std::string s = suffix;
                // The strict size comparison keeps a file named just "_jpg" from being cut down to
                // an empty base.
                if (base.size() > s.size() && lower(base).compare(base.size() - s.size(), s.size(), s) == 0) {
                    wanted = s.substr(1);
                    base = base.substr(0, base.size() - s.size());
                    break;
                }
            }
            auto names = db.fetchValues<std::string>(
                "SELECT masterPath FROM master WHERE sourceId = ? AND fsFolderId = ? AND (masterPath = ? OR "
                "masterPath LIKE ? ESCAPE '\\')",
                arguments(*source.id, folderId, base, likeEscaped(base) + ".%"));
            // The query sets no order, so sorting makes the result for each side car repeatable.
            std::sort(names.begin(), names.end());
            for (const auto& name : names) {
                // A masterPath with a directory part cannot simply be joined to the side car's
                // folder, as is done below.
                if (name.find('/') != std::string::npos)
                    continue;
                if (wanted) {
                    auto ext = lower(fs::path(name).extension().string());
                    // extension() keeps its leading dot, which is dropped here. The empty case is
                    // tested first because substr(1) on an empty string throws; a master without
                    // an extension then fails the comparison with the wanted one.
                    ext = ext.empty() ? ext : ext.substr(1);
                    // jpg and jpeg count as the same format, so IMG_1_jpg.xmp also finds
                    // IMG_1.jpeg.
                    const bool jpegs = (ext == "jpg" || ext == "jpeg") && (*wanted == "jpg" || *wanted == "jpeg");
                    if (ext != *wanted && !jpegs)
                        continue;
                }
                auto full = folderOf(sideCarPath) + "/" + name;
                // Two side cars can lead to the same master, as IMG_1.xmp and IMG_1_jpg.xmp do,
                // yet its path is returned once.
                if (seen.insert(full).second)
                    out.push_back(full);
            }
        }
        return out;
    });
}

// Collects the masters that lie directly in the given folders together with those named one by
// one. Subfolders are not followed, so the caller must pass their ids as well. The inner joins
// leave out a master that has no finderFile row with status 0.
std::vector<FinderMasterFileAggregate>
ApplyCatalogChangesStore::mastersInFolders(const Source& source, const std::set<std::int64_t>& folderIds,
                                           const std::vector<std::pair<std::string, std::int64_t>>& names) const {
    if (!source.id || (folderIds.empty() && names.empty()))
        return {};
    static const std::string select =
        "SELECT master.id AS id, master.internalUuid AS uuid, master.externalId AS externalId, "
        "finderFile.nodeUuid AS nodeUuid, finderFile.parentNodeUuid AS parentNodeUuid, master.fsFolderId AS "
        "fsFolderId FROM master INNER JOIN source ON master.sourceId = source.id INNER JOIN finderFile ON "
        "source.internalUuid = finderFile.catalogIntegrityUuid AND finderFile.uuid = master.externalId "
        "WHERE master.sourceId = ? AND finderFile.status = 0 AND ";
    return app_->dbPool().read([&](Database& db) {
        std::vector<FinderMasterFileAggregate> out;
        std::set<std::int64_t> seen;
        auto collect = [&](const std::string& where, const StatementArguments& args) {
            // The source id comes first because its placeholder is in the shared select text,
            // ahead of those in the added condition.
            StatementArguments all = arguments(*source.id);
            all.insert(all.end(), args.begin(), args.end());
            for (const auto& row : db.fetchAll(select + where, all)) {
                FinderMasterFileAggregate a;
                a.id = row.get<std::int64_t>("id");
                // A master can be reached both through its folder and by its own name; only the
                // first hit is kept.
                if (!seen.insert(a.id).second)
                    continue;
                a.uuid = row.get<std::string>("uuid");
                a.externalId = row.get<std::string>("externalId");
                a.nodeUuid = row.get<std::string>("nodeUuid");
                // Null columns become an empty parent uuid and folder id 0, so these values mean
                // "none" to the caller.
                a.parentNodeUuid = row.get<std::optional<std::string>>("parentNodeUuid").value_or("");
                a.fsFolderId = row.get<std::optional<std::int64_t>>("fsFolderId").value_or(0);
                out.push_back(std::move(a));
            }
        };
        // Copied to a vector because the chunks need indexes: 2000 ids run as queries of 900, 900
        // and 200.
        std::vector<std::int64_t> ids(folderIds.begin(), folderIds.end());
        for (std::size_t i = 0; i < ids.size(); i += kChunk) {
            StatementArguments args;
            const auto end = std::min(ids.size(), i + kChunk);
            for (auto k = i; k < end; ++k)
                args.push_back(DatabaseValue(DatabaseValue::Storage(ids[k])));
            collect("master.fsFolderId IN (" + placeholderList(end - i) + ")", args);
        }
        for (const auto& [name, folderId] : names)
            collect("master.fsFolderId = ? AND master.masterPath = ?", arguments(folderId, name));
        return out;
    });
}

// Works on its own copy of the file. Any id, uuid and catalog uuid the caller set are replaced,
// while the remaining fields, such as node uuid, name and dates, are stored as given. Use the
// returned value, not the argument, to learn the new uuid.
FinderFile ApplyCatalogChangesStore::insertFinderFile(FinderFile file, const Source& source) const {
    file.id.reset();
    file.uuid = Platform::UUID().uuidString();
    file.catalogIntegrityUuid = source.internalUuid();
    return app_->dbPool().write([&](Database& db) {
        CorePersistence::insert(db, file);
        return file;
    });
}

// Re-parents and renames each moved folder, then repairs the paths stored with the masters in its
// subtree. The folder rows further down need no change, since they refer to their parent by an id
// that stays the same.
std::vector<Persistence::FileSystemFolder> ApplyCatalogChangesStore::moveFolders(const std::vector<ApplyFolderMove>& moves,
                                                                                const Source& source) const {
    if (moves.empty())
        return {};
    return app_->dbPool().write([&](Database& db) {
        std::vector<Persistence::FileSystemFolder> moved;
        for (const auto& move : moves) {
            auto row = CorePersistence::fetchOne<Persistence::FileSystemFolder>(db, move.fromNode.folderId);
            // A folder whose row is gone is skipped, so the result can be shorter than the list of
            // moves.
            if (!row)
                continue;
            // Both paths come from the nodes passed in, not from the row, so oldPath is still the
            // former location after the row is updated.
            const auto oldPath = move.fromNode.absolutePath();
            const auto newPath = joiningPathComponent(move.destParentNode.absolutePath(), move.name);
            row->name = move.name;
            row->parentId = move.destParentNode.folderId;
            row->parentNodeUuid = move.destParentNode.nodeUuid;
            CorePersistence::update(db, *row);
            // The nodeUuid itself is kept, so finderFile rows that name this folder as their
            // parent remain valid. A folder without a node uuid has no row to look up here.
            if (move.fromNode.nodeUuid)
                db.execute("UPDATE finderFile SET name = ?, parentNodeUuid = ?, contentModificationDate = ?, "
                           "attributeModificationDate = ? WHERE catalogIntegrityUuid = ? AND nodeUuid = ? AND "
                           "status = 0",
                           arguments(move.name, move.destParentNode.nodeUuid, move.newContentModificationDate,
                                     move.newAttributeModificationDate, source.internalUuid(),
                                     *move.fromNode.nodeUuid));
            // The masters of every folder below follow, their file names unchanged.
            for (const auto& node : move.subtree) {
                // Only folders listed in move.subtree are handled, so masters directly inside the
                // moved folder follow only if it is in the list itself. Each path must begin with
                // oldPath: moving /P/A to /P/B turns /P/A/x into /P/B plus /x, and /P/A itself
                // into /P/B plus nothing.
                const auto oldFolder = node.absolutePath();
                const auto newFolder = newPath + oldFolder.substr(oldPath.size());
                const auto location = locationId(db, node.volumeId, newFolder);
                db.execute("UPDATE representation SET fullSizePreviewPath = ? || substr(fullSizePreviewPath, ?) "
                           "WHERE masterId IN (SELECT id FROM master WHERE fsFolderId = ? AND sourceId IS ?) AND "
                           "substr(fullSizePreviewPath, 1, ?) = ?",
                           arguments(newFolder + "/", static_cast<std::int64_t>(oldFolder.size() + 2), node.folderId,
                                     source.id, static_cast<std::int64_t>(oldFolder.size() + 1), oldFolder + "/"));
                db.execute("UPDATE master SET locationId = ?, previewPath = CASE WHEN substr(previewPath, 1, ?) = ? "
                           "THEN ? || substr(previewPath, ?) ELSE previewPath END WHERE fsFolderId = ? AND "
                           "sourceId IS ?",
                           arguments(location, static_cast<std::int64_t>(oldFolder.size() + 1), oldFolder + "/",
                                     newFolder + "/", static_cast<std::int64_t>(oldFolder.size() + 2), node.folderId,
                                     source.id));
            }
            moved.push_back(*row);
        }
        return moved;
    });
}

// Moves masters along with their representations and finderFile rows, then the side cars, which
// have only a finderFile row. The result lists the masters that were found and moved; side cars
// are never in it.
std::vector<MovedMaster> ApplyCatalogChangesStore::moveFiles(const Source& source,
                                                             const std::vector<ApplyFileMove>& files,
                                                             const std::vector<ApplySideCarMove>& sideCars) const {
    if (files.empty() && sideCars.empty())
        return {};
    return app_->dbPool().write([&](Database& db) {
        std::vector<MovedMaster> moved;
        for (const auto& file : files) {
            const auto oldName = lastComponent(file.fromPath);
            std::optional<std::int64_t> masterId;
            // The finderFile row under the old parent is tried first. If the source folder has no
            // uuid or no such row exists, the master is looked up by folder id and file name
            // instead. "sourceId IS ?" also matches when the bound id is null, where "=" would
            // match nothing.
            if (file.sourceFolderUuid)
                masterId = db.fetchValue<std::int64_t>(
                    "SELECT master.id FROM master INNER JOIN finderFile ON finderFile.uuid = master.externalId "
                    "WHERE master.sourceId IS ? AND finderFile.catalogIntegrityUuid = ? AND "
                    "finderFile.parentNodeUuid = ? AND finderFile.name = ? AND finderFile.status = 0",
                    arguments(source.id, source.internalUuid(), *file.sourceFolderUuid, oldName));
            if (!masterId)
                masterId = db.fetchValue<std::int64_t>(
                    "SELECT id FROM master WHERE fsFolderId = ? AND masterPath = ? AND sourceId IS ?",
                    arguments(file.sourceFsId, oldName, source.id));
            // A file with no master is passed over without an error and is missing from the
            // result.
            if (!masterId)
                continue;
            auto volumeId = db.fetchValue<std::int64_t>("SELECT volumeId FROM master WHERE id = ?", arguments(*masterId));
            std::optional<std::int64_t> location;
            // The location is worked out on the volume the master already has. Without a volume id
            // it stays null, and COALESCE in the update keeps the old location.
            if (volumeId)
                location = locationId(db, *volumeId, folderOf(file.toPath));
            // previewPath changes only when it pointed at the moved file itself; a preview stored
            // elsewhere keeps its path.
            db.execute("UPDATE master SET masterPath = ?, fsFolderId = ?, locationId = COALESCE(?, locationId), "
                       "previewPath = CASE WHEN previewPath = ? THEN ? ELSE previewPath END WHERE id = ?",
                       arguments(file.name, file.destFolderId, location, file.fromPath, file.toPath, *masterId));
            // A version name follows the file name wherever it contains it: after a.jpg becomes
            // b.jpg, "a.jpg 2" turns into "b.jpg 2", while a name without "a.jpg" is left alone.
            db.execute("UPDATE representation SET fullSizePreviewPath = CASE WHEN fullSizePreviewPath = ? THEN ? "
                       "ELSE fullSizePreviewPath END, fileName = ?, versionName = replace(versionName, ?, ?) WHERE "
                       "masterId = ?",
                       arguments(file.fromPath, file.toPath, file.name, oldName, file.name, *masterId));
            // The row is found through the master's externalId, which the updates above leave
            // untouched, so this works although masterPath has already changed.
            db.execute("UPDATE finderFile SET parentNodeUuid = ?, name = ?, attributeModificationDate = ?, "
                       "contentModificationDate = ?, status = 0 WHERE catalogIntegrityUuid = ? AND status = 0 AND "
                       "uuid = (SELECT externalId FROM master WHERE id = ?)",
                       arguments(file.destFolderUuid, file.name, file.newAttributeModificationDate,
                                 file.newContentModificationDate, source.internalUuid(), *masterId));
            MovedMaster m;
            m.masterId = *masterId;
            m.fullMasterPath = file.toPath;
            m.fsFolderId = file.destFolderId;
            moved.push_back(m);
        }
        // With no master to go through, a side car is identified by its current parent and name.
        // If no active row matches, nothing changes and nothing is reported.
        for (const auto& sideCar : sideCars)
            db.execute("UPDATE finderFile SET parentNodeUuid = ?, name = ?, status = 0, contentModificationDate = ?, "
                       "attributeModificationDate = ? WHERE catalogIntegrityUuid = ? AND parentNodeUuid = ? AND "
                       "name = ? AND status = 0",
                       arguments(sideCar.newParentNodeUuid, sideCar.newName, sideCar.newContentModificationDate,
                                 sideCar.newAttributeModificationDate, source.internalUuid(),
                                 sideCar.currentParentNodeUuid, sideCar.currentName));
        return moved;
    });
}

int ApplyCatalogChangesStore::deleteFileSystemFolders(const std::set<std::int64_t>& ids) const {
    if (ids.empty())
        return 0;
    return app_->dbPool().write([&](Database& db) {
        int deleted = 0;
        std::vector<std::int64_t> list(ids.begin(), ids.end());
        // Children first: a folder row is referenced by the rows below it.
        std::reverse(list.begin(), list.end());
        for (std::size_t i = 0; i < list.size(); i += kChunk) {
            StatementArguments args;
            const auto end = std::min(list.size(), i + kChunk);
            for (auto k = i; k < end; ++k)
                args.push_back(DatabaseValue(DatabaseValue::Storage(list[k])));
            db.execute("DELETE FROM fileSystemFolder WHERE id IN (" + placeholderList(end - i) + ")", args);
            // The count covers one statement, so it is added up per chunk. An id without a row
            // adds nothing, and the total may be lower than the number of ids passed.
            deleted += db.changesCount();
        }
        return deleted;
    });
}

// Gathers the node uuids of everything deleted and marks their finderFile rows with status 1.
// Folders without a node uuid are left out, and when nothing is gathered no update runs.
void ApplyCatalogChangesStore::updateIntegrity(const std::vector<FileSystemFolderNode>& deletedFolders,
                                               const std::vector<DeletedSideCarEntry>& deletedSideCars,
                                               const std::vector<FinderMasterFileAggregate>& deletedMasters,
                                               const std::string& sourceUuid) const {
    app_->dbPool().write([&](Database& db) {
        std::vector<std::string> nodeUuids;
        for (const auto& folder : deletedFolders)
            if (folder.nodeUuid)
                nodeUuids.push_back(*folder.nodeUuid);
        // A side car is known only by parent and name, so its uuid is looked up while its row
        // still has status 0. Masters already carry theirs from mastersInFolders.
        for (const auto& sideCar : deletedSideCars)
            for (auto& uuid : db.fetchValues<std::string>(
                     "SELECT nodeUuid FROM finderFile WHERE catalogIntegrityUuid = ? AND parentNodeUuid = ? AND "
                     "name = ? AND status = 0",
                     arguments(sourceUuid, sideCar.parentNodeUuid, sideCar.name)))
                nodeUuids.push_back(std::move(uuid));
        for (const auto& master : deletedMasters)
            nodeUuids.push_back(master.nodeUuid);
        for (std::size_t i = 0; i < nodeUuids.size(); i += kChunk) {
            // The source uuid takes the first placeholder, so a full chunk binds 901 arguments;
            // this is the room kChunk leaves.
            StatementArguments args = arguments(sourceUuid);
            const auto end = std::min(nodeUuids.size(), i + kChunk);
            for (auto k = i; k < end; ++k)
                args.push_back(DatabaseValue(DatabaseValue::Storage(nodeUuids[k])));
            db.execute("UPDATE finderFile SET status = 1 WHERE catalogIntegrityUuid = ? AND nodeUuid IN (" +
                           placeholderList(end - i) + ")",
                       args);
        }
    });
}

// Runs as a write of its own, separate from updateIntegrity, so the caller decides when the date
// moves on.
void ApplyCatalogChangesStore::advanceIntegritySnapshotDate(const std::string& sourceUuid) const {
    app_->dbPool().write([&](Database& db) { SourceSyncRepository::advanceIntegritySnapshotDate(db, sourceUuid); });
}

} // namespace SourceIngestion
