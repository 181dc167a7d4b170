/*
 * Saves, merges and reloads the folder snapshot of a source. The public save first asks
 * pathsToPreserve, which compares stored rows with the snapshot and lists folders on disk, then
 * passes the resulting keys to the write step. That step pairs rows with entries by PathKey rather
 * than by uuid, deletes rows that have no entry and are not preserved, then updates or inserts
 * what differs. getIntegrity goes the other way and rebuilds the folder tree and file list from
 * the rows.
 */
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using CatalogKit::FinderCatalogIntegrity;
using CatalogKit::FinderFile;
using CorePersistence::arguments;
using CorePersistence::Database;
using PathKey = FinderCatalogSyncRepository::PathKey;

namespace {

// Bounds the length of one DELETE statement: 1200 ids go out in batches of 500, 500 and 200.
constexpr std::size_t kDeleteBatch = 500;
constexpr int kMaximumWalk = 512;

const char* kRowColumns = "id, uuid, nodeUuid, parentNodeUuid, catalogIntegrityUuid, name, type, status, creationDate, "
                          "attributeModificationDate, contentModificationDate";

// A file "a.jpg" under node N has the key {N, "a.jpg", 1}. Renaming or moving it gives a new key,
// and so a new row.
PathKey keyOf(const FinderFile& f) { return {f.parentNodeUuid.value_or(""), f.name, static_cast<int>(f.type)}; }

FinderFile fileOf(const CorePersistence::Row& row) {
    FinderFile f;
    f.id = row.get<std::int64_t>("id");
    f.uuid = row.get<std::string>("uuid");
    f.nodeUuid = row.get<std::string>("nodeUuid");
    f.parentNodeUuid = row.get<std::optional<std::string>>("parentNodeUuid");
    f.catalogIntegrityUuid = row.get<std::string>("catalogIntegrityUuid");
    f.name = row.get<std::string>("name");
    f.type = static_cast<FinderFile::FileType>(row.get<std::int64_t>("type"));
    f.status = static_cast<FinderFile::FileStatus>(row.get<std::int64_t>("status"));
    f.creationDate = row.get<Platform::Date>("creationDate");
    f.attributeModificationDate = row.get<Platform::Date>("attributeModificationDate");
    f.contentModificationDate = row.get<Platform::Date>("contentModificationDate");
    return f;
}

// Strictly under one second in either direction: 0.4 s apart counts as equal, exactly 1 s does
// not.
bool withinASecond(Platform::Date a, Platform::Date b) {
    return std::abs(std::chrono::duration<double>(a - b).count()) < 1.0;
}

// Name, type and parent are left out because the two sides were already paired by a key made of
// them. A difference in any other field not compared here would not trigger an update.
bool unchanged(const FinderFile& stored, const FinderFile& entry) {
    return stored.uuid == entry.uuid && stored.nodeUuid == entry.nodeUuid && stored.status == entry.status &&
           withinASecond(stored.creationDate, entry.creationDate) &&
           withinASecond(stored.attributeModificationDate, entry.attributeModificationDate) &&
           withinASecond(stored.contentModificationDate, entry.contentModificationDate);
}

// The order is a contract: it must match the column lists of both the INSERT and the UPDATE in
// save, placeholder by placeholder.
CorePersistence::StatementArguments values(const FinderFile& f) {
    return arguments(f.uuid, f.nodeUuid, f.parentNodeUuid, f.catalogIntegrityUuid, f.name, static_cast<int>(f.type),
                     static_cast<int>(f.status), f.creationDate, f.attributeModificationDate,
                     f.contentModificationDate);
}

struct Candidate {
    PathKey key;
    std::string name;
    std::optional<std::string> parentNodeUuid;
};

} // namespace

FinderCatalogSyncRepository::FinderCatalogSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                                         std::shared_ptr<Platform::Logger> logger)
    : connection_(std::move(connection)), logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

void FinderCatalogSyncRepository::save(const FinderCatalogIntegrity& integrity, Platform::Date withSnapshotDate) {
    const auto keep = pathsToPreserve(integrity);
    connection_->dbPool().write([&](Database& db) { save(db, integrity, withSnapshotDate, keep); });
}

void FinderCatalogSyncRepository::save(Database& db, const FinderCatalogIntegrity& integrity,
                                       Platform::Date withSnapshotDate) {
    save(db, integrity, withSnapshotDate, {});
}

