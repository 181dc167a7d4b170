/*
 * Reads what a catalog sync needs to know about a source from the app database: known external
 * ids, file and volume paths, Finder records, ingestion events and the starting point for an
 * incremental run. The SQL here only selects. Look-ups by a set of ids cut the set into chunks,
 * bind the source before the ids of each chunk and merge the rows into one result. A source that
 * does not exist gives an empty result, except in the file path look-ups, which throw once they
 * reach the shared path helper.
 */
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

#include <algorithm>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Log/Logger.h"

namespace SourceIngestion {

using CorePersistence::placeholderList;
using CorePersistence::parameterChunkSize;

namespace {

using CorePersistence::Database;

// The text stops inside an open IN list; pathMap appends the placeholders and the closing bracket.
// Column order matters, since pathMap reads key, volume URL and relative path by position. The
// inner joins leave out masters that have no location or volume row.
const char* kMastersByExternalId =
    "SELECT master.externalId,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || "
    "master.masterPath AS "
    "relativePath\nFROM master\nINNER JOIN pathLocation pl ON pl.id = master.locationId\nINNER JOIN volume   "
    "    ON "
    "volume.id = master.volumeId\nWHERE master.sourceId = ? AND master.externalId IN (";
// Same column order, but keyed by the representation's internal UUID, and the path is built from
// the master's own file path.
const char* kVersionsByInternalUuid =
    "SELECT representation.internalUuid,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || "
    "master.masterPath AS relativePath\nFROM representation\nINNER JOIN master       ON master.id = "
    "representation.masterId\nINNER JOIN pathLocation pl ON pl.id = master.locationId\nINNER JOIN volume     "
    "  ON "
    "volume.id = master.volumeId\nWHERE master.sourceId = ? AND representation.internalUuid IN (";
// Here a representation's own file name replaces the whole master path below the location. With
// location Photos, master path 2020/a.jpg and file name b.jpg the result is Photos/b.jpg; with a
// NULL file name it is Photos/2020/a.jpg.
const char* kVersionsByExternalId =
    "SELECT representation.externalId,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || "
    "COALESCE(representation.fileName, master.masterPath) AS relativePath\nFROM representation\nINNER JOIN "
    "master     "
    "  ON master.id = representation.masterId\nINNER JOIN pathLocation pl ON pl.id = "
    "master.locationId\nINNER JOIN "
    "volume       ON volume.id = master.volumeId\nWHERE master.sourceId = ? AND representation.externalId IN "
    "(";

} // namespace

SourceSyncRepository::SourceSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection,
                                           std::shared_ptr<Platform::Logger> logger)
    : appConnection_(std::move(appConnection)), logger_(std::move(logger)) {}

std::optional<Persistence::Source> SourceSyncRepository::source(const std::string& uuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?",
                                                                   CorePersistence::arguments(uuid));
    });
}

// Expects a statement with the source UUID as its single parameter and one text column. The
// callers' statements drop NULL ids themselves, and the set merges duplicates. An unknown source
// looks the same as a source without ids, because the join then matches nothing.
std::set<std::string> SourceSyncRepository::externalIdsOf(const std::string& sql,
                                                          const std::string& sourceUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        auto values = db.fetchValues<std::string>(sql, CorePersistence::arguments(sourceUuid));
        return std::set<std::string>(values.begin(), values.end());
    });
}

// Takes nodes of every type, while albumExternalIds narrows the same query by type.
std::set<std::string> SourceSyncRepository::nodeExternalIds(const std::string& sourceUuid) const {
    return externalIdsOf("SELECT node.externalId FROM node INNER JOIN source ON source.id = node.sourceId "
                         "WHERE source.internalUuid = ? AND node.externalId IS NOT NULL",
                         sourceUuid);
}

std::set<std::string> SourceSyncRepository::albumExternalIds(const std::string& sourceUuid) const {
    return externalIdsOf("SELECT node.externalId FROM node INNER JOIN source ON source.id = node.sourceId "
                         "WHERE source.internalUuid = ? AND node.type = 3 AND node.externalId IS NOT NULL",
                         sourceUuid);
}

