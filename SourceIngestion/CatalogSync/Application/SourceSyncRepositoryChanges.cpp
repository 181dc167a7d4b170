// The sync repository's updates, deletions, node sync and own-write records.

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

namespace SourceIngestion {

using CorePersistence::placeholderList;
using CorePersistence::parameterChunkSize;

namespace {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::StatementArguments;
using CorePersistence::toDatabaseValue;

// Runs `body(chunk)` over consecutive slices of `values`.
template <typename T, typename F> void forEachChunk(Database& db, const std::vector<T>& values, F&& body) {
    // The slice length is asked from the open database, not fixed in code. Many callers bind a
    // source id or uuid ahead of the slice, so a slice has to stay below the argument limit, not
    // equal to it.
    const auto size = parameterChunkSize(db);
    // With a size of 500, 1200 values would give the slices 0-500, 500-1000 and 1000-1200. For
    // empty input the body never runs, so no caller ever builds an empty IN list.
    for (std::size_t start = 0; start < values.size(); start += size) {
        const auto end = std::min(values.size(), start + size);
        body(std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(start),
                            values.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

// Puts the fixed arguments of `head` first and the values after them. Binding is by position, so a
// statement using this must name its source placeholder before the IN list.
template <typename T> StatementArguments argsOf(const std::vector<T>& values, StatementArguments head = {}) {
    for (const auto& v : values)
        head.push_back(toDatabaseValue(v));
    return head;
}

// None means that no source has this uuid. deleteMasters turns that into invalidSource, while the
// methods that join on source simply find no rows.
std::optional<std::int64_t> sourceIdOf(Database& db, const std::string& sourceUuid) {
    return db.fetchValue<std::int64_t>("SELECT id FROM source WHERE internalUuid = ?", arguments(sourceUuid));
}

// Joins a volume URL and a relative path with exactly one slash between them: volume path
// "/Volumes/A/" and relative "/2020/x.jpg" give "/Volumes/A/2020/x.jpg". The result is none when
// the URL is null or does not convert to a path; a null relative path yields the volume path with
// a closing slash.
std::optional<std::string> absolutePath(const CorePersistence::Row& row, std::size_t urlColumn,
                                        std::size_t relativeColumn) {
    if (row[urlColumn].isNull())
        return std::nullopt;
    auto volume = Persistence::FileURL::path(row.get<std::string>(urlColumn));
    if (!volume)
        return std::nullopt;
    std::string base = volume->string();
    // Cuts every trailing slash, as the join adds its own. For the root volume "/" the base
    // becomes empty, and the result still starts with a slash.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    std::string relative =
        row[relativeColumn].isNull() ? std::string() : row.get<std::string>(relativeColumn);
    // A relative path can start with a slash, for instance when deleteMasters concatenates an
    // empty location path, "/" and the master's path. A path of slashes alone becomes empty.
    const auto first = relative.find_first_not_of('/');
    relative = first == std::string::npos ? std::string() : relative.substr(first);
    return base + "/" + relative;
}

// Shared body of the four update methods. The column name is spliced into the SQL because
// identifiers can't be bound, so pass only literals from the code here; the value and the uuid are
// bound.
int updateSourceColumn(CorePersistence::GRDBConnection& connection, const char* column,
                       const std::string& sourceUuid, CorePersistence::DatabaseValue value) {
    return connection.dbPool().write([&](Database& db) {
        db.execute(std::string("UPDATE source SET \"") + column + "\" = ? WHERE internalUuid = ?",
                   StatementArguments{std::move(value), toDatabaseValue(sourceUuid)});
        // The count belongs to the last statement on this connection, so it has to be read inside
        // the same write, directly after the update.
        return db.changesCount();
    });
}

} // namespace

int SourceSyncRepository::updateUrl(const std::string& sourceUuid, const std::string& url) const {
    return updateSourceColumn(*appConnection_, "url", sourceUuid, toDatabaseValue(url));
}

int SourceSyncRepository::updateName(const std::string& sourceUuid, const std::string& name) const {
    return updateSourceColumn(*appConnection_, "name", sourceUuid, toDatabaseValue(name));
}

int SourceSyncRepository::updateStatus(const std::string& sourceUuid,
                                       Persistence::SourceStatus status) const {
    // The status is stored as the integer value of its enumerator, so renumbering the enum would
    // change the meaning of rows already stored.
    return updateSourceColumn(*appConnection_, "status", sourceUuid,
                              toDatabaseValue(static_cast<std::int64_t>(status)));
}

int SourceSyncRepository::updateLastIngestionFingerprint(const std::string& sourceUuid,
                                                         const std::string& fingerprint) const {
    return updateSourceColumn(*appConnection_, "lastIngestionFingerprint", sourceUuid,
                              toDatabaseValue(fingerprint));
}

// MARK: Deletions

std::set<std::int64_t> SourceSyncRepository::nodeIds(Database& db, const std::string& sourceUuid,
                                                     const std::set<std::string>& externalIds) {
    // Works on the caller's connection, which lets deleteNodes look up and delete within one
    // transaction. External ids that are not found, or an unknown source, add nothing and raise no
    // error.
    std::set<std::int64_t> ids;
    const std::vector<std::string> all(externalIds.begin(), externalIds.end());
    forEachChunk(db, all, [&](const std::vector<std::string>& chunk) {
        for (auto id : db.fetchValues<std::int64_t>("SELECT node.id FROM node INNER JOIN source ON source.id "
                                                    "= node.sourceId WHERE source.internalUuid = "
                                                    "? AND node.externalId IN (" +
                                                        placeholderList(chunk.size()) + ")",
                                                    argsOf(chunk, arguments(sourceUuid))))
            ids.insert(id);
    });
    return ids;
}

std::set<std::int64_t> SourceSyncRepository::deleteNodes(const std::string& sourceUuid,
                                                         const std::set<std::string>& externalIds) const {
    return appConnection_->dbPool().write([&](Database& db) {
        // From here on only row ids are used. The answer holds the nodes that were found, so it
        // can be smaller than the set asked for.
        auto ids = nodeIds(db, sourceUuid, externalIds);
        const std::vector<std::int64_t> all(ids.begin(), ids.end());
        forEachChunk(db, all, [&](const std::vector<std::int64_t>& chunk) {
            const auto in = "(" + placeholderList(chunk.size()) + ")";
            // The order matters: children are detached and memberships removed while the node
            // still exists, so no row is left pointing at a deleted node. A child that is itself
            // to be deleted may lose its parent first and go in this or a later chunk.
            db.execute("UPDATE node SET parentId = NULL WHERE parentId IN " + in, argsOf(chunk));
            db.execute("DELETE FROM representationNode WHERE nodeId IN " + in, argsOf(chunk));
            db.execute("DELETE FROM node WHERE id IN " + in, argsOf(chunk));
        });
        return ids;
    });
}

std::vector<DeletedMaster>
SourceSyncRepository::deleteMasters(const std::string& sourceUuid,
                                    const std::set<std::string>& externalIds) const {
    // Runs in three steps: collect uuid and path of the masters, collect their versions, then
    // delete. The report has to be gathered first because its data can't be read once the master
    // rows are gone.
    return appConnection_->dbPool().write([&](Database& db) {
        auto sourceId = sourceIdOf(db, sourceUuid);
        if (!sourceId)
            throw Errors::invalidSource(sourceUuid);
        const std::vector<std::string> ids(externalIds.begin(), externalIds.end());
        struct Entry {
            std::string uuid;
            std::string path;
        };
        // Keyed by row id, which lets the version rows find their master below.
        std::map<std::int64_t, Entry> masters;
        forEachChunk(db, ids, [&](const std::vector<std::string>& chunk) {
            // The inner joins drop masters without a location or volume from the report only; the
            // deletion further down does not depend on this result. In SQL a null part makes the
            // whole concatenated path null, which absolutePath reads as an empty relative path.
            auto rows = db.fetchAll(
                "SELECT master.id, master.internalUuid, master.externalId, volume.url AS volumeUrl, "
                "pl.relativePath || '/' || master.masterPath AS relativePath FROM master "
                "INNER JOIN pathLocation pl ON pl.id = master.locationId "
                "INNER JOIN volume ON volume.id = master.volumeId "
                "WHERE master.sourceId = ? AND master.externalId IN (" +
                    placeholderList(chunk.size()) + ")",
                argsOf(chunk, StatementArguments{toDatabaseValue(*sourceId)}));
            for (const auto& row : rows) {
                if (row[0].isNull() || row[1].isNull())
                    continue;
                // 3 and 4 are the positions of volumeUrl and relativePath in the SELECT list
                // above. Change the list and these indexes together, as well as those read in the
                // lines around.
                auto path = absolutePath(row, 3, 4);
                if (!path)
                    continue;
                masters[row.get<std::int64_t>(0)] = Entry{row.get<std::string>(1), *path};
            }
        });
        std::map<std::int64_t, DeletedMaster> deleted;
        std::vector<std::int64_t> masterIds;
        for (const auto& [id, entry] : masters)
            masterIds.push_back(id);
        // Queries versions only for masters whose path was resolved, so a master skipped above
        // can't reappear in the report.
        forEachChunk(db, masterIds, [&](const std::vector<std::int64_t>& chunk) {
            for (const auto& row :
                 db.fetchAll("SELECT masterId, id, internalUuid FROM representation WHERE masterId "
                             "IN (" +
                                 placeholderList(chunk.size()) + ")",
                             argsOf(chunk))) {
                if (row[0].isNull() || row[1].isNull() || row[2].isNull())
                    continue;
                const auto masterId = row.get<std::int64_t>(0);
                auto master = masters.find(masterId);
                if (master == masters.end())
                    continue;
                // The first version of a master creates its entry and fills in the master's data;
                // later versions only append. A master without versions never gets an entry and so
                // stays out of the answer.
                auto [it, inserted] = deleted.try_emplace(masterId);
                if (inserted) {
                    it->second.masterId = masterId;
                    it->second.masterUuid = master->second.uuid;
                    it->second.masterPath = master->second.path;
                }
                // Rows with a null id or uuid were skipped above, so both lists grow together and
                // the same index refers to the same version.
                it->second.versionsIds.push_back(row.get<std::int64_t>(1));
                it->second.versionsUuids.push_back(row.get<std::string>(2));
            }
        });
        // Deletes by the external ids passed in, not by the ids collected, which is how masters
        // left out of the report are still removed. The source filter protects equal external ids
        // in other sources.
        forEachChunk(db, ids, [&](const std::vector<std::string>& chunk) {
            db.execute("DELETE FROM master WHERE sourceId = ? AND externalId IN (" +
                           placeholderList(chunk.size()) + ")",
                       argsOf(chunk, StatementArguments{toDatabaseValue(*sourceId)}));
        });
        std::vector<DeletedMaster> out;
        // The map is ordered by master id, so the report comes out in ascending id order.
        for (auto& [id, master] : deleted)
            out.push_back(std::move(master));
        return out;
    });
}

DeletedRepresentations
SourceSyncRepository::deleteRepresentations(const std::string& sourceUuid,
                                            const std::set<std::string>& externalIds) const {
    // Unlike deleteMasters, an unknown source does not throw here: the join finds nothing and the
    // result carries the source uuid with two empty lists.
    return appConnection_->dbPool().write([&](Database& db) {
        DeletedRepresentations result{sourceUuid, {}, {}};
        const std::vector<std::string> ids(externalIds.begin(), externalIds.end());
        forEachChunk(db, ids, [&](const std::vector<std::string>& chunk) {
            for (const auto& row : db.fetchAll("SELECT representation.id, representation.internalUuid FROM "
                                               "representation INNER JOIN source ON source.id = "
                                               "representation.sourceId WHERE source.internalUuid = ? AND "
                                               "representation.externalId IN (" +
                                                   placeholderList(chunk.size()) + ")",
                                               argsOf(chunk, arguments(sourceUuid)))) {
                // Id and uuid are tested separately, so a row without a uuid is still deleted and
                // listed by id. Don't pair the two lists by index.
                if (!row["id"].isNull())
                    result.representationsIds.push_back(row.get<std::int64_t>("id"));
                if (!row["internalUuid"].isNull())
                    result.representationsUuids.push_back(row.get<std::string>("internalUuid"));
            }
        });
        // Deletes exactly the ids that are reported, read in this same transaction.
        forEachChunk(db, result.representationsIds, [&](const std::vector<std::int64_t>& chunk) {
            db.execute("DELETE FROM representation WHERE id IN (" + placeholderList(chunk.size()) + ")",
                       argsOf(chunk));
        });
        return result;
    });
}

std::vector<std::int64_t>
SourceSyncRepository::deleteFileSystemFolders(std::int64_t sourceId,
                                              const std::vector<std::int64_t>& ids) const {
    // Lookup, keeping rule and deletion share one write, so no other write can put a master into a
    // folder between the check and the delete.
    auto [deleted, kept] = appConnection_->dbPool().write([&](Database& db) {
        std::set<std::int64_t> candidates;
        std::map<std::int64_t, std::int64_t> parentOf;
        // Narrows the request to rows that exist in this source. Unknown ids and ids of other
        // sources drop out here, and duplicates collapse in the set.
        forEachChunk(db, ids, [&](const std::vector<std::int64_t>& chunk) {
            for (const auto& row :
                 db.fetchAll("SELECT id, parentId FROM fileSystemFolder WHERE sourceId = ? AND id IN (" +
                                 placeholderList(chunk.size()) + ")",
                             argsOf(chunk, StatementArguments{toDatabaseValue(sourceId)}))) {
                if (row[0].isNull())
                    continue;
                candidates.insert(row.get<std::int64_t>(0));
                if (!row[1].isNull())
                    parentOf[row.get<std::int64_t>(0)] = row.get<std::int64_t>(1);
            }
        });
        std::set<std::int64_t> keptSet;
        const std::vector<std::int64_t> all(candidates.begin(), candidates.end());
        forEachChunk(db, all, [&](const std::vector<std::int64_t>& chunk) {
            // Finds the candidates that hold a master directly. There is no source filter, so a
            // master of any source keeps the folder.
            for (auto id : db.fetchValues<std::int64_t>(
                     "SELECT fsFolderId FROM master WHERE fsFolderId IN (" + placeholderList(chunk.size()) + ")",
                     argsOf(chunk)))
                keptSet.insert(id);
        });
        // Climbs from each folder holding a master to its parents. Say 1 is the parent of 2 and 4,
        // 2 is the parent of 3, all four are candidates and a master lies in 3: the set grows from
        // {3} to {3, 2, 1}, and only 4 is deleted.
        std::vector<std::int64_t> work(keptSet.begin(), keptSet.end());
        while (!work.empty()) {
            auto id = work.back();
            work.pop_back();
            auto parent = parentOf.find(id);
            // The climb ends at a parent that is not a candidate, since it won't be deleted in
            // this call, and at one already kept. As each folder is queued at most once, even a
            // cycle of parents can't loop forever.
            if (parent != parentOf.end() && candidates.count(parent->second) &&
                !keptSet.count(parent->second)) {
                keptSet.insert(parent->second);
                work.push_back(parent->second);
            }
        }
        std::vector<std::int64_t> toDelete;
        // Walking the ordered set gives the ascending order of the answer.
        for (auto id : candidates)
            if (!keptSet.count(id))
                toDelete.push_back(id);
        forEachChunk(db, toDelete, [&](const std::vector<std::int64_t>& chunk) {
            db.execute("DELETE FROM fileSystemFolder WHERE sourceId = ? AND id IN (" +
                           placeholderList(chunk.size()) + ")",
                       argsOf(chunk, StatementArguments{toDatabaseValue(sourceId)}));
        });
        return std::pair{toDelete, keptSet.size()};
    });
    // Logs after the write has returned, so a rolled-back deletion leaves no message. The kept
    // count includes ancestors, and the total is the raw request with its duplicates and foreign
    // ids; the example above reads as 3 kept out of 4.
    if (kept > 0 && logger_)
        logger_->logMessage(Platform::LogLevel::error,
                            "[SourceSyncRepository] source #" + std::to_string(sourceId) + ": " +
                                std::to_string(kept) + " folder(s) kept out of " +
                                std::to_string(ids.size()) +
                                " folder deletion(s) \u2014 masters still reference them");
    return deleted;
}

// The caller must have an open write transaction and must have chosen the ids already: folders
// that still hold masters are not spared here as they are in deleteFileSystemFolders.
int SourceSyncRepository::deleteFileSystemFolderRows(Database& db, const std::set<std::int64_t>& ids) {
    int count = 0;
    const std::vector<std::int64_t> all(ids.begin(), ids.end());
    forEachChunk(db, all, [&](const std::vector<std::int64_t>& chunk) {
        db.execute("DELETE FROM fileSystemFolder WHERE id IN (" + placeholderList(chunk.size()) + ")",
                   argsOf(chunk));
        // Each statement resets the change count, so it is added up chunk by chunk. Ids without a
        // row add nothing.
        count += db.changesCount();
    });
    return count;
}

std::set<std::string> SourceSyncRepository::existingUuids(const std::string& sourceUuid,
                                                          const std::vector<std::string>& uuids) const {
    // Answers without opening a read transaction when there is nothing to look up.
    if (uuids.empty())
        return {};
    return appConnection_->dbPool().read([&](Database& db) {
        std::set<std::string> found;
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            const auto in = "(" + placeholderList(chunk.size()) + ")";
            // Both tables share the columns used here, so one statement serves for each. The table
            // name is spliced in from these two literals; the set merges the hits and absorbs
            // uuids that were passed twice.
            for (const char* table : {"representation", "master"})
                for (const auto& uuid :
                     db.fetchValues<std::string>(std::string("SELECT t.internalUuid FROM ") + table +
                                                     " t INNER JOIN source ON source.id = t.sourceId WHERE "
                                                     "source.internalUuid = ? AND "
                                                     "t.internalUuid IN " +
                                                     in,
                                                 argsOf(chunk, arguments(sourceUuid))))
                    found.insert(uuid);
        });
        return found;
    });
}

std::vector<std::int64_t>
SourceSyncRepository::representationIds(const std::vector<std::int64_t>& masterIds) const {
    if (masterIds.empty())
        return {};
    return appConnection_->dbPool().read([&](Database& db) {
        // The input may repeat a master id, and repeats that fall into different chunks would
        // return the same versions twice. The set removes those and leaves the ids ascending.
        std::set<std::int64_t> ids;
        forEachChunk(db, masterIds, [&](const std::vector<std::int64_t>& chunk) {
            for (auto id : db.fetchValues<std::int64_t>("SELECT id FROM representation WHERE masterId IN (" +
                                                            placeholderList(chunk.size()) + ")",
                                                        argsOf(chunk)))
                ids.insert(id);
        });
        return std::vector<std::int64_t>(ids.begin(), ids.end());
    });
}

std::vector<std::string>
SourceSyncRepository::representationUuids(const std::string& sourceUuid,
                                          const std::set<std::string>& externalIds) const {
    return appConnection_->dbPool().read([&](Database& db) {
        // A plain list is enough, because the external ids come from a set and each is queried in
        // one chunk only. The order of the answer is not specified, and ids without a match are
        // left out, so it can't be matched to the input by position.
        std::vector<std::string> uuids;
        const std::vector<std::string> all(externalIds.begin(), externalIds.end());
        forEachChunk(db, all, [&](const std::vector<std::string>& chunk) {
            for (auto& uuid : db.fetchValues<std::string>("SELECT representation.internalUuid FROM "
                                                          "representation INNER JOIN source ON source.id = "
                                                          "representation.sourceId WHERE source.internalUuid "
                                                          "= ? AND representation.externalId IN (" +
                                                              placeholderList(chunk.size()) + ")",
                                                          argsOf(chunk, arguments(sourceUuid))))
                uuids.push_back(std::move(uuid));
        });
        return uuids;
    });
}

// MARK: Nodes

std::optional<NodeSyncAggregate>
SourceSyncRepository::nodeSyncAggregate(const std::string& sourceUuid, const std::string& nodeExternalId,
                                        const std::set<std::string>& representationExternalIds) const {
    // An unknown source and an unknown node both give none. The node and its versions are read in
    // one transaction and so belong to the same state of the database.
    return appConnection_->dbPool().read([&](Database& db) -> std::optional<NodeSyncAggregate> {
        auto node = CorePersistence::fetchOneWhere<Persistence::Node>(
            db,
            "WHERE \"externalId\" = ? AND \"sourceId\" IN (SELECT id FROM source WHERE internalUuid = ?) "
            "LIMIT 1",
            arguments(nodeExternalId, sourceUuid));
        if (!node)
            return std::nullopt;
        NodeSyncAggregate aggregate{*node, {}, sourceUuid};
        const std::vector<std::string> ids(representationExternalIds.begin(),
                                           representationExternalIds.end());
        // External ids with no stored version are passed over silently, so the aggregate can hold
        // fewer versions than were asked for. syncModifiedNode then writes memberships only for
        // those that were found.
        forEachChunk(db, ids, [&](const std::vector<std::string>& chunk) {
            for (const auto& row :
                 db.fetchAll("SELECT representation.id, representation.internalUuid AS uuid, "
                             "representation.externalId AS "
                             "externalUuid FROM representation INNER JOIN source ON source.id = "
                             "representation.sourceId "
                             "WHERE source.internalUuid = ? AND representation.externalId IN (" +
                                 placeholderList(chunk.size()) + ")",
                             argsOf(chunk, arguments(sourceUuid))))
                aggregate.representationsUuids.push_back(
                    RepresentationUuids{row.get<std::int64_t>("id"), row.get<std::string>("uuid"),
                                        row.get<std::string>("externalUuid")});
        });
        return aggregate;
    });
}

NodeSyncAggregate SourceSyncRepository::syncModifiedNode(NodeSyncAggregate aggregate,
                                                         bool resetMemberships) const {
    // Parent link, node row and memberships are written together or not at all. The aggregate is
    // the method's own copy, changed in place and returned with the saved node's id and resolved
    // parent.
    return appConnection_->dbPool().write([&](Database& db) {
        auto& node = aggregate.node;
        // The stored parent id is rebuilt from the parent's external id each time, overwriting
        // whatever the node carried. If the parent has no row yet, the node is saved without one,
        // so sync parents before their children.
        std::optional<std::int64_t> parentId;
        if (node.parentExternalId)
            parentId =
                db.fetchValue<std::int64_t>("SELECT node.id FROM node INNER JOIN source ON source.id = "
                                            "node.sourceId WHERE source.internalUuid = ? AND "
                                            "node.externalId = ? LIMIT 1",
                                            arguments(aggregate.sourceUuid, *node.parentExternalId));
        node.parentId = parentId;
        CorePersistence::save(db, node);
        // The membership rows below need the id. Throwing inside the write also undoes the save
        // above.
        if (!node.id)
            throw Errors::nodeWithoutId();
        // Must come before the inserts, or it would remove the new memberships too. With stored
        // versions {7, 8} and an aggregate of {8, 9}, a reset leaves {8, 9}; without one the
        // result is {7, 8, 9}.
        if (resetMemberships)
            db.execute("DELETE FROM representationNode WHERE nodeId = ?", arguments(*node.id));
        // OR REPLACE lets a pair that already exists under a unique key be written again without
        // an error, which is the case for 8 in the example when memberships are not reset.
        for (const auto& representation : aggregate.representationsUuids)
            db.execute("INSERT OR REPLACE INTO representationNode (representationId, nodeId) VALUES (?, ?)",
                       arguments(representation.id, *node.id));
        return aggregate;
    });
}

std::map<std::int64_t, std::vector<std::int64_t>>
SourceSyncRepository::nodeIdsOfRepresentations(const std::set<std::int64_t>& ids) const {
    return appConnection_->dbPool().read([&](Database& db) {
        // Representations that belong to no node have no key in the map, not an empty list, so
        // look them up with find.
        std::map<std::int64_t, std::vector<std::int64_t>> out;
        const std::vector<std::int64_t> all(ids.begin(), ids.end());
        forEachChunk(db, all, [&](const std::vector<std::int64_t>& chunk) {
            for (const auto& row :
                 db.fetchAll("SELECT representationId, nodeId FROM representationNode WHERE "
                             "representationId IN (" +
                                 placeholderList(chunk.size()) + ")",
                             argsOf(chunk)))
                if (!row[0].isNull() && !row[1].isNull())
                    out[row.get<std::int64_t>(0)].push_back(row.get<std::int64_t>(1));
        });
        return out;
    });
}

std::optional<std::set<std::int64_t>>
SourceSyncRepository::deleteStaleFolderNodes(const std::string& sourceUuid) const {
    auto stale = appConnection_->dbPool().read([&](Database& db) {
        // The source uuid is bound twice, once for the source row and once for the file rows,
        // which carry it as catalogIntegrityUuid. Nodes without an external id are never stale. If
        // the source has no matching file rows at all, every node with an external id counts as
        // stale.
        auto values = db.fetchValues<std::string>(
            "SELECT node.externalId FROM node INNER JOIN source ON source.id = node.sourceId WHERE "
            "source.internalUuid = ? AND node.externalId IS NOT NULL AND node.externalId NOT IN (SELECT uuid "
            "FROM "
            "finderFile WHERE type = 0 AND catalogIntegrityUuid = ?)",
            arguments(sourceUuid, sourceUuid));
        return std::set<std::string>(values.begin(), values.end());
    });
    // None tells the caller that nothing was stale, and no write transaction is opened for it.
    if (stale.empty())
        return std::nullopt;
    // Deletion follows the rules of deleteNodes: memberships go too, and children that are not
    // stale themselves stay as nodes without a parent.
    return deleteNodes(sourceUuid, stale);
}

// MARK: Own writes

Platform::Date SourceSyncRepository::recordOwnIngestion(Database& db, const std::string& sourceUuid,
                                                        Platform::Date now) {
    // Uses the caller's write transaction, so the source's new date and the event commit or roll
    // back along with the caller's own changes.
    auto source = CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?",
                                                                      arguments(sourceUuid));
    // Nothing is written for an unknown source; the date is returned all the same, so the return
    // value does not prove that a record was made.
    if (!source)
        return now;
    source->lastIngestionDate = now;
    CorePersistence::update(db, *source);
    // The event gets the same date as the source row and repeats the status and fingerprint
    // already stored there. No new fingerprint is computed for the application's own writes.
    Persistence::SourceIngestionEvent event(source->id, now, source->lastIngestionStatus,
                                            source->lastIngestionFingerprint);
    CorePersistence::insert(db, event);
    return now;
}

// Reads the ingestion date from the source row, so in a shared transaction call it after
// recordOwnIngestion, or it will work with the previous date.
void SourceSyncRepository::advanceIntegritySnapshotDate(Database& db, const std::string& sourceUuid) {
    auto source = CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?",
                                                                      arguments(sourceUuid));
    if (!source || !source->lastIngestionDate)
        return;
    auto row =
        db.fetchOne("SELECT snapshotDate FROM finderCatalogIntegrity WHERE uuid = ?", arguments(sourceUuid));
    if (!row)
        return;
    // The snapshot date only moves forward: an equal or later one is left as it is.
    if (*source->lastIngestionDate > row->get<Platform::Date>(0))
        db.execute("UPDATE finderCatalogIntegrity SET snapshotDate = ? WHERE uuid = ?",
                   arguments(*source->lastIngestionDate, sourceUuid));
}