// Runs inside a write access owned by the caller and opens none itself. Deletions are executed
// before updates and inserts, so a moved file's old row is gone before its new one appears, unless
// the old key is preserved.
void FinderCatalogSyncRepository::save(Database& db, const FinderCatalogIntegrity& integrity,
                                       Platform::Date withSnapshotDate, const std::set<PathKey>& preserving) {
    const auto& U = integrity.rootFolder.uuid;
    if (!db.fetchOne("SELECT id FROM finderCatalogIntegrity WHERE uuid = ?", arguments(U))) {
        // Reached when the source has no integrity row yet. The later of the two dates wins, so
        // the row is not dated earlier than the snapshot itself.
        const auto snapshotDate = std::max(withSnapshotDate, integrity.snapshotDate);
        db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES (?, ?, ?)",
                   arguments(U, snapshotDate, integrity.syncDate));
    }

    std::map<PathKey, FinderFile> stored;
    std::vector<std::int64_t> deletions;
    db.forEachRow(std::string("SELECT ") + kRowColumns + " FROM finderFile WHERE catalogIntegrityUuid = ?", arguments(U),
                  [&](const CorePersistence::Row& row) {
                      auto file = fileOf(row);
                      auto key = keyOf(file);
                      // Two rows with one key cannot both match an entry. The row read last stays
                      // and the earlier one goes: ids 7 then 12 leave 12 in the map and 7 in the
                      // deletion list.
                      if (auto it = stored.find(key); it != stored.end()) {
                          deletions.push_back(*it->second.id);
                          logger_->warning("[FinderIntegrity] duplicate path in database for {}: {}", U, file.name);
                          it->second = file;
                      } else {
                          stored.emplace(key, file);
                      }
                  });

    std::map<PathKey, FinderFile> entries;
    std::size_t replaced = 0;
    // insert_or_assign reports false when the key was already present, so a later entry overwrites
    // the earlier one and is counted. A file and a folder of equal name do not collide, as the
    // type is part of the key.
    auto map = [&](const FinderFile& f) {
        if (!entries.insert_or_assign(keyOf(f), f).second)
            ++replaced;
    };
    map(integrity.rootFolder);
    for (const auto& f : integrity.folders())
        map(f);
    for (const auto& f : integrity.files())
        map(f);
    if (replaced > 0)
        logger_->warning("[FinderIntegrity] {} duplicated path(s) in the snapshot of {}, keeping the last one of each",
                         replaced, U);

    // A preserved row stays untouched: it is skipped here, and having no entry, it is not visited
    // by the write loop below either.
    for (const auto& [key, row] : stored)
        if (!entries.count(key) && !preserving.count(key))
            deletions.push_back(*row.id);
    for (std::size_t start = 0; start < deletions.size(); start += kDeleteBatch) {
        std::string ids;
        for (std::size_t i = start; i < std::min(deletions.size(), start + kDeleteBatch); ++i)
            ids += (ids.empty() ? "" : ",") + std::to_string(deletions[i]);
        db.execute("DELETE FROM finderFile WHERE id IN (" + ids + ")");
    }

    for (auto [key, entry] : entries) {
        entry.catalogIntegrityUuid = U;
        auto it = stored.find(key);
        if (it != stored.end() && unchanged(it->second, entry))
            continue;
        if (it != stored.end()) {
            // Ten values fill the SET list; the stored id follows as the eleventh, for the WHERE
            // clause.
            auto args = values(entry);
            args.push_back(CorePersistence::toDatabaseValue(*it->second.id));
            db.execute("UPDATE finderFile SET uuid = ?, nodeUuid = ?, parentNodeUuid = ?, catalogIntegrityUuid = ?, "
                       "name = ?, type = ?, status = ?, creationDate = ?, attributeModificationDate = ?, "
                       "contentModificationDate = ? WHERE id = ?",
                       args);
        } else {
            db.execute("INSERT INTO finderFile (uuid, nodeUuid, parentNodeUuid, catalogIntegrityUuid, name, type, "
                       "status, creationDate, attributeModificationDate, contentModificationDate) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       values(entry));
        }
    }
}

