/*
 * Stores and loads an ingested source together with its volumes, root folders, nodes, keywords,
 * faces and folder tree. Each public entry point opens one read or write block on the pool and
 * hands that block's Database to the private helpers, so their queries run inside it. Rows are
 * matched by natural keys such as url, uuid, external id or relative path, and the ids found or
 * created are carried into the rows that refer to them, so parents are written before children. A
 * source must be saved before its structures, because those look up its id by internal uuid and
 * throw when it is absent.
 */
#include <algorithm>
#include <functional>

#include "Core/PathHelpers/PathText.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using Persistence::Face;
using Persistence::FileSystemFolder;
using Persistence::Keyword;
using Persistence::Node;
using Persistence::Source;
using Persistence::SourceFileSystemFolder;
using Persistence::Volume;

SourceProcessingRepositoryError SourceProcessingRepositoryError::unknownSource(const std::string& withUuid) {
    return {Code::unknownSource, "Unknown source with UUID " + withUuid};
}
SourceProcessingRepositoryError SourceProcessingRepositoryError::noVolume(const std::string& atPath) {
    return {Code::noVolume, "No volume found at path " + atPath};
}
// saveFoldersList passes the path of the folder it was about to add, while the entry it could not
// find is that folder's parent.
SourceProcessingRepositoryError SourceProcessingRepositoryError::missingFolder(const std::string& atPath) {
    return {Code::missingFolder, "Missing folder at path " + atPath};
}
// Raised when a source record still has no id after it was saved, since the volume and folder
// links need one.
SourceProcessingRepositoryError SourceProcessingRepositoryError::sourceWithoutIdentifier() {
    return {Code::sourceWithoutIdentifier, "Source must have an identifier."};
}
// Raised when a stored source with the same url has another type and is not marked deleted.
SourceProcessingRepositoryError SourceProcessingRepositoryError::badSourceType() {
    return {Code::badSourceType, "The source to update has another source type."};
}

namespace {

// Level and relative path are not set here, because a plain row does not hold them; only
// folderHierarchySQL works them out.
FileSystemFolderAggregate folderAggregate(const FileSystemFolder& row, bool touched = false) {
    FileSystemFolderAggregate aggregate(row);
    aggregate.isTouched = touched;
    return aggregate;
}

// Drops the level, relative path and touched flag, which exist only on the aggregate. The values
// are given by position, so their order must follow the fields of FileSystemFolder.
FileSystemFolder folderRow(const FileSystemFolderAggregate& a) {
    return FileSystemFolder{a.id, a.name, a.parentId, a.volumeId, a.hasMasters, a.nodeUuid, a.parentNodeUuid, a.sourceId};
}

// Falls back to the raw url text when no path can be taken from it, so sorting and prefix matching
// have a string to work with.
std::string urlPath(const Volume& volume) {
    auto path = Persistence::FileURL::path(volume.url);
    return path ? path->string() : volume.url;
}

// Greatest path first; equal paths keep their order.
void sortByPathDescending(std::vector<Volume>& volumes) {
    // In descending text order a path comes before its own prefixes, for example "/Volumes/X"
    // before "/". A search for the first volume whose path starts a folder path therefore meets
    // the deepest one first.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const Volume& a, const Volume& b) { return urlPath(a) > urlPath(b); });
}

// Master-file volumes without the root volume's url and without repeated uuids.
std::vector<Volume> distinctMasterVolumes(const std::vector<Volume>& volumes, const Volume& root) {
    std::vector<Volume> kept;
    for (const auto& v : volumes) {
        // Urls are compared as exact text, so two spellings of one location count as different
        // here.
        if (v.url == root.url)
            continue;
        // The first volume with a given uuid wins and the input order is kept.
        if (std::any_of(kept.begin(), kept.end(), [&](const Volume& k) { return k.uuid == v.uuid; }))
            continue;
        kept.push_back(v);
    }
    return kept;
}

// Writes the record in both cases. The lookup only decides which row it lands on: a record that
// already has an id skips it, and one that matches nothing is saved without an id.
template <typename R> R findOrSave(Database& db, R record, const std::string& whereClause,
                                   const CorePersistence::StatementArguments& args) {
    if (!record.id) {
        // Only the id is taken from the stored row; the values that get saved are those of the
        // record passed in.
        if (auto found = CorePersistence::fetchOneWhere<R>(db, "WHERE " + whereClause, args))
            record.id = found->id;
    }
    CorePersistence::save(db, record);
    return record;
}

// Throws instead of returning an empty value, so a write block that starts with this call stops
// before it has changed anything.
std::int64_t sourceId(Database& db, const std::string& sourceUuid) {
    auto id = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?",
                                          arguments(sourceUuid));
    if (!id)
        throw SourceProcessingRepositoryError::unknownSource(sourceUuid);
    return *id;
}