std::set<std::string> SourceSyncRepository::masterExternalIds(const std::string& sourceUuid) const {
    return externalIdsOf(
        "SELECT master.externalId FROM master INNER JOIN source ON source.id = master.sourceId "
        "WHERE source.internalUuid = ? AND master.externalId IS NOT NULL",
        sourceUuid);
}

// Finds the source through the representation's own sourceId; representationExternalIdsOfMasters
// goes through the master's instead.
std::set<std::string> SourceSyncRepository::representationExternalIds(const std::string& sourceUuid) const {
    return externalIdsOf(
        "SELECT representation.externalId FROM representation INNER JOIN source ON source.id = "
        "representation.sourceId WHERE source.internalUuid = ? AND representation.externalId IS NOT "
        "NULL",
        sourceUuid);
}

// Turns keys into absolute file paths by joining each row's volume path and relative path. Keys
// without a usable row are missing from the map, so callers must not expect one entry per key. If
// several rows share a key, the last one read wins.
SourceSyncRepository::PathMap SourceSyncRepository::pathMap(const std::string& sourceUuid,
                                                            const std::set<std::string>& keys,
                                                            const std::string& query) const {
    return appConnection_->dbPool().read([&](Database& db) {
        // The path queries filter on the numeric source id, so the UUID is resolved once, before
        // the chunks. This happens even for an empty key set, which therefore still throws for an
        // unknown source.
        auto sourceId = db.fetchValue<std::int64_t>("SELECT id FROM source WHERE internalUuid = ?",
                                                    CorePersistence::arguments(sourceUuid));
        if (!sourceId)
            throw Errors::invalidSource(sourceUuid);
        // SQLite limits how many parameters one statement may bind, so large key sets must be
        // split.
        const auto size =
            parameterChunkSize(db, 101);
        // A set has no access by index, which the chunk loop needs.
        const std::vector<std::string> all(keys.begin(), keys.end());
        PathMap paths;
        // With 250 keys and a size of 100 the chunks are 0 to 100, 100 to 200 and 200 to 250, the
        // last with only 50 placeholders.
        for (std::size_t start = 0; start < all.size(); start += size) {
            const auto end = std::min(all.size(), start + size);
            // The source id comes first because its placeholder stands before the IN list in the
            // query.
            CorePersistence::StatementArguments args{CorePersistence::toDatabaseValue(*sourceId)};
            for (auto i = start; i < end; ++i)
                args.push_back(CorePersistence::toDatabaseValue(all[i]));
            for (const auto& row : db.fetchAll(query + placeholderList(end - start) + ")", args)) {
                // Without a key or a volume URL no path can be formed, so the row is skipped
                // rather than failing the whole look-up.
                if (row[0].isNull() || row[1].isNull())
                    continue;
                auto volume = Persistence::FileURL::path(row.get<std::string>(1));
                if (!volume)
                    continue;
                std::string base = volume->string();
                // Slashes are trimmed on both sides of the joint so that exactly one remains
                // there. Volume path /Volumes/Disk/ and relative path /a.jpg give
                // /Volumes/Disk/a.jpg; the root volume / shrinks to an empty base and gives
                // /a.jpg.
                while (!base.empty() && base.back() == '/')
                    base.pop_back();
                // In SQL, joining text with a NULL part yields NULL, so a missing part arrives
                // here as a NULL relative path and the result is the volume path followed by a
                // slash.
                std::string relative = row[2].isNull() ? std::string() : row.get<std::string>(2);
                // An empty location path makes the SQL result start with a slash, as in /a.jpg. A
                // text of slashes alone becomes empty.
                const auto first = relative.find_first_not_of('/');
                relative = first == std::string::npos ? std::string() : relative.substr(first);
                paths[row.get<std::string>(0)] = base + "/" + relative;
            }
        }
        return paths;
    });
}

SourceSyncRepository::PathMap
SourceSyncRepository::masterPaths(const std::string& sourceUuid,
                                  const std::set<std::string>& externalIds) const {
    return pathMap(sourceUuid, externalIds, kMastersByExternalId);
}