std::pair<std::string, std::optional<std::string>>
SourceSyncRepository::splitEmbeddedExtension(const std::string& path) {
    // Traced for "/a/IMG_1_JPG.xmp": the base is "/a/IMG_1_JPG", its lowercase name ends in
    // "_jpg", and the result is "/a/IMG_1" with "jpg". The real extension is dropped and not
    // reported, so "IMG_1.jpg" gives "IMG_1" and none. A name such as ".xmp" counts as having no
    // extension.
    std::filesystem::path p(path);
    std::string base = p.has_extension() ? (p.parent_path() / p.stem()).string() : path;
    if (p.has_extension() && p.parent_path().empty())
        base = p.stem().string();
    // Only the file name is tested, so a folder called "x_jpg" has no effect. The lowercase copy
    // serves the comparison alone; the returned base keeps its case.
    std::string last = std::filesystem::path(base).filename().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII names can have.
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
    // None of these suffixes is the ending of another, so at most one can match and their order is
    // free.
    for (const char* suffix : {"_jpg", "_dng", "_jpeg", "_heic"}) {
        const std::string s(suffix);
        // The length test comes first because the subtraction is unsigned and would wrap for a
        // shorter name. A name that is nothing but the suffix passes and leaves an empty name.
        if (last.size() >= s.size() && last.compare(last.size() - s.size(), s.size(), s) == 0)
            return {base.substr(0, base.size() - s.size()), s.substr(1)};
    }
    return {base, std::nullopt};
}

// Ignores case and treats jpg and jpeg as one: "JPG" matches "jpeg", while "dng" and "heic"
// differ. Pass extensions without the dot, as ".jpg" and ".jpeg" would not match.
bool SourceSyncRepository::extensionsMatch(const std::string& a, const std::string& b) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const auto x = lower(a), y = lower(b);
    if (x == y)
        return true;
    auto isJPEG = [](const std::string& e) { return e == "jpg" || e == "jpeg"; };
    return isJPEG(x) && isJPEG(y);
}

} // namespace SourceIngestion
