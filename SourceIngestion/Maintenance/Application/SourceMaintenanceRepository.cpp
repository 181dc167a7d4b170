/*
 * Clears the rows that belong to a source out of the catalog database, and checks and rebuilds its
 * indexes. cleanup() runs a fixed list of statements with foreign keys switched off and compares
 * the violations before and after to make sure it left no new orphans; the source row itself
 * stays, with its status changed. The index repair goes from SQLite's integrity report to index
 * names, to REINDEX, to a second report. The object keeps only a connection and a logger, so calls
 * hand nothing on to each other except through the database.
 */
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceRepository.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "Core/TimeTracker/TimeTracker.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// These three are embedded as subqueries and share the ?1 of the statement around them. They read
// the representation table, so they find nothing once the source's rows there are deleted.
const std::string kSourceRepresentations = "SELECT id FROM representation WHERE sourceId = ?1";
const std::string kSourceMetadata = "SELECT metadataId FROM representation WHERE sourceId = ?1 AND metadataId IS NOT NULL";
const std::string kSourceRepresentationUuids = "SELECT internalUuid FROM representation WHERE sourceId = ?1";

// The removal of one source, in order; each statement takes the source id as ?1.
const std::vector<std::string>& cleanupStatements() {
    // Order matters, because rows are found through others that go later: gps through exif, exif
    // through the metadata ids in representation, and representation itself only after its
    // dependents. With foreign keys off no cascade fills a gap, so a new table that refers to a
    // source needs its own statement here. OR REPLACE lets an update continue at a uniqueness
    // conflict by deleting the row in the way.
    static const std::vector<std::string> statements{
        "DELETE FROM gps WHERE id IN (SELECT gpsId FROM exif WHERE metadataId IN (" + kSourceMetadata + "))",
        "DELETE FROM exif WHERE metadataId IN (" + kSourceMetadata + ")",
        "DELETE FROM iptc WHERE metadataId IN (" + kSourceMetadata + ")",
        "DELETE FROM videoMetadataEx WHERE metadataId IN (" + kSourceMetadata + ")",
        "DELETE FROM socialMetadata WHERE metadataId IN (" + kSourceMetadata + ")",
        "DELETE FROM metadata WHERE id IN (" + kSourceMetadata + ")",
        "UPDATE OR REPLACE instant SET posterUuid = NULL WHERE posterUuid IN (" + kSourceRepresentationUuids + ")",
        "DELETE FROM representationFace WHERE representationId IN (" + kSourceRepresentations + ")",
        "DELETE FROM representationNode WHERE representationId IN (" + kSourceRepresentations + ")",
        "DELETE FROM representationDates WHERE sourceId = ?1",
        "DELETE FROM representationKeyword WHERE representationId IN (" + kSourceRepresentations + ")",
        "DELETE FROM face WHERE sourceId = ?1",
        "DELETE FROM node WHERE sourceId = ?1",
        "DELETE FROM keyword WHERE sourceId = ?1",
        "DELETE FROM representation WHERE sourceId = ?1",
        "DELETE FROM master WHERE sourceId = ?1",
        "DELETE FROM sourceCredential WHERE sourceId = ?1",
        "DELETE FROM sourceIngestionEvent WHERE sourceId = ?1",
        "DELETE FROM managedSoftwareSources WHERE sourceId = ?1",
        "DELETE FROM sourceFileSystemFolder WHERE sourceId = ?1",
        "DELETE FROM fileSystemFolder WHERE sourceId = ?1",
        "DELETE FROM sourceVolume WHERE sourceId = ?1",
        "UPDATE source SET status = 3 WHERE id = ?1",
    };
    return statements;
}

using Violation = std::tuple<std::string, std::int64_t, std::string, std::int64_t>;

// The columns read are the table, the rowid, the table referred to and the number of the
// constraint. SQLite gives NULL as rowid for tables WITHOUT ROWID, which is kept as -1. A set
// makes the reports before and after a cleanup comparable.
std::set<Violation> foreignKeyViolations(Database& db) {
    std::set<Violation> found;
    for (const auto& row : db.fetchAll("PRAGMA foreign_key_check")) {
        const auto* rowid = row.value(std::size_t{1}).integer();
        found.emplace(row.get<std::string>(std::size_t{0}), rowid ? *rowid : -1,
                      row.get<std::string>(std::size_t{2}), row.get<std::int64_t>(std::size_t{3}));
    }
    return found;
}

// A sound database answers with the single line "ok", which gives an empty list; otherwise each
// line describes a problem.
std::vector<std::string> integrityIssues(Database& db) {
    std::vector<std::string> issues;
    for (const auto& line : db.fetchValues<std::string>("PRAGMA integrity_check"))
        if (line != "ok")
            issues.push_back(line);
    return issues;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

} // namespace

// Turns "wrong # of entries in index idx_master" into "idx_master" and gives an empty string for
// any other message. The name is later put into the text of a REINDEX statement, so only letters,
// digits and "_" are let through; a name with a quote or a space yields an empty string too.
std::string damagedIndexName(const std::string& issue) {
    static const std::string prefix = "wrong # of entries in index ";
    if (!issue.starts_with(prefix))
        return {};
    const std::string name = issue.substr(prefix.size());
    if (name.empty())
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // The macro moves i past one code point and sets c negative for malformed UTF-8, hence the
        // loop without an increment and the test for c < 0. Decoding whole code points lets
        // letters outside ASCII pass.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !(u_isalnum(c) || c == '_'))
            return {};
    }
    return name;
}

SourceMaintenanceRepository::SourceMaintenanceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                                         std::shared_ptr<Platform::Logger> logger)
    : connection_(std::move(connection)), logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