// Identifies a folder by its parent's id and its name: parent 12 and "Trip" give "12||Trip", and a
// folder without a parent gives "-1||Trip".
std::string existingRowKey(const FileSystemFolder& row) {
    return std::to_string(row.parentId.value_or(-1)) + "||" + row.name;
}

// "/A" gives "", "/A/B" gives "/A".
std::string parentRelativePath(const std::string& relativePath) {
    // A path without a slash also gives "". That is the relative path of the root folder itself,
    // so first-level folders find the root as their parent.
    auto slash = relativePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "";
    return relativePath.substr(0, slash);
}

// Builds trees from a flat list in which a parent may come after its children. When an external id
// is repeated, the last value is used at the place of the first: a, b under a, then a changed a
// give one root with the changed a and b below it. A value whose parent id is not in the list ends
// up in no tree, so callers that walk the trees do not see it.
template <typename T>
std::vector<std::shared_ptr<Shared::TreeNode<T, std::string>>> treesByExternalId(const std::vector<T>& values) {
    using Tree = Shared::TreeNode<T, std::string>;
    std::function<std::optional<std::string>(const T&)> toId = [](const T& v) {
        return std::optional<std::string>(v.externalId);
    };
    std::function<std::optional<std::string>(const T&)> toParent = [](const T& v) { return v.parentExternalId; };
    std::map<std::string, T> byId;
    for (const auto& v : values)
        byId.insert_or_assign(v.externalId, v);
    std::vector<std::shared_ptr<Tree>> roots;
    // These pointers refer to values inside byId. They stay valid because byId is not changed
    // after it is filled and std::map does not move its elements.
    std::map<std::string, std::vector<const T*>> children;
    // One value per id (the last), in first-seen order of the list.
    std::vector<const T*> ordered;
    std::set<std::string> seen;
    for (const auto& v : values)
        if (seen.insert(v.externalId).second)
            ordered.push_back(&byId.at(v.externalId));
    for (const auto* v : ordered) {
        if (!v->parentExternalId)
            roots.push_back(Tree::make(*v, toId, toParent));
        else if (byId.count(*v->parentExternalId))
            children[*v->parentExternalId].push_back(v);
    }
    std::set<std::string> placed;
    // Adds children depth first. An id is marked as placed before its children are visited, so it
    // cannot be added a second time.
    std::function<void(const std::shared_ptr<Tree>&)> grow = [&](const std::shared_ptr<Tree>& node) {
        placed.insert(node->value.externalId);
        // For a leaf, the index operator adds an empty list. Doing so during the recursion is
        // harmless to the outer loops, because inserting into a std::map leaves references to its
        // other elements valid.
        for (const auto* child : children[node->value.externalId])
            if (!placed.count(child->externalId)) {
                auto c = Tree::make(*child, toId, toParent);
                node->addChild(c);
                grow(c);
            }
    };
    for (const auto& r : roots)
        grow(r);
    return roots;
}

// Copies values with each parent ahead of its children. Being copies, they show the state at the
// time of the call, so run this after the tree has been saved if the new ids are needed.
template <typename Tree> void collectValues(const std::shared_ptr<Tree>& node, std::vector<typename std::remove_cvref_t<decltype(node->value)>>& out) {
    out.push_back(node->value);
    for (const auto& c : node->children)
        collectValues(c, out);
}

} // namespace

// Walks down from one folder through parentId. The root has level 0 and an empty relative path; a
// child "A" gets level 1 and "/A", and "B" below it gets level 2 and "/A/B". The name of the root
// is not part of the paths. Descendants report the root's sourceId rather than their own. The
// parent links must not form a loop, since UNION ALL does not drop rows already visited.
std::string folderHierarchySQL(std::int64_t rootFolderId) {
    // The id can be written straight into the text because it is an integer and yields only
    // digits. The column names in the last line must match the ones fetchFolderHierarchy reads.
    const std::vector<std::string> lines = {
        "WITH RECURSIVE hierarchy AS (",
        "    SELECT",
        "        id,",
        "        name,",
        "        parentId,",
        "        volumeId,",
        "        hasMasters,",
        "        nodeUuid,",
        "        parentNodeUuid,",
        "        0 AS level,",
        "        sourceId, ",
        "        '' as relativePath",
        "    FROM",
        "        fileSystemFolder",
        "     WHERE",
        "         id = " + std::to_string(rootFolderId),
        "    UNION ALL",
        "    SELECT",
        "        n.id,",
        "        n.name,",
        "        n.parentId,",
        "        n.volumeId,",
        "        n.hasMasters,",
        "        n.nodeUuid,",
        "        n.parentNodeUuid,",
        "        h.level + 1,",
        "        h.sourceId,",
        "        h.relativePath || '/' || n.name",
        "    FROM",
        "        fileSystemFolder n",
        "    INNER JOIN",
        "        hierarchy h ON n.parentId = h.id",
        ")",
        "select id, name, parentId,volumeId, hasMasters,nodeUuid, parentNodeUuid, level,sourceId, relativePath, 0 as "
        "isTouched from HIERARCHY"};
    std::string sql;
    for (std::size_t i = 0; i < lines.size(); ++i)
        sql += (i ? "\n" : "") + lines[i];
    return sql;
}

