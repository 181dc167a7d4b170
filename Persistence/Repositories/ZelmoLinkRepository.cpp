#include "Persistence/Repositories/ZelmoLinkRepository.h"

#include <algorithm>
#include <set>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Limits.h"
#include "CorePersistence/Records/Record.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::StatementArguments;
using CorePersistence::toDatabaseValue;
using State = ZelmoOutboxEntry::State;
using CorePersistence::placeholderList;

namespace {

// Runs body(chunk, "?, ?, ...", arguments) for each key chunk, in key order.
template <typename F> void forEachChunk(Database& db, const std::vector<std::string>& keys, F&& body) {
    for (const auto& chunk :
         GRDBZelmoLinkRepository::keyChunks(keys, CorePersistence::hostParameterLimit(db))) {
        StatementArguments args;
        for (const auto& key : chunk)
            args.push_back(toDatabaseValue(key));
        body(placeholderList(chunk.size()), args);
    }
}

// Records of `table` whose `column` is one of the keys, chunk after chunk.
template <typename T>
std::vector<T> fetchByKeys(Database& db, const char* column, const std::vector<std::string>& keys,
                           const std::string& order = "") {
    std::vector<T> out;
    forEachChunk(db, keys, [&](const std::string& marks, const StatementArguments& args) {
        auto part = CorePersistence::fetchAll<T>(
            db, std::string("WHERE ") + column + " IN (" + marks + ")" + order, args);
        out.insert(out.end(), part.begin(), part.end());
    });
    return out;
}

// Insert or replace by primary key. The companion tables have no dependent
// rows, so updating the row in place is the same as replacing it.
template <typename T> void insertOrReplace(Database& db, T record) {
    CorePersistence::save(db, record);
}

void replaceDetectionsIn(Database& db, const std::vector<ZelmoDetection>& detections,
                         const std::string& representationUuid) {
    db.execute("DELETE FROM zelmo_detection WHERE representation_uuid = ?", arguments(representationUuid));
    for (auto detection : detections) {
        detection.representationUuid = representationUuid;
        insertOrReplace(db, detection);
    }
}

// A stored companion result is never replaced by a sidecar one, nor by an
// older or equal revision.
bool takesPrecedence(const ZelmoPhotoLink& stored, const ZelmoPhotoLink& incoming) {
    if (incoming.sourceOfTruth == ZelmoPhotoLink::SourceOfTruth::xmp &&
        stored.sourceOfTruth == ZelmoPhotoLink::SourceOfTruth::api)
        return true;
    return stored.rev && incoming.rev && *stored.rev >= *incoming.rev;
}

ZelmoLinkRepository::StateCounts countsFrom(const std::vector<CorePersistence::Row>& rows,
                                            std::size_t stateIndex, std::size_t countIndex) {
    ZelmoLinkRepository::StateCounts counts;
    for (const auto& row : rows) {
        auto state = ZelmoOutboxEntry::stateFromString(row.get<std::string>(stateIndex));
        if (state)
            counts[*state] = row.get<std::int64_t>(countIndex);
    }
    return counts;
}

} // namespace

std::vector<std::vector<std::string>> GRDBZelmoLinkRepository::keyChunks(std::vector<std::string> keys,
                                                                         int hostParameterLimit) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::vector<std::string>> chunks;
    if (keys.empty())
        return chunks;
    const long size = static_cast<long>(hostParameterLimit) - 100;
    if (size < 1)
        return {keys};
    for (std::size_t start = 0; start < keys.size(); start += static_cast<std::size_t>(size)) {
        auto end = std::min(keys.size(), start + static_cast<std::size_t>(size));
        chunks.emplace_back(keys.begin() + static_cast<long>(start), keys.begin() + static_cast<long>(end));
    }
    return chunks;
}

std::optional<ZelmoPhotoLink> GRDBZelmoLinkRepository::link(const std::string& representationUuid) {
    return connection_->dbPool().read(
        [&](Database& db) { return CorePersistence::fetchOne<ZelmoPhotoLink>(db, representationUuid); });
}

std::vector<ZelmoPhotoLink>
GRDBZelmoLinkRepository::links(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return {};
    return connection_->dbPool().read([&](Database& db) {
        return fetchByKeys<ZelmoPhotoLink>(db, "representation_uuid", representationUuids);
    });
}