SourceSyncRepository::PathMap
SourceSyncRepository::representationPaths(const std::string& sourceUuid,
                                          const std::set<std::string>& externalIds) const {
    return pathMap(sourceUuid, externalIds, kVersionsByExternalId);
}

SourceSyncRepository::PathMap
SourceSyncRepository::representationPathsByInternalUuid(const std::string& sourceUuid,
                                                        const std::set<std::string>& internalUuids) const {
    // Returning here skips the source check in pathMap, so an empty set never throws, unlike in
    // the two look-ups above.
    if (internalUuids.empty())
        return {};
    return pathMap(sourceUuid, internalUuids, kVersionsByInternalUuid);
}

namespace {

// Maps ids to the path of the volume that holds them. The query must select the id and the volume
// URL in that order, take the source UUID as its first parameter and end inside an open IN list.
// Since the source is matched inside the query, an unknown one yields an empty map instead of an
// exception.
SourceSyncRepository::PathMap volumePathsOf(CorePersistence::GRDBConnection& connection,
                                            const std::string& sourceUuid, const std::set<std::string>& ids,
                                            const std::string& query) {
    return connection.dbPool().read([&](Database& db) {
        SourceSyncRepository::PathMap out;
        const auto size =
            parameterChunkSize(db, 100);
        const std::vector<std::string> all(ids.begin(), ids.end());
        for (std::size_t start = 0; start < all.size(); start += size) {
            const auto end = std::min(all.size(), start + size);
            CorePersistence::StatementArguments args{CorePersistence::toDatabaseValue(sourceUuid)};
            for (auto i = start; i < end; ++i)
                args.push_back(CorePersistence::toDatabaseValue(all[i]));
            for (const auto& row : db.fetchAll(query + placeholderList(end - start) + ")", args)) {
                if (row[0].isNull() || row[1].isNull())
                    continue;
                // A URL that gives no path leaves its id out of the map. The path is kept as
                // converted, without the slash trimming done in pathMap.
                if (auto path = Persistence::FileURL::path(row.get<std::string>(1)))
                    out[row.get<std::string>(0)] = path->string();
            }
        }
        return out;
    });
}

} // namespace

SourceSyncRepository::PathMap
SourceSyncRepository::masterVolumePaths(const std::string& sourceUuid,
                                        const std::set<std::string>& externalIds) const {
    return volumePathsOf(
        *appConnection_, sourceUuid, externalIds,
        "SELECT master.externalId, volume.url FROM master INNER JOIN volume ON volume.id = "
        "master.volumeId INNER JOIN source ON source.id = master.sourceId WHERE source.internalUuid = "
        "? AND master.externalId IN (");
}

SourceSyncRepository::PathMap
SourceSyncRepository::representationVolumePaths(const std::string& sourceUuid,
                                                const std::set<std::string>& externalIds) const {
    // A representation is placed on its master's volume, and the source is also matched through
    // the master.
    return volumePathsOf(
        *appConnection_, sourceUuid, externalIds,
        "SELECT representation.externalId, volume.url FROM representation INNER JOIN master ON "
        "master.id = representation.masterId INNER JOIN volume ON volume.id = master.volumeId INNER "
        "JOIN source ON source.id = master.sourceId WHERE source.internalUuid = ? AND "
        "representation.externalId IN (");
}

std::optional<CatalogIntegrity> SourceSyncRepository::catalogIntegrity(const std::string& uuid) const {
    return appConnection_->dbPool().read([&](Database& db) -> std::optional<CatalogIntegrity> {
        auto row =
            db.fetchOne("SELECT uuid, snapshotDate, syncDate FROM finderCatalogIntegrity WHERE uuid = ?",
                        CorePersistence::arguments(uuid));
        if (!row)
            return std::nullopt;
        // Columns are read by position, so their order in the SELECT must match the fields of
        // CatalogIntegrity.
        return CatalogIntegrity{row->get<std::string>(0), row->get<Platform::Date>(1),
                                row->get<Platform::Date>(2)};
    });
}