// Without a logger the shared ingestion logger is used. The connection has no such fallback and is
// dereferenced by the methods, so it must not be null.
GRDBSourceProcessingRepository::GRDBSourceProcessingRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                                               std::shared_ptr<Platform::Logger> logger)
    : connection_(std::move(connection)), logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

// Gives no value in three cases: the uuid is unknown, the source has no volume id, or the volume
// row is gone. A caller cannot tell them apart.
std::optional<SourceAggregate> GRDBSourceProcessingRepository::fetchSourceAggregate(const std::string& sourceUuid) {
    return connection_->dbPool().read([&](Database& db) -> std::optional<SourceAggregate> {
        auto source = CorePersistence::fetchOneWhere<Source>(db, "WHERE \"internalUuid\" = ?", arguments(sourceUuid));
        if (!source || !source->volumeId)
            return std::nullopt;
        auto root = CorePersistence::fetchOne<Volume>(db, *source->volumeId);
        if (!root)
            return std::nullopt;
        auto masterVolumes = CorePersistence::fetchAllSQL<Volume>(
            db,
            "SELECT \"volume\".* FROM \"volume\" JOIN \"sourceVolume\" ON \"sourceVolume\".\"volumeId\" = "
            "\"volume\".\"id\" WHERE \"sourceVolume\".\"sourceId\" IS ? AND \"sourceVolume\".\"type\" = 1",
            arguments(source->id));
        // Keyed by root folder id, which drops links without a folder, keeps the last link when
        // two share one, and returns the folders in ascending id order.
        std::map<std::int64_t, SourceFileSystemFolder> links;
        for (const auto& link : CorePersistence::fetchAll<SourceFileSystemFolder>(db, "WHERE \"sourceId\" IS ?",
                                                                                  arguments(source->id)))
            if (link.rootFSFolderId)
                links.insert_or_assign(*link.rootFSFolderId, link);
        std::vector<SourceFileSystemFolderAggregate> folders;
        if (!links.empty()) {
            std::vector<std::int64_t> ids;
            for (const auto& [id, link] : links)
                ids.push_back(id);
            std::map<std::int64_t, FileSystemFolder> rows;
            for (const auto& row : CorePersistence::fetchAll<FileSystemFolder>(db, ids))
                rows.insert_or_assign(*row.id, row);
            // A link whose folder row was not found is left out of the aggregate.
            for (const auto& [id, link] : links)
                if (auto it = rows.find(id); it != rows.end())
                    folders.emplace_back(link, folderAggregate(it->second));
        }
        SourceAggregate aggregate;
        aggregate.source = *source;
        aggregate.rootVolume = *root;
        aggregate.masterFilesVolumes = distinctMasterVolumes(masterVolumes, *root);
        aggregate.sourceFileSystemFolders = std::move(folders);
        return aggregate;
    });
}

// Finds the stored volume for a url, or writes the given one. The url alone decides when it
// matches one row; otherwise the volumes already linked to the source are preferred, and the uuid
// is the last resort.
Volume GRDBSourceProcessingRepository::upsertVolume(Database& db, const Volume& volume,
                                                    std::optional<std::int64_t> forSourceId) {
    const auto& s = volume.url;
    auto trimmed = Core::PathText::removingTrailingSlashes(s);
    // Rows may hold the url with or without a final slash, so both forms are searched: "/A"
    // becomes "/A/", and "/A/" stays as it is.
    auto slashed = s.empty() || s.back() != '/' ? s + "/" : s;
    auto rows = CorePersistence::fetchAll<Volume>(db, "WHERE \"url\" = ? OR \"url\" = ? OR \"url\" = ?",
                                                  arguments(s, trimmed, slashed));
    // A single match is returned as stored, and the other values of the given volume are not
    // written to it.
    if (rows.size() == 1)
        return rows.front();
    auto byUuid = [&] { return findOrSave(db, volume, "\"uuid\" = ?", arguments(volume.uuid)); };
    // A source that is not stored yet has no linked volumes to choose from, so the uuid decides.
    if (!forSourceId)
        return byUuid();
    auto linked = db.fetchValues<std::int64_t>("SELECT \"volumeId\" FROM \"sourceVolume\" WHERE \"sourceId\" = ?",
                                               arguments(*forSourceId));
    // Several rows can share a url, or none may exist. Only those already linked to this source
    // are candidates.
    std::vector<Volume> kept;
    for (const auto& row : rows)
        if (row.id && std::find(linked.begin(), linked.end(), *row.id) != linked.end())
            kept.push_back(row);
    if (kept.empty())
        return byUuid();
    if (kept.size() > 1) {
        logger_->error("GRDBSourceProcessingRepository | Found multiple volume with the same Path for the source {}. "
                       "It shouldn't happen, but we will just take the first one, with the lower Id to be consistent",
                       *forSourceId);
        // With ids 7 and 3 the result is 3, whatever order the query returned, so repeated saves
        // settle on the same volume.
        std::stable_sort(kept.begin(), kept.end(), [](const Volume& a, const Volume& b) { return a.id < b.id; });
    }
    return kept.front();
}

