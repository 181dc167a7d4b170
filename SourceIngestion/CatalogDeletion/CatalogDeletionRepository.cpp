/*
 * Answers the database questions around a deletion with batched IN queries and joins the rows in
 * memory. The saga calls sourceDeletionAggregates before the deletion and the other two after it:
 * versionsWithMasterFileStillOnDisk finds what failed to move, and clearTrashState is then given
 * the rest. The app and userData databases are separate connections, so a version's uuid is what
 * links a representation row in one to its Annotation row in the other.
 */
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRepository.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionCheck.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"

namespace SourceIngestion {

using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;
using CorePersistence::StatementArguments;
using Persistence::Source;
using CorePersistence::placeholderList;
using CorePersistence::parameterChunkSize;

namespace {

// Runs `query` over batches of the connection's bound-parameter limit minus 100.
template <typename T, typename F> void inBatches(Database& db, const std::vector<T>& values, F&& query) {
    const auto size = parameterChunkSize(db, 100);
    // An empty list runs no query at all, so callers never build an empty IN list. With batches of
    // 899, 2000 values run as 899, 899 and 202; the query is called once per batch, so callers
    // must append its rows instead of assigning them.
    for (std::size_t start = 0; start < values.size(); start += size) {
        const auto end = std::min(values.size(), start + size);
        StatementArguments args;
        for (auto i = start; i < end; ++i)
            args.push_back(CorePersistence::toDatabaseValue(values[i]));
        // The count has to match args, since callers build one placeholder per bound value from
        // it.
        query(end - start, args);
    }
}

// SQL NULL comes back as nullopt, so callers can tell a missing value from 0 or an empty string.
template <typename T> std::optional<T> column(const Row& row, std::size_t index) {
    return row.get<std::optional<T>>(index);
}

// True for whatever exists at the path, a directory included. With the error_code overload, a path
// that cannot be examined counts as absent instead of throwing.
bool regularFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

// An empty fileExists falls back to the file system check, so fileExists_ can be called untested.
// An empty fastSearchRepository stays empty and has to be tested before use.
GRDBCatalogDeletionRepository::GRDBCatalogDeletionRepository(
    std::shared_ptr<CorePersistence::GRDBConnection> appConnection,
    std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection, FastSearchTrashFlags fastSearchRepository,
    FileExists fileExists)
    : appConnection_(std::move(appConnection)), userDataConnection_(std::move(userDataConnection)),
      fastSearchRepository_(std::move(fastSearchRepository)),
      fileExists_(fileExists ? std::move(fileExists) : FileExists(regularFileExists)) {}

// Goes from versions to masters to sources, then groups by source. Uuids unknown to the app
// database drop out silently, and a source appears only if one of the masters found belongs to it.
// Example: versions v1 and v2 of master m1 in source 7 and v3 of m2 in source 9 give two
// aggregates, one with m1, v1 and v2, the other with m2 and v3.
std::vector<SourceDeletionAggregate>
GRDBCatalogDeletionRepository::sourceDeletionAggregates(const std::vector<std::string>& versionsUuids) {
    return appConnection_->dbPool().read([&](Database& db) {
        struct VersionRow {
            std::optional<std::int64_t> masterId, sourceId;
            std::optional<std::string> externalId, internalUuid;
        };
        std::vector<VersionRow> versions;
        inBatches(db, versionsUuids, [&](std::size_t count, const StatementArguments& args) {
            for (const auto& row : db.fetchAll("SELECT \"masterId\", \"sourceId\", \"externalId\", \"internalUuid\" "
                                               "FROM \"representation\" WHERE \"internalUuid\" IN (" +
                                                   placeholderList(count) + ")",
                                               args))
                versions.push_back({column<std::int64_t>(row, 0), column<std::int64_t>(row, 1),
                                    column<std::string>(row, 2), column<std::string>(row, 3)});
        });
        std::vector<std::int64_t> masterIds;
        // A version without a master leads to no source, but it stays in versions and is still
        // listed below if its own sourceId matches a source found through another master.
        for (const auto& v : versions)
            if (v.masterId)
                masterIds.push_back(*v.masterId);
        struct MasterRow {
            std::optional<std::string> externalId, internalUuid;
            std::optional<std::int64_t> sourceId;
        };
        std::vector<MasterRow> masters;
        inBatches(db, masterIds, [&](std::size_t count, const StatementArguments& args) {
            for (const auto& row : db.fetchAll("SELECT \"externalId\", \"internalUuid\", \"sourceId\" FROM \"master\" "
                                               "WHERE \"id\" IN (" + placeholderList(count) + ")",
                                               args))
                masters.push_back({column<std::string>(row, 0), column<std::string>(row, 1),
                                   column<std::int64_t>(row, 2)});
        });
        std::set<std::int64_t> sourceIds;
        for (const auto& m : masters)
            if (m.sourceId)
                sourceIds.insert(*m.sourceId);
        std::vector<SourceDeletionAggregate> aggregates;
        // Without this return the source query would be built with an empty IN list.
        if (sourceIds.empty())
            return aggregates;
        StatementArguments args;
        for (auto id : sourceIds)
            args.push_back(CorePersistence::toDatabaseValue(id));
        auto sources = CorePersistence::fetchAll<Source>(
            db, "WHERE \"id\" IN (" + placeholderList(sourceIds.size()) + ")", args);
        for (const auto& source : sources) {
            SourceDeletionAggregate aggregate;
            aggregate.source = source;
            for (const auto& m : masters) {
                // An empty sourceId never equals the id of a loaded source, so such a master joins
                // no group.
                if (m.sourceId != source.id)
                    continue;
                // External ids and uuids are pushed independently, so the two lists can differ in
                // length and must not be paired by index. The same holds for the versions below.
                if (m.externalId)
                    aggregate.mastersExternalIds.push_back(*m.externalId);
                if (m.internalUuid)
                    aggregate.mastersUuids.push_back(*m.internalUuid);
            }
            for (const auto& v : versions) {
                // Versions are matched by their own sourceId, not by that of their master.
                if (v.sourceId != source.id)
                    continue;
                if (v.internalUuid)
                    aggregate.versionsUuids.push_back(*v.internalUuid);
                if (v.externalId)
                    aggregate.versionsExternalIds.push_back(*v.externalId);
            }
            aggregates.push_back(std::move(aggregate));
        }
        return aggregates;
    });
}

// Updates userData first, then reports the matching representations to the fast-search callback as
// not trashed. If the callback throws, the exception reaches the caller after the userData update
// has been made.
void GRDBCatalogDeletionRepository::clearTrashState(const std::vector<std::string>& versionsUuids) {
    if (versionsUuids.empty())
        return;
    userDataConnection_->dbPool().write([&](Database& db) {
        inBatches(db, versionsUuids, [&](std::size_t count, const StatementArguments& args) {
            // The flag goes back to NULL rather than 0, so the row holds no trash state at all.
            db.execute("UPDATE \"Annotation\" SET \"isTrashed\" = NULL WHERE \"internalUUID\" IN (" +
                           placeholderList(count) + ")",
                       args);
        });
    });
    if (!fastSearchRepository_)
        return;
    // The callback takes representation ids while callers know uuids, and the app database holds
    // the mapping.
    auto ids = appConnection_->dbPool().read([&](Database& db) {
        std::vector<std::int64_t> found;
        inBatches(db, versionsUuids, [&](std::size_t count, const StatementArguments& args) {
            auto batch = db.fetchValues<std::int64_t>(
                "SELECT \"id\" FROM \"representation\" WHERE \"internalUuid\" IN (" + placeholderList(count) + ")", args);
            found.insert(found.end(), batch.begin(), batch.end());
        });
        return found;
    });
    std::vector<std::pair<std::int64_t, bool>> flags;
    for (auto id : ids)
        flags.emplace_back(id, false);
    fastSearchRepository_(flags);
}

// Loads each version with its master, builds one path per master, then lets CatalogDeletionCheck
// pick the results with fileExists_. Versions without a uuid or a master are left out; a master
// without a path still goes in, with nullopt.
std::vector<std::pair<std::string, std::string>>
GRDBCatalogDeletionRepository::versionsWithMasterFileStillOnDisk(const std::vector<std::string>& among) {
    auto records = appConnection_->dbPool().read([&](Database& db) {
        struct Counted {
            std::optional<std::string> versionUuid;
            std::optional<std::int64_t> masterId;
            std::int64_t versionsCount = 0;
        };
        std::vector<Counted> rows;
        inBatches(db, among, [&](std::size_t count, const StatementArguments& args) {
            // The subquery counts all versions of the master, not just those in among: for a
            // master with three versions, one of them asked for, versionsCount is 3.
            const std::string sql = "SELECT r.internalUuid AS versionUuid, r.masterId AS masterId,\n"
                                    "       (SELECT COUNT(*) FROM representation r2 WHERE r2.masterId = r.masterId) "
                                    "AS versionsCount\nFROM representation r\nWHERE r.internalUuid IN (" +
                                    placeholderList(count) + ")";
            for (const auto& row : db.fetchAll(sql, args))
                rows.push_back({column<std::string>(row, 0), column<std::int64_t>(row, 1),
                                column<std::int64_t>(row, 2).value_or(0)});
        });
        // Versions can share a master; the set makes the path query ask for each master once.
        std::set<std::int64_t> distinct;
        for (const auto& r : rows)
            if (r.masterId)
                distinct.insert(*r.masterId);
        std::map<std::int64_t, std::string> pathByMaster;
        const std::vector<std::int64_t> masterIds(distinct.begin(), distinct.end());
        inBatches(db, masterIds, [&](std::size_t count, const StatementArguments& args) {
            // Left joins keep a master whose volume or location row is absent, so that its bare
            // masterPath or videoPath can still serve.
            const std::string sql =
                "SELECT m.id, m.masterPath, m.videoPath, v.url, l.id, l.relativePath FROM master m "
                "LEFT JOIN volume v ON v.id = m.volumeId LEFT JOIN pathLocation l ON l.id = m.locationId "
                "WHERE m.id IN (" + placeholderList(count) + ")";
            for (const auto& row : db.fetchAll(sql, args)) {
                auto id = column<std::int64_t>(row, 0);
                if (!id)
                    continue;
                auto masterPath = column<std::string>(row, 1);
                auto volumeUrl = column<std::string>(row, 3);
                std::optional<std::string> path = masterPath;
                // Column 4 is the location's id and only tests whether the join found a row.
                // Volume /Volumes/Pics, relativePath 2020/05 and masterPath a.jpg give
                // /Volumes/Pics/2020/05/a.jpg; a NULL relativePath adds no folder. Without a
                // volume or a location, masterPath is used as it stands.
                if (masterPath && volumeUrl && column<std::int64_t>(row, 4)) {
                    auto volumePath = Persistence::FileURL::path(*volumeUrl);
                    path = Persistence::appendingPathComponent(
                        Persistence::appendingPathComponent(volumePath ? volumePath->string() : *volumeUrl,
                                                            column<std::string>(row, 5).value_or("")),
                        *masterPath);
                }
                // videoPath serves only when masterPath is NULL, and is taken as stored, with no
                // volume or location put in front.
                if (!path)
                    path = column<std::string>(row, 2);
                if (path)
                    pathByMaster[*id] = *path;
            }
        });
        std::vector<CatalogDeletionCheck::VersionFile> files;
        for (const auto& r : rows) {
            if (!r.versionUuid || !r.masterId)
                continue;
            auto it = pathByMaster.find(*r.masterId);
            files.push_back({*r.versionUuid, *r.masterId,
                             it == pathByMaster.end() ? std::nullopt : std::optional<std::string>(it->second),
                             r.versionsCount});
        }
        return files;
    });
    // The file checks run off the database, on the shared pool.
    return AnnouncedWriteReconciler::offPool(
        [&] { return CatalogDeletionCheck::filesStillOnDisk(records, fileExists_); });
}

} // namespace SourceIngestion