std::vector<Persistence::FinderFile>
SourceSyncRepository::finderFiles(const std::string& parentNodeUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<Persistence::FinderFile>(db, "WHERE \"parentNodeUuid\" = ?",
                                                                  CorePersistence::arguments(parentNodeUuid));
    });
}

// The source's UUID is compared directly with catalogIntegrityUuid, so files are found only where
// that column holds the source's UUID.
std::vector<Persistence::FinderFile>
SourceSyncRepository::finderFilesOfSource(const std::string& sourceUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<Persistence::FinderFile>(db, "WHERE \"catalogIntegrityUuid\" = ?",
                                                                  CorePersistence::arguments(sourceUuid));
    });
}

// The table stores numeric source ids, hence the subquery. No order is requested, so callers that
// need events by date must sort them.
std::vector<Persistence::SourceIngestionEvent>
SourceSyncRepository::ingestionEvents(const std::string& sourceUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<Persistence::SourceIngestionEvent>(
            db, "WHERE \"sourceId\" IN (SELECT id FROM source WHERE internalUuid = ?)",
            CorePersistence::arguments(sourceUuid));
    });
}

std::set<std::string>
SourceSyncRepository::versionExternalIds(const std::string& sourceUuid,
                                         const std::optional<std::set<std::string>>& amongMasters) const {
    // An empty set means no restriction, exactly like an absent one: it returns the ids of the
    // whole source, not an empty result.
    if (!amongMasters || amongMasters->empty())
        return representationExternalIds(sourceUuid);
    return representationExternalIdsOfMasters(*amongMasters, sourceUuid);
}

// Collects the ids chunk by chunk into one set, so the result does not depend on where the chunks
// are cut. Called directly with an empty set it runs no query and returns nothing, in contrast to
// versionExternalIds.
std::set<std::string>
SourceSyncRepository::representationExternalIdsOfMasters(const std::set<std::string>& masterExternalIds,
                                                         const std::string& sourceUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        std::set<std::string> out;
        const auto size =
            parameterChunkSize(db, 100);
        const std::vector<std::string> all(masterExternalIds.begin(), masterExternalIds.end());
        for (std::size_t start = 0; start < all.size(); start += size) {
            const auto end = std::min(all.size(), start + size);
            CorePersistence::StatementArguments args{CorePersistence::toDatabaseValue(sourceUuid)};
            for (auto i = start; i < end; ++i)
                args.push_back(CorePersistence::toDatabaseValue(all[i]));
            for (auto& id : db.fetchValues<std::string>(
                     "SELECT representation.externalId FROM representation INNER JOIN master ON master.id = "
                     "representation.masterId INNER JOIN source ON source.id = master.sourceId WHERE "
                     "source.internalUuid = ? AND representation.externalId IS NOT NULL AND "
                     "master.externalId IN (" +
                         placeholderList(end - start) + ")",
                     args))
                out.insert(std::move(id));
        }
        return out;
    });
}

// Picks the fingerprint to compare a look-back window against: the newest matching event strictly
// before the given date, or else the oldest matching event. With events on days 1, 5 and 9, a date
// of day 7 picks day 5, while day 1 has nothing before it and falls back to day 1 itself. It takes
// the open database so that it runs inside the caller's read.
std::shared_ptr<const CatalogKit::CatalogQuickFingerprint>
SourceSyncRepository::referenceFingerprint(Database& db, const std::string& sourceUuid,
                                           Platform::Date before) {
    const char* base =
        "SELECT e.fingerprint FROM sourceIngestionEvent e INNER JOIN source ON source.id = e.sourceId "
        "WHERE source.internalUuid = ? AND e.status = 13 ";
    auto row = db.fetchOne(std::string(base) + "AND e.date < ? ORDER BY e.date DESC LIMIT 1",
                           CorePersistence::arguments(sourceUuid, before));
    if (!row)
        row = db.fetchOne(std::string(base) + "ORDER BY e.date ASC LIMIT 1",
                          CorePersistence::arguments(sourceUuid));
    // Only the chosen event counts: if its fingerprint is NULL, no other event is tried.
    if (!row || (*row)[0].isNull())
        return nullptr;
    try {
        return std::make_shared<const CatalogKit::CatalogQuickFingerprint>(
            CatalogKit::CatalogQuickFingerprint::fromJSON(row->get<std::string>(0)));
    } catch (const std::exception&) {
        // A fingerprint that cannot be parsed is treated as absent, so the caller falls back
        // instead of failing.
        return nullptr;
    }
}