// Throws when the source has no id or when the deletion would orphan rows that were in order
// before.
void SourceMaintenanceRepository::cleanup(const Persistence::Source& source) {
    if (!source.id)
        throw Errors::sourceWithoutId();
    const auto started = std::chrono::steady_clock::now();
    const auto sourceId = *source.id;
    connection_->dbPool().writeWithoutTransaction([&](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        try {
            auto enabled = db.fetchValue<bool>("PRAGMA foreign_keys").value_or(false);
            logger_->debug("FK enabled: {}", enabled ? "true" : "false");
        } catch (...) {
            // The deletion has not begun here, so enforcement is restored at once before leaving;
            // later failures take the path through the stored exception.
            db.execute("PRAGMA foreign_keys = ON");
            throw;
        }
        // Holds the error back until foreign keys are on again. Leaving directly would keep
        // enforcement off on this connection for whoever writes next.
        std::exception_ptr failure;
        try {
            db.inTransaction(CorePersistence::TransactionKind::deferred, [&] {
                // Taken as a baseline, so that violations the catalog already had do not block the
                // removal. With two before and three afterwards, only the new one counts.
                const auto before = foreignKeyViolations(db);
                for (const auto& statement : cleanupStatements())
                    db.execute(statement, arguments(sourceId));
                // Older catalogs also keep the instant's poster by row id; it must not outlive the row.
                if (CorePersistence::hasColumn(db, "poster", "instant"))
                    db.execute("UPDATE OR REPLACE instant SET poster = NULL WHERE poster IN (" + kSourceRepresentations +
                                   ")",
                               arguments(sourceId));
                // A set names each table once and in sorted order: new violations in node, face
                // and face are reported as "face, node". Throwing inside the transaction block
                // happens before it can commit.
                std::set<std::string> tables;
                for (const auto& violation : foreignKeyViolations(db))
                    if (!before.count(violation))
                        tables.insert(std::get<0>(violation));
                if (!tables.empty())
                    throw Errors::orphanedRows(joined({tables.begin(), tables.end()}, ", "));
            });
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            db.execute("PRAGMA foreign_keys = ON");
        } catch (const std::exception& e) {
            // Logged and not thrown, so that a failure of the deletion still reaches the caller
            // below.
            logger_->severe("Could not re-enable FK integrity check: {}", e.what());
        }
        if (failure)
            std::rethrow_exception(failure);
    });
    // Reached only after a successful removal; a failure has already left through the rethrow.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    logger_->debug("Delete source with uuid {} | elapsed time {}s", source.internalUuid(),
                   Core::TimeTracker::formatSeconds(elapsed.count()));
}

// Removes the links before the keywords they point to, both in one write. The representations
// themselves stay.
void SourceMaintenanceRepository::cleanupKeywords(std::int64_t sourceId) {
    connection_->dbPool().write([&](Database& db) {
        db.execute("DELETE FROM representationKeyword WHERE representationId IN (" + kSourceRepresentations + ")",
                   arguments(sourceId));
        db.execute("DELETE FROM keyword WHERE sourceId = ?1", arguments(sourceId));
    });
}

// Concerns rows whose source row is gone altogether. A source removed by cleanup() keeps its row,
// so it does not count as missing here.
void SourceMaintenanceRepository::pruneOrphanedSourceVolumes() {
    const int pruned = connection_->dbPool().write([&](Database& db) {
        db.execute("DELETE FROM sourceVolume\nWHERE sourceId NOT IN (SELECT id FROM source)");
        // Must be read in the same block, directly after the statement, since it reports the last
        // change made on this connection.
        return db.changesCount();
    });
    if (pruned > 0)
        logger_->warning("Pruned {} orphaned sourceVolume row(s).", pruned);
}

// Returns early with empty lists when the first check finds nothing. Otherwise it rebuilds the
// indexes it can name and checks again; database errors pass through to the caller.
IndexIntegrityRepairResult SourceMaintenanceRepository::verifyAndRepairIndexes() {
    IndexIntegrityRepairResult result;
    result.issuesFound = connection_->dbPool().read([&](Database& db) { return integrityIssues(db); });
    if (result.issuesFound.empty())
        return result;
    logger_->severe("Maintenance | Index Integrity | {} issue(s) found: {}", result.issuesFound.size(),
                    joined(result.issuesFound, " | "));
    // Issues that name no index are left out, and an index named twice is rebuilt once, in the
    // order of first mention.
    std::vector<std::string> names;
    for (const auto& issue : result.issuesFound) {
        auto name = damagedIndexName(issue);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    if (!names.empty())
        result.repairedIndexes = connection_->dbPool().write([&](Database& db) {
            std::vector<std::string> rebuilt;
            for (const auto& name : names) {
                // An identifier cannot be bound as a parameter, so the name is written into the
                // statement; the character check in damagedIndexName() is what keeps the quotes
                // intact.
                db.execute("REINDEX \"" + name + "\"");
                rebuilt.push_back(name);
            }
            return rebuilt;
        });
    // repairedIndexes tells only that REINDEX ran; this second check tells whether it helped. It
    // also runs when no index could be named. With three issues found, two of them cured by
    // reindexing, one is left here.
    result.remainingIssues = connection_->dbPool().read([&](Database& db) { return integrityIssues(db); });
    logger_->warning("Maintenance | Index Integrity | Reindexed {} index(es): {}. Remaining issue(s): {}",
                     result.repairedIndexes.size(), joined(result.repairedIndexes, ", "),
                     result.remainingIssues.size());
    return result;
}

} // namespace SourceIngestion