// Returns the keys of stored rows that the snapshot lacks but that must survive the save.
// Comparing keys yields candidates; the disk then decides, folder by folder. An empty set lets
// every removal go ahead.
std::set<PathKey> FinderCatalogSyncRepository::pathsToPreserve(const FinderCatalogIntegrity& missingFrom) {
    const auto& U = missingFrom.rootFolder.uuid;
    std::set<PathKey> snapshotKeys{keyOf(missingFrom.rootFolder)};
    for (const auto& f : missingFrom.folders())
        snapshotKeys.insert(keyOf(f));
    for (const auto& f : missingFrom.files())
        snapshotKeys.insert(keyOf(f));

    // Maps a stored folder's node uuid to its name and parent. Folders absent from the snapshot
    // are included, since a missing file may lie within a missing folder.
    std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> folderMap;
    std::vector<Candidate> candidates;
    connection_->dbPool().read([&](Database& db) {
        db.forEachRow(std::string("SELECT ") + kRowColumns +
                          " FROM finderFile WHERE catalogIntegrityUuid = ? AND status = 0",
                      arguments(U), [&](const CorePersistence::Row& row) {
                          auto file = fileOf(row);
                          if (file.type == FinderFile::FileType::folder)
                              folderMap[file.nodeUuid] = {file.name, file.parentNodeUuid};
                          if (!snapshotKeys.count(keyOf(file)))
                              candidates.push_back({keyOf(file), file.name, file.parentNodeUuid});
                      });
        return 0;
    });
    if (candidates.empty())
        return {};
    std::set<PathKey> missing;
    for (const auto& c : candidates)
        missing.insert(c.key);
    std::error_code ec;
    // symlink_status does not follow a link, so a root that is itself a link counts as present. On
    // an error exists gives false, so an unmounted volume keeps every candidate instead of
    // emptying the snapshot.
    if (!fs::exists(fs::symlink_status(missingFrom.rootFolderUrl, ec))) {
        logger_->error("[FinderIntegrity] source root unreachable at {}: {} snapshot removal(s) skipped",
                       missingFrom.rootFolderUrl.string(), candidates.size());
        return missing;
    }

    const auto& rootNode = missingFrom.rootFolder.nodeUuid;
    // Climbs from a parent node to the root, gathering names from the inside out, then joins them
    // in reverse: names {B, A} give root/A/B. A folder without a parent stands for the root and
    // adds no name. An unknown node, or more than 512 levels as in a cycle, yields no path.
    auto folderPath = [&](const std::optional<std::string>& parent) -> std::optional<std::string> {
        if (!parent)
            return missingFrom.rootFolderUrl.string();
        std::vector<std::string> names;
        std::string current = *parent;
        while (current != rootNode) {
            if (names.size() >= static_cast<std::size_t>(kMaximumWalk))
                return std::nullopt;
            auto it = folderMap.find(current);
            if (it == folderMap.end())
                return std::nullopt;
            if (!it->second.second)
                break;
            names.push_back(it->second.first);
            current = *it->second.second;
        }
        fs::path path = missingFrom.rootFolderUrl;
        for (auto n = names.rbegin(); n != names.rend(); ++n)
            path /= *n;
        return path.string();
    };

    std::map<std::string, std::vector<const Candidate*>> groups;
    // Grouping by folder lists each directory once, however many candidates it holds. A candidate
    // without a path joins no group, so no listing can vouch for it.
    for (const auto& c : candidates)
        if (auto path = folderPath(c.parentNodeUuid))
            groups[*path].push_back(&c);

    std::set<PathKey> kept;
    std::vector<const Candidate*> keptCandidates;
    for (const auto& [folder, members] : groups) {
        std::set<std::string> names;
        std::error_code listError;
        // With an error code these calls report failure instead of throwing: a failed open or step
        // sets listError and ends the loop, leaving the names possibly incomplete. They are used
        // only after the check below.
        for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError))
            names.insert(it->path().filename().string());
        if (listError) {
            // A folder that is gone takes its files with it, so their removal stands. For other
            // errors, such as denied permission, presence is unknown and the whole group is kept.
            if (listError == std::errc::no_such_file_or_directory)
                continue;
            for (const auto* c : members) {
                kept.insert(c->key);
                keptCandidates.push_back(c);
            }
            logger_->error("[FinderIntegrity] {} unreachable, {} snapshot removal(s) skipped: {}", folder,
                           members.size(), listError.message());
            continue;
        }
        for (const auto* c : members)
            if (names.count(c->name)) {
                kept.insert(c->key);
                keptCandidates.push_back(c);
            }
    }
    // A kept entry needs its folders: were a missing ancestor's row deleted, the entry would point
    // to a parent that no longer exists. Ancestors that are themselves due for removal are
    // therefore kept too.
    for (const auto& c : candidates) {
        if (!kept.count(c.key))
            continue;
        auto current = c.parentNodeUuid;
        for (int step = 0; current && *current != rootNode && step < kMaximumWalk; ++step) {
            auto it = folderMap.find(*current);
            if (it == folderMap.end() || !it->second.second)
                break;
            // Rebuilds the folder's own key as keyOf would, from its parent, its name and 0, the
            // type value of folders.
            PathKey folderKey{*it->second.second, it->second.first, 0};
            if (missing.count(folderKey))
                kept.insert(folderKey);
            current = it->second.second;
        }
    }
    if (!kept.empty())
        logger_->error("[FinderIntegrity] catalog {}: {} file(s) still on disk kept in the snapshot out of {} "
                       "removal(s) — the scan was incomplete",
                       U, kept.size(), candidates.size());
    return kept;
}

