#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

#include <algorithm>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"

namespace SourceIngestion {

namespace {

using CorePersistence::Database;

const char* kMastersByExternalId =
    "SELECT master.externalId,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || master.masterPath AS "
    "relativePath\nFROM master\nINNER JOIN pathLocation pl ON pl.id = master.locationId\nINNER JOIN volume       ON "
    "volume.id = master.volumeId\nWHERE master.sourceId = ? AND master.externalId IN (";
const char* kVersionsByInternalUuid =
    "SELECT representation.internalUuid,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || "
    "master.masterPath AS relativePath\nFROM representation\nINNER JOIN master       ON master.id = "
    "representation.masterId\nINNER JOIN pathLocation pl ON pl.id = master.locationId\nINNER JOIN volume       ON "
    "volume.id = master.volumeId\nWHERE master.sourceId = ? AND representation.internalUuid IN (";
const char* kVersionsByExternalId =
    "SELECT representation.externalId,\n       volume.url AS volumeUrl,\n       pl.relativePath || '/' || "
    "COALESCE(representation.fileName, master.masterPath) AS relativePath\nFROM representation\nINNER JOIN master     "
    "  ON master.id = representation.masterId\nINNER JOIN pathLocation pl ON pl.id = master.locationId\nINNER JOIN "
    "volume       ON volume.id = master.volumeId\nWHERE master.sourceId = ? AND representation.externalId IN (";

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",?" : "?";
    return text;
}

} // namespace

SourceSyncRepository::SourceSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection)
    : appConnection_(std::move(appConnection)) {}

std::optional<Persistence::Source> SourceSyncRepository::source(const std::string& uuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE \"internalUuid\" = ?",
                                                                   CorePersistence::arguments(uuid));
    });
}

std::set<std::string> SourceSyncRepository::externalIdsOf(const std::string& sql, const std::string& sourceUuid) const {
    return appConnection_->dbPool().read([&](Database& db) {
        auto values = db.fetchValues<std::string>(sql, CorePersistence::arguments(sourceUuid));
        return std::set<std::string>(values.begin(), values.end());
    });
}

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
    return externalIdsOf("SELECT master.externalId FROM master INNER JOIN source ON source.id = master.sourceId "
                         "WHERE source.internalUuid = ? AND master.externalId IS NOT NULL",
                         sourceUuid);
}

std::set<std::string> SourceSyncRepository::representationExternalIds(const std::string& sourceUuid) const {
    return externalIdsOf("SELECT representation.externalId FROM representation INNER JOIN source ON source.id = "
                         "representation.sourceId WHERE source.internalUuid = ? AND representation.externalId IS NOT "
                         "NULL",
                         sourceUuid);
}

SourceSyncRepository::PathMap SourceSyncRepository::pathMap(const std::string& sourceUuid,
                                                            const std::set<std::string>& keys,
                                                            const std::string& query) const {
    return appConnection_->dbPool().read([&](Database& db) {
        auto sourceId = db.fetchValue<std::int64_t>("SELECT id FROM source WHERE internalUuid = ?",
                                                    CorePersistence::arguments(sourceUuid));
        if (!sourceId)
            throw Errors::invalidSource(sourceUuid);
        const auto size = static_cast<std::size_t>(std::max(1, CorePersistence::hostParameterLimit(db) - 101));
        const std::vector<std::string> all(keys.begin(), keys.end());
        PathMap paths;
        for (std::size_t start = 0; start < all.size(); start += size) {
            const auto end = std::min(all.size(), start + size);
            CorePersistence::StatementArguments args{CorePersistence::toDatabaseValue(*sourceId)};
            for (auto i = start; i < end; ++i)
                args.push_back(CorePersistence::toDatabaseValue(all[i]));
            for (const auto& row : db.fetchAll(query + placeholders(end - start) + ")", args)) {
                if (row[0].isNull() || row[1].isNull())
                    continue;
                auto volume = Persistence::FileURL::path(row.get<std::string>(1));
                if (!volume)
                    continue;
                std::string base = volume->string();
                while (!base.empty() && base.back() == '/')
                    base.pop_back();
                std::string relative = row[2].isNull() ? std::string() : row.get<std::string>(2);
                const auto first = relative.find_first_not_of('/');
                relative = first == std::string::npos ? std::string() : relative.substr(first);
                paths[row.get<std::string>(0)] = base + "/" + relative;
            }
        }
        return paths;
    });
}

SourceSyncRepository::PathMap SourceSyncRepository::masterPaths(const std::string& sourceUuid,
                                                                const std::set<std::string>& externalIds) const {
    return pathMap(sourceUuid, externalIds, kMastersByExternalId);
}

SourceSyncRepository::PathMap
SourceSyncRepository::representationPaths(const std::string& sourceUuid, const std::set<std::string>& externalIds) const {
    return pathMap(sourceUuid, externalIds, kVersionsByExternalId);
}

SourceSyncRepository::PathMap
SourceSyncRepository::representationPathsByInternalUuid(const std::string& sourceUuid,
                                                        const std::set<std::string>& internalUuids) const {
    if (internalUuids.empty())
        return {};
    return pathMap(sourceUuid, internalUuids, kVersionsByInternalUuid);
}

} // namespace SourceIngestion