std::vector<ZelmoPhotoLink> GRDBZelmoLinkRepository::links(const std::vector<std::string>& photoIds,
                                                           const std::string& installId) {
    if (photoIds.empty())
        return {};
    return connection_->dbPool().read([&](Database& db) {
        std::vector<ZelmoPhotoLink> out;
        forEachChunk(db, photoIds, [&](const std::string& marks, StatementArguments args) {
            args.insert(args.begin(), toDatabaseValue(installId));
            auto part = CorePersistence::fetchAll<ZelmoPhotoLink>(
                db, "WHERE install_id = ? AND photo_id IN (" + marks + ")", args);
            out.insert(out.end(), part.begin(), part.end());
        });
        return out;
    });
}

void GRDBZelmoLinkRepository::saveLinks(const std::vector<ZelmoPhotoLink>& links) {
    if (links.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (const auto& link : links)
            insertOrReplace(db, link);
    });
}

void GRDBZelmoLinkRepository::deleteLinks(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        forEachChunk(db, representationUuids, [&](const std::string& marks, const StatementArguments& args) {
            db.execute("DELETE FROM zelmo_link WHERE representation_uuid IN (" + marks + ")", args);
            db.execute("DELETE FROM zelmo_detection WHERE representation_uuid IN (" + marks + ")", args);
        });
    });
}

std::vector<ZelmoDetection>
GRDBZelmoLinkRepository::detections(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return {};
    return connection_->dbPool().read([&](Database& db) {
        return fetchByKeys<ZelmoDetection>(db, "representation_uuid", representationUuids,
                                           " ORDER BY representation_uuid, detection_id");
    });
}

void GRDBZelmoLinkRepository::replaceDetections(const std::vector<ZelmoDetection>& detections,
                                                const std::string& representationUuid) {
    connection_->dbPool().write(
        [&](Database& db) { replaceDetectionsIn(db, detections, representationUuid); });
}

std::vector<std::string> GRDBZelmoLinkRepository::apply(const std::vector<ZelmoAnalysisResult>& results,
                                                        const std::optional<ZelmoCursor>& cursor) {
    if (results.empty() && !cursor)
        return {};
    return connection_->dbPool().write([&](Database& db) {
        std::vector<std::string> applied;
        for (const auto& result : results) {
            auto stored = CorePersistence::fetchOne<ZelmoPhotoLink>(db, result.link.representationUuid);
            if (stored && takesPrecedence(*stored, result.link))
                continue;
            insertOrReplace(db, result.link);
            replaceDetectionsIn(db, result.detections, result.link.representationUuid);
            applied.push_back(result.link.representationUuid);
        }
        if (cursor)
            insertOrReplace(db, *cursor);
        return applied;
    });
}

std::vector<ZelmoTaxon> GRDBZelmoLinkRepository::taxa(const std::vector<std::string>& scientificNames) {
    if (scientificNames.empty())
        return {};
    return connection_->dbPool().read(
        [&](Database& db) { return fetchByKeys<ZelmoTaxon>(db, "sci_name", scientificNames); });
}

std::vector<std::string>
GRDBZelmoLinkRepository::missingTaxa(const std::vector<std::string>& scientificNames) {
    std::set<std::string> missing(scientificNames.begin(), scientificNames.end());
    for (const auto& taxon : taxa(std::vector<std::string>(missing.begin(), missing.end())))
        missing.erase(taxon.scientificName);
    return {missing.begin(), missing.end()};
}

void GRDBZelmoLinkRepository::saveTaxa(const std::vector<ZelmoTaxon>& taxa) {
    if (taxa.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (const auto& taxon : taxa)
            insertOrReplace(db, taxon);
    });
}

std::vector<ZelmoSourceLink> GRDBZelmoLinkRepository::sourceLinks() {
    return connection_->dbPool().read([](Database& db) {
        return CorePersistence::fetchAll<ZelmoSourceLink>(db, "ORDER BY quillo_source_uuid");
    });
}

std::optional<ZelmoSourceLink> GRDBZelmoLinkRepository::sourceLink(const std::string& quilloSourceUuid) {
    return connection_->dbPool().read(
        [&](Database& db) { return CorePersistence::fetchOne<ZelmoSourceLink>(db, quilloSourceUuid); });
}

void GRDBZelmoLinkRepository::saveSourceLinks(const std::vector<ZelmoSourceLink>& links) {
    if (links.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (const auto& link : links)
            insertOrReplace(db, link);
    });
}