// The order of the writes matters: volumes come first because the source stores the root volume's
// id, then the source because the links store its id, then the folders, which need both. Callers
// should go on with the returned aggregate, as it holds the stored ids and uuids.
SourceAggregate GRDBSourceProcessingRepository::save(const SourceAggregate& aggregate) {
    Core::TimeTracker tracker("SourceProcessingRepository saveSource execution");
    tracker.start();
    // Gives -1 when the tracker has no duration to report, so the log lines below always have a
    // number.
    auto seconds = [&] {
        auto d = tracker.duration(Platform::Clock::standard()->now());
        return d ? *d : -1.0;
    };
    // Stops and logs the timer from a destructor, so the duration is also reported when the write
    // block throws.
    struct End {
        Core::TimeTracker& tracker;
        ~End() {
            tracker.stop();
            tracker.logDuration();
        }
    } end{tracker};

    return connection_->dbPool().write([&](Database& db) {
        auto source = aggregate.source;
        // A source is recognised by its url, not by its uuid. Saving a known url under a new uuid
        // updates the stored row.
        auto existing = CorePersistence::fetchOneWhere<Source>(db, "WHERE \"url\" = ?", arguments(source.url));
        std::optional<std::int64_t> existingId = existing ? existing->id : std::nullopt;
        auto rootVolume = upsertVolume(db, aggregate.rootVolume, existingId);
        logger_->info("ingest source '{} at location {}", source.name, rootVolume.url);
        std::vector<Volume> masterVolumes;
        for (const auto& v : aggregate.masterFilesVolumes)
            masterVolumes.push_back(upsertVolume(db, v, existingId));
        logger_->debug("[SourceProcessingRepository saveSource execution] upsert Volumes {}", seconds());
        source.volumeId = rootVolume.id;
        if (existing) {
            // A source marked deleted may come back with another type; for any other status a
            // change of type is refused.
            if (existing->status != Persistence::SourceStatus::deleted && existing->type != source.type)
                throw SourceProcessingRepositoryError::badSourceType();
            // The stored id and internal uuid replace the incoming ones, so lookups by the earlier
            // uuid continue to find this source.
            source.id = existing->id;
            source.setInternalUuid(existing->internalUuid());
            // For these types the external id follows the internal uuid, so it has to be set again
            // after that uuid was replaced.
            if (source.type == Persistence::SourceType::Finder || source.type == Persistence::SourceType::GooglePhotos ||
                source.type == Persistence::SourceType::iMovie)
                source.setExternalId(existing->internalUuid());
        }
        CorePersistence::save(db, source);
        logger_->debug("[SourceProcessingRepository saveSource execution] save source {}", seconds());
        if (!source.id)
            throw SourceProcessingRepositoryError::sourceWithoutIdentifier();

        if (source.volumeId) {
            Persistence::SourceVolume root{*source.id, *source.volumeId, Persistence::SourceVolume::Types::root};
            CorePersistence::save(db, root);
        }
        for (const auto& v : masterVolumes)
            if (v.id) {
                Persistence::SourceVolume link{*source.id, *v.id, Persistence::SourceVolume::Types::master};
                CorePersistence::save(db, link);
            }
        // Folders may lie on the root volume as well as on a master volume, so both kinds take
        // part in the match.
        auto volumes = masterVolumes;
        volumes.push_back(rootVolume);
        sortByPathDescending(volumes);
        logger_->debug("[SourceProcessingRepository saveSource execution] updateSourceVolumes {}", seconds());
        auto folders = updateFileSystemFolders(db, source, volumes, aggregate.sourceFileSystemFolders);
        logger_->debug("[SourceProcessingRepository saveSource execution] updateFileSystemFolders {}", seconds());

        SourceAggregate saved;
        saved.source = source;
        saved.rootVolume = rootVolume;
        saved.masterFilesVolumes = distinctMasterVolumes(masterVolumes, rootVolume);
        saved.sourceFileSystemFolders = std::move(folders);
        return saved;
    });
}

