#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

#include <algorithm>
#include <filesystem>

#include "Core/FileIdentity/FileIdentity.h"
#include "Core/PathHelpers/PathText.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Master/PathLocation.h"

namespace SourceIngestion {

using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;
using CorePersistence::StatementArguments;
using Persistence::Source;
using CorePersistence::placeholderList;
using CorePersistence::parameterChunkSize;

namespace {

// Runs `query` over consecutive chunks of `values`; none for an empty list.
template <typename F>
void forEachChunk(const std::vector<std::string>& values, std::size_t size, F&& query) {
    for (std::size_t start = 0; start < values.size(); start += size) {
        auto end = std::min(values.size(), start + size);
        query(std::vector<std::string>(values.begin() + static_cast<std::ptrdiff_t>(start),
                                       values.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

StatementArguments withValues(StatementArguments args, const std::vector<std::string>& values) {
    for (const auto& v : values)
        args.push_back(CorePersistence::toDatabaseValue(v));
    return args;
}

DatabaseValue sourceIdValue(const Source& source) {
    return source.id ? CorePersistence::toDatabaseValue(*source.id) : DatabaseValue();
}

// sourceId IS ? compares an absent id with NULL.
const char* kSourceIs = "\"sourceId\" IS ?";

std::optional<Source> sourceWithUuid(Database& db, const std::string& uuid) {
    return CorePersistence::fetchOneWhere<Source>(db, "WHERE \"internalUuid\" = ?",
                                                  CorePersistence::arguments(uuid));
}

std::vector<std::string> externalIds(Database& db, const char* table, const std::set<std::string>& uuids) {
    std::vector<std::string> ids;
    std::vector<std::string> list(uuids.begin(), uuids.end());
    forEachChunk(list, parameterChunkSize(db, 100), [&](const std::vector<std::string>& chunk) {
        auto sql = std::string("SELECT \"externalId\" FROM \"") + table + "\" WHERE \"internalUuid\" IN (" +
                   placeholderList(chunk.size()) + ")";
        auto found = db.fetchValues<std::string>(sql, withValues({}, chunk));
        ids.insert(ids.end(), found.begin(), found.end());
    });
    return ids;
}

} // namespace

std::string masterPathRelativeToSource(const Source& source, const std::string& fullPath) {
    auto base = Persistence::FileURL::path(source.url);
    return Core::PathText::relativePath(fullPath, base ? std::optional<std::string>(base->string()) : std::nullopt,
                                        false);
}

ExistingSourceRepository::ExistingSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection)
    : appConnection_(std::move(appConnection)) {}

std::optional<ExistingSourceAggregate>
ExistingSourceRepository::getExistingSourceAggregate(Database& db, const std::string& sourceUuid,
                                                     const std::optional<std::vector<std::string>>& mastersUuids) {
    auto source = sourceWithUuid(db, sourceUuid);
    if (!source)
        return std::nullopt;
    ExistingSourceAggregate aggregate{*source, {}, {}, {}};
    auto takeMasterRow = [&](const Row& row) {
        if (auto uuid = row.get<std::optional<std::string>>(std::size_t(0)))
            aggregate.mastersUuids.insert(*uuid);
        if (auto externalId = row.get<std::optional<std::string>>(std::size_t(1)))
            aggregate.mastersExternalIds.push_back(*externalId);
    };
    const std::string selectMasters =
        std::string("SELECT \"internalUuid\", \"externalId\" FROM \"master\" WHERE ") + kSourceIs;
    if (!mastersUuids) {
        for (const auto& row : db.fetchAll(selectMasters, {sourceIdValue(*source)}))
            takeMasterRow(row);
    } else {
        forEachChunk(*mastersUuids, parameterChunkSize(db, 100), [&](const std::vector<std::string>& chunk) {
            auto sql = selectMasters + " AND \"internalUuid\" IN (" + placeholderList(chunk.size()) + ")";
            for (const auto& row : db.fetchAll(sql, withValues({sourceIdValue(*source)}, chunk)))
                takeMasterRow(row);
        });
    }
    std::vector<std::string> covered(aggregate.mastersUuids.begin(), aggregate.mastersUuids.end());
    forEachChunk(covered, parameterChunkSize(db, 100), [&](const std::vector<std::string>& chunk) {
        auto sql = "SELECT r.\"internalUuid\", m.\"internalUuid\" AS \"masterUuid\" FROM \"representation\" r "
                   "JOIN \"master\" m ON m.\"id\" = r.\"masterId\" AND m.\"internalUuid\" IN (" +
                   placeholderList(chunk.size()) + ") WHERE r.\"sourceId\" IS ?";
        auto args = withValues({}, chunk);
        args.push_back(sourceIdValue(*source));
        for (const auto& row : db.fetchAll(sql, args)) {
            auto version = row.get<std::optional<std::string>>(std::size_t(0));
            auto master = row.get<std::optional<std::string>>(std::size_t(1));
            if (version && master)
                aggregate.mastersUuidsByRepresentationUuid.insert_or_assign(*version, *master);
        }
    });
    return aggregate;
}

namespace {

// The masters of the source whose files are at the given absolute paths, as
// (input path, master uuid) in row order. A master path is relative to the
// master's location, so a master with a located volume is matched by its
// full path; one without by its path relative to the source's folder.
std::vector<std::pair<std::string, std::string>> mastersAtPaths(Database& db, const Source& source,
                                                                const std::vector<std::string>& paths, int margin) {
    std::map<std::string, std::string> inputByRelative;
    std::map<std::string, std::string> inputByFullPath;
    std::set<std::string> keys;
    for (const auto& path : paths) {
        auto relative = masterPathRelativeToSource(source, path);
        inputByRelative.emplace(relative, path);
        inputByFullPath.emplace(std::filesystem::path(path).lexically_normal().string(), path);
        keys.insert(relative);
        keys.insert(std::filesystem::path(path).filename().string());
    }
    std::vector<std::pair<std::string, std::string>> found;
    std::vector<std::string> list(keys.begin(), keys.end());
    forEachChunk(list, parameterChunkSize(db, margin), [&](const std::vector<std::string>& chunk) {
        auto sql = std::string("SELECT m.\"masterPath\", m.\"internalUuid\", l.\"id\", l.\"relativePath\", v.\"url\" "
                               "FROM \"master\" m LEFT JOIN \"pathLocation\" l ON l.\"id\" = m.\"locationId\" "
                               "LEFT JOIN \"volume\" v ON v.\"id\" = l.\"volumeId\" WHERE m.") +
                   kSourceIs + " AND m.\"masterPath\" IN (" + placeholderList(chunk.size()) + ")";
        for (const auto& row : db.fetchAll(sql, withValues({sourceIdValue(source)}, chunk))) {
            auto masterPath = row.get<std::optional<std::string>>(std::size_t(0));
            auto uuid = row.get<std::optional<std::string>>(std::size_t(1));
            if (!masterPath || !uuid)
                continue;
            auto locationId = row.get<std::optional<std::int64_t>>(std::size_t(2));
            auto volumeUrl = row.get<std::optional<std::string>>(std::size_t(4));
            if (locationId && volumeUrl) {
                auto volumePath = Persistence::FileURL::path(*volumeUrl);
                auto full = Persistence::appendingPathComponent(
                    Persistence::appendingPathComponent(volumePath ? volumePath->string() : *volumeUrl,
                                                        row.get<std::optional<std::string>>(std::size_t(3)).value_or("")),
                    *masterPath);
                auto it = inputByFullPath.find(std::filesystem::path(full).lexically_normal().string());
                if (it != inputByFullPath.end())
                    found.emplace_back(it->second, *uuid);
                continue;
            }
            auto it = inputByRelative.find(*masterPath);
            if (it != inputByRelative.end())
                found.emplace_back(it->second, *uuid);
        }
    });
    return found;
}

} // namespace

std::vector<std::string> ExistingSourceRepository::getMastersUuids(Database& db, const Source& source,
                                                                   const std::vector<std::string>& masterFullPaths) {
    std::vector<std::string> uuids;
    for (auto& [input, uuid] : mastersAtPaths(db, source, masterFullPaths, 100))
        uuids.push_back(std::move(uuid));
    return uuids;
}

std::map<std::string, std::string>
ExistingSourceRepository::getMastersUuidsByPath(Database& db, const Source& source,
                                                const std::vector<std::string>& paths) {
    std::map<std::string, std::string> result;
    for (auto& [input, uuid] : mastersAtPaths(db, source, paths, 101))
        result.insert_or_assign(input, std::move(uuid));
    return result;
}

std::optional<LastMasterEditAggregate>
ExistingSourceRepository::getLastMasterEditAggregate(Database& db, const std::string& sourceUuid,
                                                     const std::string& masterExternalId) {
    auto source = sourceWithUuid(db, sourceUuid);
    if (!source || !source->id)
        return std::nullopt;
    // A master's uuid derives from its source and catalog id, and only the uuid
    // is indexed: looking it up by uuid keeps this read flat however many
    // masters the source holds. The source and catalog id are checked too.
    const auto legacy = source->legacyUUID();
    const auto ns = legacy && !legacy->empty() ? *legacy : source->internalUuid();
    auto row = db.fetchOne(std::string("SELECT ") + LastMasterEditAggregate::databaseSelection() +
                               " FROM \"master\" WHERE \"internalUuid\" = ? AND \"sourceId\" = ? AND "
                               "\"externalId\" = ? LIMIT 1",
                           {CorePersistence::toDatabaseValue(Core::FileIdentity::sha256Identifier(ns, masterExternalId)),
                            CorePersistence::toDatabaseValue(*source->id),
                            CorePersistence::toDatabaseValue(masterExternalId)});
    if (!row)
        return std::nullopt;
    auto aggregate = LastMasterEditAggregate::decode(*row);
    if (aggregate.locationId) {
        std::optional<Persistence::PathLocationInfo> info;
        if (auto location = CorePersistence::fetchOne<Persistence::PathLocation>(db, *aggregate.locationId)) {
            info = Persistence::PathLocationInfo{*location, std::nullopt};
            if (location->volumeId)
                info->volume = CorePersistence::fetchOne<Persistence::Volume>(db, *location->volumeId);
        }
        aggregate.fillFullPath(info);
    }
    db.forEachRow("SELECT r.\"id\", r.\"internalUuid\", r.\"externalId\", r.\"lastEditedDate\", "
                  "r.\"lastMetadataSyncDate\", r.\"changeTag\", m.\"externalId\" AS \"masterExternalId\" "
                  "FROM \"representation\" r JOIN \"master\" m ON m.\"id\" = r.\"masterId\" "
                  "WHERE r.\"masterId\" = ? AND r.\"sourceId\" = ?",
                  {CorePersistence::toDatabaseValue(aggregate.id), CorePersistence::toDatabaseValue(*source->id)},
                  [&](const Row& versionRow) {
                      auto edit = LastRepresentationEditAggregate::decode(versionRow);
                      auto key = edit.externalId;
                      aggregate.lastRepresentationsEdits.insert_or_assign(key, std::move(edit));
                  });
    return aggregate;
}

void ExistingSourceRepository::markCaptureDateRereadFailed(Database& db, const std::string& sourceUuid,
                                                           const std::string& masterExternalId) {
    auto source = sourceWithUuid(db, sourceUuid);
    if (!source || !source->id)
        return;
    db.execute("UPDATE \"master\" SET \"captureDateRereadPending\" = 2 WHERE \"sourceId\" = ? AND \"externalId\" = ? "
               "AND \"captureDateRereadPending\" = 1",
               {CorePersistence::toDatabaseValue(*source->id), CorePersistence::toDatabaseValue(masterExternalId)});
}

std::vector<std::string> ExistingSourceRepository::getMastersExternalIds(Database& db,
                                                                         const std::set<std::string>& mastersUuids) {
    return externalIds(db, "master", mastersUuids);
}

std::vector<std::string>
ExistingSourceRepository::getRepresentationsExternalIds(Database& db, const std::set<std::string>& representationsUuids) {
    return externalIds(db, "representation", representationsUuids);
}

std::optional<ExistingSourceAggregate>
ExistingSourceRepository::getExistingSourceAggregate(const std::string& sourceUuid,
                                                     const std::optional<std::vector<std::string>>& mastersUuids) const {
    return appConnection_->dbPool().read(
        [&](Database& db) { return getExistingSourceAggregate(db, sourceUuid, mastersUuids); });
}

std::vector<std::string> ExistingSourceRepository::getMastersUuids(const Source& source,
                                                                   const std::vector<std::string>& paths) const {
    return appConnection_->dbPool().read([&](Database& db) { return getMastersUuids(db, source, paths); });
}

std::map<std::string, std::string> ExistingSourceRepository::getMastersUuidsByPath(const Source& source,
                                                                                   const std::vector<std::string>& paths) const {
    return appConnection_->dbPool().read([&](Database& db) { return getMastersUuidsByPath(db, source, paths); });
}

std::optional<LastMasterEditAggregate>
ExistingSourceRepository::getLastMasterEditAggregate(const std::string& sourceUuid,
                                                     const std::string& masterExternalId) const {
    return appConnection_->dbPool().read(
        [&](Database& db) { return getLastMasterEditAggregate(db, sourceUuid, masterExternalId); });
}

void ExistingSourceRepository::markCaptureDateRereadFailed(const std::string& sourceUuid,
                                                           const std::string& masterExternalId) const {
    appConnection_->dbPool().write([&](Database& db) { markCaptureDateRereadFailed(db, sourceUuid, masterExternalId); });
}

std::vector<std::string> ExistingSourceRepository::getMastersExternalIds(const std::set<std::string>& uuids) const {
    return appConnection_->dbPool().read([&](Database& db) { return getMastersExternalIds(db, uuids); });
}

std::vector<std::string>
ExistingSourceRepository::getRepresentationsExternalIds(const std::set<std::string>& uuids) const {
    return appConnection_->dbPool().read([&](Database& db) { return getRepresentationsExternalIds(db, uuids); });
}

std::set<std::string> ExistingSourceRepository::getMastersUuidsByExternalIds(Database& db, const std::string& sourceUuid,
                                                                           const std::set<std::string>& externalIds) {
    std::set<std::string> uuids;
    auto source = sourceWithUuid(db, sourceUuid);
    if (!source || externalIds.empty())
        return uuids;
    std::vector<std::string> list(externalIds.begin(), externalIds.end());
    forEachChunk(list, parameterChunkSize(db, 101), [&](const std::vector<std::string>& chunk) {
        auto sql = std::string("SELECT \"internalUuid\" FROM \"master\" WHERE ") + kSourceIs +
                   " AND \"externalId\" IN (" + placeholderList(chunk.size()) + ")";
        for (const auto& row : db.fetchAll(sql, withValues({sourceIdValue(*source)}, chunk)))
            if (auto uuid = row.get<std::optional<std::string>>(std::size_t(0)))
                uuids.insert(*uuid);
    });
    return uuids;
}

std::set<std::string>
ExistingSourceRepository::getMastersUuidsByExternalIds(const std::string& sourceUuid,
                                                       const std::set<std::string>& externalIds) const {
    return appConnection_->dbPool().read(
        [&](Database& db) { return getMastersUuidsByExternalIds(db, sourceUuid, externalIds); });
}

} // namespace SourceIngestion