void GRDBZelmoLinkRepository::deleteSourceLink(const std::string& quilloSourceUuid) {
    connection_->dbPool().write(
        [&](Database& db) { CorePersistence::deleteOne<ZelmoSourceLink>(db, quilloSourceUuid); });
}

std::optional<std::int64_t> GRDBZelmoLinkRepository::lastSequence(const std::string& installId) {
    return connection_->dbPool().read([&](Database& db) -> std::optional<std::int64_t> {
        auto cursor = CorePersistence::fetchOne<ZelmoCursor>(db, installId);
        if (!cursor)
            return std::nullopt;
        return cursor->lastSequence;
    });
}

void GRDBZelmoLinkRepository::saveLastSequence(std::int64_t sequence, const std::string& installId) {
    connection_->dbPool().write([&](Database& db) {
        insertOrReplace(db, ZelmoCursor{installId, sequence, false});
    });
}

bool GRDBZelmoLinkRepository::isResynchronizationPending(const std::string& installId) {
    return connection_->dbPool().read([&](Database& db) {
        auto cursor = CorePersistence::fetchOne<ZelmoCursor>(db, installId);
        return cursor && cursor->resynchronizationPending;
    });
}

void GRDBZelmoLinkRepository::addToBlacklist(const std::vector<ZelmoLinkBlacklistEntry>& entries) {
    if (entries.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (auto entry : entries)
            CorePersistence::insert(db, entry, "OR IGNORE");
    });
}

bool GRDBZelmoLinkRepository::isBlacklisted(const ZelmoLinkBlacklistEntry& entry) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchCount<ZelmoLinkBlacklistEntry>(
                   db, "WHERE representation_uuid = ? AND install_id = ? AND photo_id = ?",
                   arguments(entry.representationUuid, entry.installId, entry.photoId)) > 0;
    });
}

std::vector<ZelmoLinkBlacklistEntry>
GRDBZelmoLinkRepository::blacklistEntries(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return {};
    return connection_->dbPool().read([&](Database& db) {
        return fetchByKeys<ZelmoLinkBlacklistEntry>(db, "representation_uuid", representationUuids);
    });
}

// ---- Outbox

void GRDBZelmoLinkRepository::enqueue(const std::vector<std::string>& representationUuids,
                                      const std::optional<std::string>& runId, Platform::Date enqueuedAt) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (const auto& uuid : representationUuids)
            insertOrReplace(
                db, ZelmoOutboxEntry{uuid, runId, State::pending, 0, std::nullopt, std::nullopt, enqueuedAt});
    });
}

std::vector<ZelmoOutboxEntry>
GRDBZelmoLinkRepository::outboxEntries(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return {};
    return connection_->dbPool().read([&](Database& db) {
        return fetchByKeys<ZelmoOutboxEntry>(db, "representation_uuid", representationUuids);
    });
}

std::vector<ZelmoOutboxEntry> GRDBZelmoLinkRepository::dueOutboxEntries(Platform::Date now,
                                                                        std::int64_t limit) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<ZelmoOutboxEntry>(
            db,
            "WHERE state = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= ?) "
            "ORDER BY enqueued_at, representation_uuid LIMIT ?",
            arguments(now, limit));
    });
}

void GRDBZelmoLinkRepository::markSending(const std::vector<std::string>& representationUuids,
                                          const std::optional<std::string>& runId) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        forEachChunk(db, representationUuids, [&](const std::string& marks, StatementArguments args) {
            if (runId) {
                args.insert(args.begin(), toDatabaseValue(*runId));
                db.execute(
                    "UPDATE zelmo_outbox SET state = 'sending', run_id = ? WHERE representation_uuid IN (" +
                        marks + ")",
                    args);
            } else {
                db.execute("UPDATE zelmo_outbox SET state = 'sending' WHERE representation_uuid IN (" +
                               marks + ")",
                           args);
            }
        });
    });
}

void GRDBZelmoLinkRepository::markSent(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        forEachChunk(db, representationUuids, [&](const std::string& marks, const StatementArguments& args) {
            db.execute("UPDATE zelmo_outbox SET state = 'sent', next_attempt_at = NULL "
                       "WHERE representation_uuid IN (" +
                           marks + ")",
                       args);
        });
    });
}