// Brings the stored root folder links in line with the given list: matching links are reused, new
// ones get a folder row and a link, and links no longer wanted are removed. Removal affects the
// link only; its fileSystemFolder row stays.
std::vector<SourceFileSystemFolderAggregate>
GRDBSourceProcessingRepository::updateFileSystemFolders(Database& db, const Source& source, std::vector<Volume> volumes,
                                                        const std::vector<SourceFileSystemFolderAggregate>& folders) {
    if (!source.id)
        throw SourceProcessingRepositoryError::unknownSource(source.internalUuid());
    // Read before anything is inserted, so the clean-up loop at the end looks only at links from
    // earlier saves.
    auto existing =
        CorePersistence::fetchAll<SourceFileSystemFolder>(db, "WHERE \"sourceId\" = ?", arguments(*source.id));
    sortByPathDescending(volumes);
    std::vector<SourceFileSystemFolderAggregate> result;
    for (const auto& folder : folders) {
        const auto& rootPath = folder.sourceFileSystemFolder().rootPath;
        // Tests whether the folder path starts with the volume path. With volumes "/Volumes/X" and
        // "/", the path "/Volumes/X/Pics" picks the first. An empty root path matches only the
        // volume at "/".
        auto volume = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& v) {
            auto path = urlPath(v);
            return rootPath.empty() ? path == "/" : rootPath.rfind(path, 0) == 0;
        });
        // The folder is skipped instead of failing the whole save. It is then missing from the
        // result, so the clean-up loop does not count it as a reason to keep a stored link.
        if (volume == volumes.end()) {
            logger_->error("No volume found for path {}", rootPath);
            continue;
        }
        // A link is the same one only if both root path and volume agree; a folder that moved to
        // another volume gets a new link.
        auto link = std::find_if(existing.begin(), existing.end(), [&](const SourceFileSystemFolder& l) {
            return l.rootPath == rootPath && l.volumeId == volume->id;
        });
        if (link != existing.end()) {
            // Passing the open database makes the lookup run in the current write block instead of
            // starting a read of its own.
            if (auto stored = fetchFolder(link->rootFSFolderId, &db)) {
                result.emplace_back(*link, *stored);
                continue;
            }
        }
        FileSystemFolder root{std::nullopt,
                              lastPathComponent(rootPath),
                              std::nullopt,
                              volume->id,
                              true,
                              folder.fsFolderAggregate().nodeUuid,
                              std::nullopt,
                              source.id};
        // The folder is saved first because the link stores its id. The touched flag on the result
        // tells new root folders from reused ones.
        CorePersistence::save(db, root);
        SourceFileSystemFolder newLink{source.id, root.id, rootPath, volume->id};
        CorePersistence::insert(db, newLink);
        result.emplace_back(newLink, folderAggregate(root, true));
    }
    for (const auto& link : existing) {
        bool kept = std::any_of(result.begin(), result.end(), [&](const SourceFileSystemFolderAggregate& r) {
            return r.sourceFileSystemFolder().rootPath == link.rootPath &&
                   r.sourceFileSystemFolder().volumeId == link.volumeId;
        });
        if (!kept)
            db.execute("DELETE from sourceFileSystemFolder where sourceId = ? and volumeId = ? and rootPath = ?",
                       arguments(link.sourceId, link.volumeId, link.rootPath));
    }
    return result;
}

// Code already inside a read or write block passes its database; with a null pointer the method
// opens its own read. A missing id returns no value without a query.
std::optional<FileSystemFolderAggregate> GRDBSourceProcessingRepository::fetchFolder(std::optional<std::int64_t> id,
                                                                                   Database* db) {
    if (!id)
        return std::nullopt;
    auto read = [&](Database& d) -> std::optional<FileSystemFolderAggregate> {
        if (auto row = CorePersistence::fetchOne<FileSystemFolder>(d, *id))
            return folderAggregate(*row);
        return std::nullopt;
    };
    if (db)
        return read(*db);
    return connection_->dbPool().read(read);
}

// Writes only the source row and the event. The volumes and folders in the aggregate are not saved
// here.
void GRDBSourceProcessingRepository::save(const SourceAggregate& sourceAggregate, Persistence::SourceIngestionEvent event) {
    save(sourceAggregate.source, std::move(event));
}

// Both records go through one write block, so the source and the event that describes it are
// written together.
void GRDBSourceProcessingRepository::save(const Source& source, Persistence::SourceIngestionEvent event) {
    connection_->dbPool().write([&](Database& db) {
        auto record = source;
        CorePersistence::save(db, record);
        CorePersistence::save(db, event);
    });
}

