#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

#include <algorithm>
#include <map>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/JoinedRows.h"
#include "Persistence/Models/App/Master/MasterDetails.h"

namespace SourceIngestion {

using CorePersistence::Database;
using CorePersistence::Row;
using CorePersistence::StatementArguments;
using CorePersistence::toDatabaseValue;
using Persistence::Representation;

namespace {

constexpr int parameterMargin = 100;
// videoSummaryIsPresent is status 30.
constexpr std::int64_t videoSummaryMask = std::int64_t(1) << 30;

std::size_t chunkSize(Database& db) {
    return std::size_t(std::max(0, CorePersistence::hostParameterLimit(db) - parameterMargin));
}

template <typename T> std::vector<std::vector<T>> chunked(const std::vector<T>& values, std::size_t size) {
    if (size < 1)
        return values.empty() ? std::vector<std::vector<T>>{} : std::vector<std::vector<T>>{values};
    std::vector<std::vector<T>> chunks;
    for (std::size_t start = 0; start < values.size(); start += size)
        chunks.emplace_back(values.begin() + std::ptrdiff_t(start),
                            values.begin() + std::ptrdiff_t(std::min(values.size(), start + size)));
    return chunks;
}

std::string marks(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out;
}

template <typename T> StatementArguments bound(const std::vector<T>& values) {
    StatementArguments args;
    for (const auto& value : values)
        args.push_back(toDatabaseValue(value));
    return args;
}

// Masters with their required source and volume, optional location, and
// every representation (one prefetch for all masters of the request).
std::vector<MasterVersionsThumbnailsAggregate> aggregates(Database& db, const std::string& where,
                                                          const StatementArguments& args) {
    const std::string sql =
        "SELECT " + Persistence::MasterDetails::selectionSQL() +
        ", \"source\".\"internalUuid\" AS \"sourceUuid\", \"source\".\"id\" AS \"sourceId\", \"source\".\"type\" AS "
        "\"sourceType\" FROM \"master\" JOIN \"source\" ON \"source\".\"id\" = \"master\".\"sourceId\" JOIN "
        "\"volume\" ON \"volume\".\"id\" = \"master\".\"volumeId\" LEFT JOIN \"pathLocation\" ON "
        "\"pathLocation\".\"id\" = \"master\".\"locationId\" WHERE " +
        where;
    const auto scopes = Persistence::MasterDetails::scopes();
    const std::size_t extra = scopes.back().start + scopes.back().count;
    std::vector<MasterVersionsThumbnailsAggregate> out;
    db.forEachRow(sql, args, [&](const Row& plain) {
        auto row = plain.withScopes(scopes);
        MasterVersionsThumbnailsAggregate a;
        a.master = Persistence::Master::decode(row);
        a.masterVolume = *Persistence::joinedRecord<Persistence::Volume>(row, "volume");
        a.masterPathLocation = Persistence::joinedRecord<Persistence::PathLocation>(row, "pathLocation");
        a.sourceUuid = row.get<std::string>(extra);
        a.sourceId = row.get<std::int64_t>(extra + 1);
        auto type = Persistence::SourceTypes::fromRawValue(row.get<std::int64_t>(extra + 2));
        a.sourceType = type.value_or(Persistence::SourceType::Unknown);
        out.push_back(std::move(a));
    });
    std::vector<std::int64_t> ids;
    for (const auto& a : out)
        if (a.master.id)
            ids.push_back(*a.master.id);
    std::map<std::int64_t, std::vector<Representation>> byMaster;
    for (const auto& chunk : chunked(ids, chunkSize(db)))
        for (auto& r : CorePersistence::fetchAll<Representation>(db, "WHERE \"masterId\" IN (" + marks(chunk.size()) + ")",
                                                                  bound(chunk)))
            byMaster[*r.masterId].push_back(std::move(r));
    for (auto& a : out)
        if (a.master.id)
            a.setRepresentations(byMaster[*a.master.id]);
    return out;
}

std::vector<MasterVersionsThumbnailsAggregate> aggregatesOfMasterIds(Database& db, const std::vector<std::int64_t>& ids) {
    std::vector<MasterVersionsThumbnailsAggregate> out;
    for (const auto& chunk : chunked(ids, chunkSize(db))) {
        auto part = aggregates(db, "\"master\".\"id\" IN (" + marks(chunk.size()) + ")", bound(chunk));
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

std::vector<std::int64_t> ids(Database& db, const std::string& sql, const StatementArguments& args) {
    std::vector<std::int64_t> out;
    db.forEachRow(sql, args, [&](const Row& row) {
        if (auto id = row.get<std::optional<std::int64_t>>(std::size_t(0)))
            out.push_back(*id);
    });
    return out;
}

std::vector<RepresentationThumnbnailIntegrity> integrity(Database& db, const std::string& sourceCondition,
                                                         const std::string& masterCondition, const std::string& uuid) {
    const std::string sql =
        "SELECT \"representation\".\"sourceId\", \"representation\".\"internalUuid\", "
        "\"representation\".\"thumbnailComputationStatus\", \"representation\".\"masterMediaFileType\", "
        "\"source\".\"internalUuid\" AS \"sourceUuid\", \"master\".\"internalUuid\" AS \"masterUuid\" FROM "
        "\"representation\" JOIN \"source\" ON \"source\".\"id\" = \"representation\".\"sourceId\"" +
        sourceCondition + " JOIN \"master\" ON \"master\".\"id\" = \"representation\".\"masterId\"" + masterCondition;
    std::vector<RepresentationThumnbnailIntegrity> out;
    db.forEachRow(sql, {toDatabaseValue(uuid)}, [&](const Row& row) {
        RepresentationThumnbnailIntegrity one;
        one.sourceId = row.get<std::int64_t>(std::size_t(0));
        one.internalUuid = row.get<std::string>(std::size_t(1));
        one.thumbnailComputationStatus = row.get<Persistence::ThumbnailComputationStatusSet>(std::size_t(2));
        one.masterMediaFileType = row.get<std::int64_t>(std::size_t(3)) == 1 ? Persistence::MediaFileTypes::video
                                                                             : Persistence::MediaFileTypes::image;
        one.sourceUuid = row.get<std::string>(std::size_t(4));
        one.masterUuid = row.get<std::string>(std::size_t(5));
        out.push_back(std::move(one));
    });
    return out;
}

} // namespace

GRDBThumbnailRepository::GRDBThumbnailRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
    : connection(std::move(connection)) {}

std::vector<MasterVersionsThumbnailsAggregate>
GRDBThumbnailRepository::fetchThumbnailsAggregates(const std::string& forSourceUuid) {
    return connection->dbPool().read([&](Database& db) {
        auto masterIds = ids(db,
                             "SELECT \"master\".\"id\" FROM \"master\" JOIN \"source\" ON \"source\".\"id\" = "
                             "\"master\".\"sourceId\" WHERE \"source\".\"internalUuid\" = ?",
                             {toDatabaseValue(forSourceUuid)});
        return aggregatesOfMasterIds(db, masterIds);
    });
}

std::optional<MasterVersionsThumbnailsAggregate>
GRDBThumbnailRepository::fetchThumbnailsAggregate(const std::string& forMasterUuid) {
    return connection->dbPool().read([&](Database& db) -> std::optional<MasterVersionsThumbnailsAggregate> {
        auto found = aggregates(db, "\"master\".\"internalUuid\" = ?", {toDatabaseValue(forMasterUuid)});
        if (found.empty())
            return std::nullopt;
        return std::move(found.front());
    });
}

std::vector<MasterVersionsThumbnailsAggregate> GRDBThumbnailRepository::fetchVideoThumbnailsAggregates(
    const std::string& forSourceUuid, bool onlyMissingVideoSummary,
    const std::optional<std::vector<std::string>>& filteredOnRepresentationsUuids) {
    return connection->dbPool().read([&](Database& db) {
        std::string sql = "SELECT DISTINCT \"representation\".\"masterId\" FROM \"representation\" JOIN \"source\" ON "
                          "\"representation\".\"sourceId\" = \"source\".\"id\" WHERE "
                          "\"representation\".\"masterMediaFileType\" = 1 AND \"source\".\"internalUuid\" = ?";
        if (onlyMissingVideoSummary)
            sql += " AND (\"representation\".\"thumbnailComputationStatus\" & " + std::to_string(videoSummaryMask) +
                   ") != " + std::to_string(videoSummaryMask);
        std::vector<std::int64_t> masterIds;
        if (filteredOnRepresentationsUuids && !filteredOnRepresentationsUuids->empty()) {
            // One parameter is taken by the source uuid.
            auto size = chunkSize(db);
            for (const auto& chunk : chunked(*filteredOnRepresentationsUuids, size > 1 ? size - 1 : size)) {
                StatementArguments args{toDatabaseValue(forSourceUuid)};
                for (const auto& uuid : chunk)
                    args.push_back(toDatabaseValue(uuid));
                auto part = ids(db, sql + " AND \"representation\".\"internalUuid\" IN (" + marks(chunk.size()) + ")",
                                args);
                masterIds.insert(masterIds.end(), part.begin(), part.end());
            }
        } else {
            masterIds = ids(db, sql, {toDatabaseValue(forSourceUuid)});
        }
        return aggregatesOfMasterIds(db, masterIds);
    });
}

MasterVersionsThumbnailsAggregate
GRDBThumbnailRepository::saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& aggregate) {
    return connection->dbPool().write([&](Database& db) {
        auto saved = aggregate;
        std::vector<Representation> representations = saved.representations();
        for (auto& representation : representations)
            CorePersistence::save(db, representation);
        saved.setRepresentations(representations);
        if (saved.isVideo() && saved.summaryMetadata) {
            const auto& timing = *saved.summaryMetadata;
            for (const auto& uuid : saved.representationsUuids())
                db.execute("UPDATE \"videoMetadataEx\" SET \"summaryFrameCount\" = ?, \"summaryTimescale\" = ?, "
                           "\"summaryDurationValue\" = ? WHERE \"metadataId\" IN (SELECT \"metadataId\" FROM "
                           "\"representation\" WHERE \"internalUuid\" = ?)",
                           {toDatabaseValue(timing.frameCount), toDatabaseValue(timing.timescale),
                            toDatabaseValue(timing.durationValue), toDatabaseValue(uuid)});
        }
        return saved;
    });
}

std::vector<RepresentationThumnbnailIntegrity>
GRDBThumbnailRepository::fetchThumbnailIntegrity(const std::string& forSourceUuid) {
    return connection->dbPool().read(
        [&](Database& db) { return integrity(db, " AND \"source\".\"internalUuid\" IS ?", "", forSourceUuid); });
}

std::vector<RepresentationThumnbnailIntegrity>
GRDBThumbnailRepository::fetchThumbnailIntegrityForMaster(const std::string& forMasterUuid) {
    return connection->dbPool().read(
        [&](Database& db) { return integrity(db, "", " AND \"master\".\"internalUuid\" IS ?", forMasterUuid); });
}

} // namespace SourceIngestion