std::optional<State> GRDBZelmoLinkRepository::recordFailure(const std::string& representationUuid,
                                                            const std::string& error,
                                                            Platform::Date nextAttemptAt,
                                                            std::int64_t maximumAttempts) {
    return connection_->dbPool().write([&](Database& db) -> std::optional<State> {
        auto entry = CorePersistence::fetchOne<ZelmoOutboxEntry>(db, representationUuid);
        if (!entry)
            return std::nullopt;
        entry->attempts += 1;
        entry->lastError = error;
        if (entry->attempts >= maximumAttempts) {
            entry->state = State::failed;
            entry->nextAttemptAt = std::nullopt;
        } else {
            entry->state = State::pending;
            entry->nextAttemptAt = nextAttemptAt;
        }
        CorePersistence::update(db, *entry);
        return entry->state;
    });
}

std::int64_t GRDBZelmoLinkRepository::resumeInterruptedSends() {
    return connection_->dbPool().write([](Database& db) {
        db.execute("UPDATE zelmo_outbox SET state = 'pending' WHERE state = 'sending'");
        return static_cast<std::int64_t>(db.changesCount());
    });
}

ZelmoLinkRepository::StateCounts
GRDBZelmoLinkRepository::outboxCounts(const std::optional<std::string>& runId) {
    return connection_->dbPool().read([&](Database& db) {
        auto rows =
            runId ? db.fetchAll("SELECT state, COUNT(representation_uuid) FROM zelmo_outbox "
                                "WHERE run_id = ? GROUP BY state",
                                arguments(*runId))
                  : db.fetchAll("SELECT state, COUNT(representation_uuid) FROM zelmo_outbox GROUP BY state");
        return countsFrom(rows, 0, 1);
    });
}

void GRDBZelmoLinkRepository::deleteOutboxEntries(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        forEachChunk(db, representationUuids, [&](const std::string& marks, const StatementArguments& args) {
            db.execute("DELETE FROM zelmo_outbox WHERE representation_uuid IN (" + marks + ")", args);
        });
    });
}

void GRDBZelmoLinkRepository::requeue(const std::vector<std::string>& representationUuids) {
    if (representationUuids.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        forEachChunk(db, representationUuids, [&](const std::string& marks, const StatementArguments& args) {
            db.execute("UPDATE zelmo_outbox SET state = 'pending' WHERE state <> 'sent' AND "
                       "representation_uuid IN (" +
                           marks + ")",
                       args);
        });
    });
}

void GRDBZelmoLinkRepository::reassignRun(const std::optional<std::string>& from, const std::string& to) {
    connection_->dbPool().write([&](Database& db) {
        if (from)
            db.execute("UPDATE zelmo_outbox SET run_id = ? WHERE run_id = ?", arguments(to, *from));
        else
            db.execute("UPDATE zelmo_outbox SET run_id = ? WHERE run_id IS NULL", arguments(to));
    });
}

std::map<std::optional<std::string>, ZelmoLinkRepository::StateCounts>
GRDBZelmoLinkRepository::outboxCountsByRun() {
    return connection_->dbPool().read([](Database& db) {
        std::map<std::optional<std::string>, StateCounts> byRun;
        for (const auto& row :
             db.fetchAll("SELECT run_id, state, COUNT(representation_uuid) FROM zelmo_outbox "
                         "GROUP BY run_id, state")) {
            auto state = ZelmoOutboxEntry::stateFromString(row.get<std::string>(std::size_t(1)));
            if (state)
                byRun[row.get<std::optional<std::string>>(std::size_t(0))][*state] =
                    row.get<std::int64_t>(std::size_t(2));
        }
        return byRun;
    });
}

std::vector<ZelmoOutboxEntry> GRDBZelmoLinkRepository::outboxEntries(State state, std::int64_t limit) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<ZelmoOutboxEntry>(
            db, "WHERE state = ? ORDER BY enqueued_at, representation_uuid LIMIT ?",
            arguments(ZelmoOutboxEntry::toString(state), limit));
    });
}

std::optional<Platform::Date> GRDBZelmoLinkRepository::nextAttemptDate() {
    return connection_->dbPool().read([](Database& db) {
        return db.fetchValue<Platform::Date>("SELECT MIN(next_attempt_at) FROM zelmo_outbox "
                                             "WHERE state = 'pending' AND next_attempt_at IS NOT NULL");
    });
}

void GRDBZelmoLinkRepository::deleteSentEntries(const std::string& runId) {
    connection_->dbPool().write([&](Database& db) {
        db.execute("DELETE FROM zelmo_outbox WHERE run_id = ? AND state = 'sent'", arguments(runId));
    });
}

} // namespace Persistence