// Returns the folder and everything below it, or an empty list when the id does not exist. Level
// and relative path are worked out by the query, and the touched flag starts as false because the
// query selects 0 for it.
std::vector<FileSystemFolderAggregate> GRDBSourceProcessingRepository::fetchFolderHierarchy(std::int64_t rootFolderId) {
    return connection_->dbPool().read([&](Database& db) {
        std::vector<FileSystemFolderAggregate> folders;
        for (const auto& row : db.fetchAll(folderHierarchySQL(rootFolderId))) {
            FileSystemFolderAggregate f;
            f.id = row.get<std::optional<std::int64_t>>("id");
            f.name = row.get<std::string>("name");
            f.parentId = row.get<std::optional<std::int64_t>>("parentId");
            f.volumeId = row.get<std::optional<std::int64_t>>("volumeId");
            f.hasMasters = row.get<bool>("hasMasters");
            f.nodeUuid = row.get<std::optional<std::string>>("nodeUuid");
            f.parentNodeUuid = row.get<std::optional<std::string>>("parentNodeUuid");
            f.level = row.get<std::int64_t>("level");
            f.sourceId = row.get<std::optional<std::int64_t>>("sourceId");
            f.relativePath = row.get<std::string>("relativePath");
            f.isTouched = row.get<bool>("isTouched");
            folders.push_back(std::move(f));
        }
        return folders;
    });
}

// Structures.

SourceStructuresAggregate GRDBSourceProcessingRepository::fetchSourceStructures(const std::string& sourceUuid) {
    return connection_->dbPool().read([&](Database& db) {
        // Throws for an unknown uuid, whereas fetchNodeIdsByExternalId returns an empty map in
        // that case.
        auto id = sourceId(db, sourceUuid);
        auto nodes = CorePersistence::fetchAll<Node>(db, "WHERE \"sourceId\" = ?", arguments(id));
        auto keywords = CorePersistence::fetchAll<Keyword>(db, "WHERE \"sourceId\" = ?", arguments(id));
        auto faces = CorePersistence::fetchAll<Face>(db, "WHERE \"sourceId\" = ?", arguments(id));
        return SourceStructuresAggregate(nodes, faces, keywords, sourceUuid);
    });
}

std::unordered_map<std::string, std::int64_t>
GRDBSourceProcessingRepository::fetchNodeIdsByExternalId(const std::string& sourceUuid) {
    return connection_->dbPool().read([&](Database& db) {
        std::unordered_map<std::string, std::int64_t> ids;
        for (const auto& row : db.fetchAll("SELECT n.\"id\", n.\"externalId\" FROM \"node\" n JOIN \"source\" s ON "
                                           "s.\"id\" = n.\"sourceId\" WHERE s.\"internalUuid\" = ?",
                                           arguments(sourceUuid)))
            ids.insert_or_assign(row.get<std::string>("externalId"), row.get<std::int64_t>("id"));
        return ids;
    });
}

// The optional set limits which nodes are written; keywords and faces are saved in full either
// way. Leaving it out makes this a full save, which also deletes nodes that are no longer given.
SourceStructuresAggregate
GRDBSourceProcessingRepository::saveStructures(const SourceStructuresAggregate& structures,
                                               const std::optional<std::set<std::string>>& onlyNodeExternalIds) {
    return connection_->dbPool().write([&](Database& db) {
        auto id = sourceId(db, structures.sourceUuid);
        auto nodes = saveNodes(db, structures.allNodes(), id, onlyNodeExternalIds);
        auto keywords = saveKeywords(db, structures.allKeywords(), id);
        auto faces = saveFaces(db, structures.allFaces(), id);
        // The constructor takes faces before keywords, unlike the order in which they were saved.
        return SourceStructuresAggregate(nodes, faces, keywords, structures.sourceUuid);
    });
}