// Gives nothing unless the source, its integrity row and the root's file row all exist. The root
// row is found by the source uuid, which it bears as its own.
std::optional<FinderCatalogIntegrity> FinderCatalogSyncRepository::getIntegrity(const std::string& U,
                                                                                bool evenIfNotFullyIngested) {
    return connection_->dbPool().read([&](Database& db) -> std::optional<FinderCatalogIntegrity> {
        auto source = CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?", arguments(U));
        if (!source)
            return std::nullopt;
        auto integrityRow = db.fetchOne("SELECT snapshotDate, syncDate FROM finderCatalogIntegrity WHERE uuid = ?",
                                        arguments(U));
        if (!integrityRow)
            return std::nullopt;
        auto rootRow = db.fetchOne(std::string("SELECT ") + kRowColumns + " FROM finderFile WHERE uuid = ?", arguments(U));
        if (!rootRow)
            return std::nullopt;
        if (!evenIfNotFullyIngested && source->status != Persistence::SourceStatus::active &&
            source->status != Persistence::SourceStatus::deleted)
            return std::nullopt;
        FinderCatalogIntegrity integrity(fileOf(*rootRow), Persistence::FileURL::path(source->url).value_or(source->url),
                                         integrityRow->get<Platform::Date>("snapshotDate"),
                                         integrityRow->get<Platform::Date>("syncDate"));
        std::vector<FinderFile> folders;
        db.forEachRow(std::string("SELECT ") + kRowColumns +
                          " FROM finderFile WHERE catalogIntegrityUuid = ? AND status = 0 AND type = 0",
                      arguments(U), [&](const CorePersistence::Row& row) { folders.push_back(fileOf(row)); });
        // Each parentless folder row with its subtree, depth first, children in row order.
        std::unordered_map<std::string, std::vector<std::size_t>> children;
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (folders[i].parentNodeUuid)
                children[*folders[i].parentNodeUuid].push_back(i);
        std::vector<bool> visited(folders.size(), false);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (folders[i].parentNodeUuid)
                continue;
            std::vector<std::size_t> pending{i};
            while (!pending.empty()) {
                auto at = pending.back();
                pending.pop_back();
                // Two rows sharing a node uuid would list the same children twice; the mark adds
                // each folder once and also ends a cycle.
                if (visited[at])
                    continue;
                visited[at] = true;
                // The root was already handed to the constructor, so adding it here would list it
                // twice.
                if (folders[at].uuid != U)
                    integrity.addFolder(folders[at]);
                // The stack pops from the back, so children go on in reverse: for rows 3 and 5, 5
                // is pushed first and 3 comes out first.
                if (auto it = children.find(folders[at].nodeUuid); it != children.end())
                    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
                        pending.push_back(*c);
            }
        }
        db.forEachRow(std::string("SELECT ") + kRowColumns +
                          " FROM finderFile WHERE catalogIntegrityUuid = ? AND status = 0 AND type = 1",
                      arguments(U), [&](const CorePersistence::Row& row) { integrity.addFile(fileOf(row)); });
        return integrity;
    });
}

void FinderCatalogSyncRepository::storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date syncDate) {
    save(integrity, syncDate);
}

std::optional<FinderCatalogIntegrity> FinderCatalogSyncRepository::loadIntegrity(const std::string& catalogUuid,
                                                                                 bool forPartialLoad) {
    return getIntegrity(catalogUuid, forPartialLoad);
}

} // namespace SourceIngestion