// Bundles the source with the fingerprint to compare against and the date to start from. The
// fingerprint may be null, when none is stored or it cannot be parsed, so callers must check it.
std::optional<CatalogSyncAggregate>
SourceSyncRepository::catalogSyncAggregate(const std::string& sourceUuid, CatalogIncrementalTimeWindow window,
                                           Platform::Date now) const {
    return appConnection_->dbPool().read([&](Database& db) -> std::optional<CatalogSyncAggregate> {
        auto source = CorePersistence::fetchOneWhere<Persistence::Source>(
            db, "WHERE \"internalUuid\" = ?", CorePersistence::arguments(sourceUuid));
        if (!source)
            return std::nullopt;
        // Parsed only on the paths that need it; a missing or malformed text gives null.
        auto lastFingerprint = [&]() -> std::shared_ptr<const CatalogKit::CatalogQuickFingerprint> {
            if (!source->lastIngestionFingerprint)
                return nullptr;
            try {
                return std::make_shared<const CatalogKit::CatalogQuickFingerprint>(
                    CatalogKit::CatalogQuickFingerprint::fromJSON(*source->lastIngestionFingerprint));
            } catch (const std::exception&) {
                return nullptr;
            }
        };
        // This start date lasts only for a window without a look-back; both branches further down
        // replace it. A source never ingested starts at now.
        CatalogSyncAggregate aggregate{*source, nullptr, source->lastIngestionDate.value_or(now)};
        auto lookBack = timeInterval(window);
        if (!lookBack) {
            aggregate.fingerprint = lastFingerprint();
            return aggregate;
        }
        // The look-back is in seconds: with 86400 and now at noon on 10 June, the window opens at
        // noon on 9 June. The cast is needed because a date counts in whole clock ticks.
        const auto since = now - std::chrono::duration_cast<Platform::Date::duration>(
                                     std::chrono::duration<double>(*lookBack));
        if (auto reference = referenceFingerprint(db, sourceUuid, since)) {
            aggregate.fingerprint = reference;
            // The start is the fingerprint's own date, so that date and comparison base belong
            // together. It can lie after the window's opening when the reference is the oldest
            // event.
            aggregate.startDate = reference->date;
        } else {
            // Without a usable reference the window's opening is kept and the last ingestion's
            // fingerprint stands in.
            aggregate.startDate = since;
            aggregate.fingerprint = lastFingerprint();
        }
        return aggregate;
    });
}

// Returns the external ids of at most limit pending masters, lowest row ids first: with pending
// rows 4, 9 and 12 and a limit of 2, those of 4 and 9. The same rows come back on each call until
// their pending flag changes. The returned set is sorted by text, so the row order is lost.
std::set<std::string> SourceSyncRepository::captureDateRereadPendingExternalIds(const std::string& sourceUuid,
                                                                                std::int64_t limit) const {
    return appConnection_->dbPool().read([&](Database& db) {
        auto sourceId = db.fetchValue<std::int64_t>("SELECT id FROM source WHERE internalUuid = ?",
                                                    CorePersistence::arguments(sourceUuid));
        if (!sourceId)
            return std::set<std::string>{};
        // The limit sits in the inner query, where ordering by id makes the choice of rows
        // repeatable.
        auto values =
            db.fetchValues<std::string>("SELECT externalId FROM master WHERE id IN (\n    SELECT id FROM "
                                        "master\n    WHERE sourceId = ? AND captureDateRereadPending = 1\n  "
                                        "  ORDER BY id LIMIT ?)",
                                        CorePersistence::arguments(*sourceId, limit));
        return std::set<std::string>(values.begin(), values.end());
    });
}

} // namespace SourceIngestion