// Saves each tree from the root down, since a child row needs the id its parent receives. Nodes
// outside the filter are not written but are still returned.
std::vector<Node> GRDBSourceProcessingRepository::saveNodes(Database& db, const std::vector<Node>& nodes,
                                                            std::int64_t sourceId,
                                                            const std::optional<std::set<std::string>>& onlyExternalIds) {
    using Tree = Shared::TreeNode<Node, std::string>;
    auto trees = treesByExternalId(nodes);
    // Nodes are always saved in place by (externalId, sourceId): deleting
    // them first would cascade through the album links of their versions.
    std::function<void(const std::shared_ptr<Tree>&)> saveTree = [&](const std::shared_ptr<Tree>& node) {
        node->value.sourceId = sourceId;
        // A node skipped by the filter keeps the id it came with, and its children use that as
        // parentId. If only b is listed and its parent a is not, a must already carry its stored
        // id.
        if (!onlyExternalIds || onlyExternalIds->count(node->value.externalId))
            node->value = findOrSave(db, node->value, "\"externalId\" = ? AND \"sourceId\" = ?",
                                     arguments(node->value.externalId, sourceId));
        for (const auto& child : node->children) {
            child->value.parentId = node->value.id;
            saveTree(child);
        }
    };
    std::vector<Node> saved;
    for (const auto& tree : trees) {
        saveTree(tree);
        collectValues(tree, saved);
    }
    if (!onlyExternalIds) {
        // A full save replaces the source's nodes: those no longer given go.
        std::set<std::int64_t> keep;
        // Nodes that found no place in a tree are not in this set, so their rows are deleted too.
        // With an empty input list the set is empty and the source loses all its nodes.
        for (const auto& n : saved)
            if (n.id)
                keep.insert(*n.id);
        for (auto id : db.fetchValues<std::int64_t>("SELECT \"id\" FROM \"node\" WHERE \"sourceId\" = ?",
                                                    arguments(sourceId)))
            if (!keep.count(id))
                db.execute("DELETE FROM \"node\" WHERE \"id\" = ?", arguments(id));
    }
    return saved;
}

// Works from the root down like saveNodes, but without a filter and without deletion: stored
// keywords missing from the list stay.
std::vector<Keyword> GRDBSourceProcessingRepository::saveKeywords(Database& db, const std::vector<Keyword>& keywords,
                                                                  std::int64_t sourceId) {
    using Tree = Shared::TreeNode<Keyword, std::string>;
    auto trees = treesByExternalId(keywords);
    std::function<void(const std::shared_ptr<Tree>&)> saveTree = [&](const std::shared_ptr<Tree>& node) {
        node->value.sourceId = sourceId;
        auto stored = findOrSave(db, node->value, "\"externalId\" = ? AND \"sourceId\" = ?",
                                 arguments(node->value.externalId, sourceId));
        node->value.id = stored.id;
        for (const auto& child : node->children) {
            child->value.parentId = node->value.id;
            saveTree(child);
        }
    };
    std::vector<Keyword> saved;
    for (const auto& tree : trees) {
        saveTree(tree);
        collectValues(tree, saved);
    }
    return saved;
}

// Faces have no hierarchy, so they are saved one by one in the given order. Stored faces that are
// not in the list remain.
std::vector<Face> GRDBSourceProcessingRepository::saveFaces(Database& db, const std::vector<Face>& faces,
                                                            std::int64_t sourceId) {
    std::vector<Face> saved;
    for (auto face : faces) {
        face.sourceId = sourceId;
        saved.push_back(
            findOrSave(db, face, "\"externalId\" = ? AND \"sourceId\" = ?", arguments(face.externalId, sourceId)));
    }
    return saved;
}

// Folder rows.

std::vector<FileSystemFolder> GRDBSourceProcessingRepository::fetchFileSystemFolders(std::optional<std::int64_t> sourceId) {
    return connection_->dbPool().read([&](Database& db) {
        // IS also matches null, so calling this without a source id returns the folders that
        // belong to no source; with = it would return nothing.
        return CorePersistence::fetchAll<FileSystemFolder>(db, "WHERE \"sourceId\" IS ?", arguments(sourceId));
    });
}

std::optional<SourceFileSystemFolder>
GRDBSourceProcessingRepository::fetchSourceFileSystemFolder(std::int64_t sourceId, std::int64_t rootFSFolderId) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<SourceFileSystemFolder>(
            db, "WHERE \"sourceId\" = ? AND \"rootFSFolderId\" = ?", arguments(sourceId, rootFSFolderId));
    });
}

FileSystemFolder GRDBSourceProcessingRepository::save(FileSystemFolder folder) {
    return connection_->dbPool().write([&](Database& db) {
        // The lookup applies to folders that have both a source and a parent, because = finds
        // nothing when compared with null. A match lends its id, so the save updates that row.
        if (!folder.id) {
            if (auto found = CorePersistence::fetchOneWhere<FileSystemFolder>(
                    db, "WHERE \"name\" = ? AND \"sourceId\" = ? AND \"parentId\" = ?",
                    arguments(folder.name, folder.sourceId, folder.parentId)))
                folder.id = found->id;
        }
        CorePersistence::save(db, folder);
        return folder;
    });
}

// Merges a folder scan into the stored tree by relative path. Suppose the root has id 1, "/A" id 2
// and "/B" id 3, and the scan gives "/A" and "/A/C": row 2 is kept, "/A/C" is added at level 2
// under parent 2, and 3 is reported in deletedFoldersIds. The reported rows are not deleted here;
// the caller only receives their ids.
SavedFoldersList GRDBSourceProcessingRepository::saveFoldersList(const std::vector<FileSystemFolderAggregate>& folders,
                                                                 const std::vector<FileSystemFolderAggregate>& current,
                                                                 const std::vector<FileSystemFolder>& sourceFolders) {
    return connection_->dbPool().write([&](Database& db) {
        std::map<std::string, FileSystemFolder> existingRows;
        // With fewer than two source folders the table is not searched, and new folders are saved
        // without looking for a row to take over.
        const bool reuseRows = sourceFolders.size() >= 2;
        if (reuseRows && sourceFolders.front().sourceId)
            for (const auto& row : CorePersistence::fetchAll<FileSystemFolder>(db, "WHERE \"sourceId\" = ?",
                                                                               arguments(*sourceFolders.front().sourceId)))
                existingRows.insert_or_assign(existingRowKey(row), row);

        std::map<std::string, FileSystemFolderAggregate> known;
        std::vector<FileSystemFolder> duplicates;
        auto ordered = current;
        // The lowest id comes first, so the choice between rows with the same path does not depend
        // on the input order.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return a.id.value_or(0) < b.id.value_or(0);
        });
        for (const auto& folder : ordered) {
            auto it = known.find(folder.relativePath);
            // An entry with masters holds its path and later rows become duplicates; one without
            // masters is replaced by the next. For ids 3 (no masters), 5 (masters) and 8 on one
            // path, 5 is kept and 8 is a duplicate. Row 3 is picked up further down as untouched
            // if it is among the source folders.
            if (it != known.end() && it->second.hasMasters)
                duplicates.push_back(folderRow(folder));
            else
                known.insert_or_assign(folder.relativePath, folder);
        }

        std::set<std::int64_t> touched;
        auto fresh = folders;
        // A path sorts before the longer paths that start with it, so "/A" is handled before
        // "/A/B" and is known when its child looks for it.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
        for (const auto& folder : fresh) {
            if (auto it = known.find(folder.relativePath); it != known.end()) {
                auto& entry = it->second;
                // This set records stored folders that the scan still contains. The isTouched flag
                // is different: it is set here only for rows that this call writes.
                if (entry.id)
                    touched.insert(*entry.id);
                // The flag is only ever raised. A scan that reports no masters leaves a stored
                // true as it is.
                if (folder.hasMasters && !entry.hasMasters) {
                    auto row = folderRow(entry);
                    row.hasMasters = true;
                    CorePersistence::save(db, row);
                    entry.hasMasters = true;
                    entry.isTouched = true;
                }
                continue;
            }
            auto parentPath = parentRelativePath(folder.relativePath);
            // For "/A" the parent path is "", so the current folders must include the root. An
            // unknown parent throws and ends the write block.
            auto parent = known.find(parentPath);
            if (parent == known.end())
                throw SourceProcessingRepositoryError::missingFolder(folder.relativePath);
            const auto& p = parent->second;
            FileSystemFolder row{std::nullopt, folder.name,     p.id,      p.volumeId, folder.hasMasters,
                                 folder.nodeUuid, p.nodeUuid, p.sourceId};
            // A row with the same parent and name may exist without being in the current
            // hierarchy. Taking over its id updates that row instead of adding a second one, and
            // marking it touched keeps it out of the untouched rows below.
            if (reuseRows)
                if (auto reuse = existingRows.find(existingRowKey(row)); reuse != existingRows.end())
                    row.id = reuse->second.id;
            CorePersistence::save(db, row);
            FileSystemFolderAggregate entry(row);
            entry.level = p.level + 1;
            entry.relativePath = folder.relativePath;
            entry.isTouched = true;
            known.insert_or_assign(folder.relativePath, entry);
            touched.insert(*row.id);
        }

        // Stored folders the scan did not reach are due for removal. Rows without a parent are
        // exempt, so root folders survive even though a scan need not list them.
        for (const auto& row : sourceFolders)
            if (row.parentId && (!row.id || !touched.count(*row.id)))
                duplicates.push_back(row);
        // A row can be noted twice, as a duplicate and as untouched; the set reports its id once,
        // in ascending order.
        std::set<std::int64_t> toDelete;
        for (const auto& row : duplicates)
            if (row.id)
                toDelete.insert(*row.id);
        SavedFoldersList result;
        // Entries due for removal are left out of the result, except those without a parent, which
        // stay in any case.
        for (const auto& [path, entry] : known)
            if (!(entry.id && entry.parentId && toDelete.count(*entry.id)))
                result.knownFolders.emplace(path, entry);
        result.deletedFoldersIds.assign(toDelete.begin(), toDelete.end());
        return result;
    });
}

} // namespace SourceIngestion
