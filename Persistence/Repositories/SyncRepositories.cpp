#include "Persistence/Repositories/SyncRepositories.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::StatementArguments;

std::optional<Platform::Date> fileModificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Platform::Date(std::chrono::duration_cast<Platform::Date::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

namespace {
template <typename T>
std::pair<std::string, StatementArguments> inList(typename std::vector<T>::const_iterator begin,
                                                  typename std::vector<T>::const_iterator end) {
    std::string marks;
    StatementArguments args;
    for (auto it = begin; it != end; ++it) {
        marks += marks.empty() ? "?" : ", ?";
        args.push_back(CorePersistence::toDatabaseValue(*it));
    }
    return {"(" + marks + ")", args};
}

template <typename T>
void forEachChunk(const std::vector<T>& values,
                  const std::function<void(const std::string&, const StatementArguments&)>& body) {
    for (std::size_t start = 0; start < values.size(); start += 100) {
        auto end = std::min(values.size(), start + 100);
        auto [list, args] = inList<T>(values.begin() + start, values.begin() + end);
        body(list, args);
    }
}

template <typename T> std::vector<T> sortedUnique(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}
} // namespace

void GRDBAnnotationSyncFailureRepository::recordFailure(const std::string& representationInternalUuid,
                                                        const std::string& sourceInternalUuid,
                                                        const std::optional<std::string>& path,
                                                        const std::string& reason,
                                                        const std::optional<std::string>& kind,
                                                        const std::optional<std::string>& writerIdentity) {
    connection_->dbPool().write([&](Database& db) {
        auto existing = CorePersistence::fetchOneWhere<AnnotationSyncFailure>(
            db, "WHERE representationInternalUuid = ?", arguments(representationInternalUuid));
        auto now = now_();
        AnnotationSyncFailure record;
        record.id = existing ? existing->id : std::nullopt;
        record.representationInternalUuid = representationInternalUuid;
        record.sourceInternalUuid = sourceInternalUuid;
        record.path = path;
        record.reason = reason;
        record.kind = kind;
        record.attemptCount = existing ? existing->attemptCount + 1 : 1;
        record.firstFailureDate = existing ? existing->firstFailureDate : now;
        record.lastAttemptDate = now;
        record.fileModificationDate = path ? fileModificationDate(*path) : std::nullopt;
        record.writerIdentity = writerIdentity;
        CorePersistence::save(db, record);
    });
}

void GRDBAnnotationSyncFailureRepository::clearFailures(
    const std::set<std::string>& representationInternalUuids) {
    if (representationInternalUuids.empty())
        return;
    std::vector<std::string> uuids(representationInternalUuids.begin(), representationInternalUuids.end());
    connection_->dbPool().write([&](Database& db) {
        forEachChunk<std::string>(uuids, [&](const std::string& list, const StatementArguments& args) {
            db.execute("DELETE FROM annotationSyncFailure WHERE representationInternalUuid IN " + list, args);
        });
    });
}

void GRDBAnnotationSyncFailureRepository::clearFailures(const std::string& sourceInternalUuid) {
    connection_->dbPool().write([&](Database& db) {
        CorePersistence::deleteAll<AnnotationSyncFailure>(db, "WHERE sourceInternalUuid = ?",
                                                          arguments(sourceInternalUuid));
    });
}

std::vector<AnnotationSyncFailure>
GRDBAnnotationSyncFailureRepository::failures(const std::string& sourceInternalUuid) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<AnnotationSyncFailure>(
            db, "WHERE sourceInternalUuid = ? ORDER BY firstFailureDate", arguments(sourceInternalUuid));
    });
}

std::set<std::string> GRDBAnnotationSyncFailureRepository::activeFailureUuids(
    const std::string& sourceInternalUuid, const std::map<std::string, Platform::Date>& lastEditDates,
    const std::optional<std::string>& writerIdentity) {
    std::set<std::string> active;
    for (const auto& f : failures(sourceInternalUuid)) {
        auto edit = lastEditDates.find(f.representationInternalUuid);
        if (edit != lastEditDates.end() && edit->second > f.lastAttemptDate)
            continue;
        if (f.writerIdentity != writerIdentity)
            continue;
        if (f.path) {
            auto current = fileModificationDate(*f.path);
            if (current) {
                if (!f.fileModificationDate)
                    continue;
                if (std::abs(std::chrono::duration<double>(*current - *f.fileModificationDate).count()) >=
                    1.0)
                    continue;
            }
        }
        active.insert(f.representationInternalUuid);
    }
    return active;
}

void GRDBAnnouncedWriteRepository::announce(const std::vector<AnnouncedWrite>& writes) {
    if (writes.empty())
        return;
    connection_->dbPool().write([&](Database& db) {
        for (auto w : writes) {
            w.id.reset();
            CorePersistence::insert(db, w);
        }
    });
}

bool GRDBAnnouncedWriteRepository::hasActiveWrites(Platform::Date now) {
    return connection_->dbPool().read([&](Database& db) {
        return db.fetchOne("SELECT 1 FROM zelmo_expected_write WHERE expires_at > ? LIMIT 1", arguments(now))
            .has_value();
    });
}

std::vector<AnnouncedWrite> GRDBAnnouncedWriteRepository::activeWrites(KeyKind kind, const std::string& key,
                                                                       Platform::Date now) {
    return activeWrites(kind, std::vector<std::string>{key}, now);
}

std::vector<AnnouncedWrite> GRDBAnnouncedWriteRepository::activeWrites(KeyKind kind,
                                                                       const std::vector<std::string>& keys,
                                                                       Platform::Date now) {
    if (keys.empty())
        return {};
    auto unique = sortedUnique(keys);
    return connection_->dbPool().read([&](Database& db) {
        std::vector<AnnouncedWrite> out;
        forEachChunk<std::string>(unique, [&](const std::string& list, const StatementArguments& keyArgs) {
            StatementArguments args{CorePersistence::toDatabaseValue(kind)};
            args.insert(args.end(), keyArgs.begin(), keyArgs.end());
            args.push_back(CorePersistence::toDatabaseValue(now));
            auto part = CorePersistence::fetchAll<AnnouncedWrite>(
                db, "WHERE key_kind = ? AND key IN " + list + " AND expires_at > ? ORDER BY id", args);
            out.insert(out.end(), part.begin(), part.end());
        });
        return out;
    });
}

std::vector<AnnouncedWrite> GRDBAnnouncedWriteRepository::activeWritesWithPrefix(KeyKind kind,
                                                                                 const std::string& keyPrefix,
                                                                                 Platform::Date now) {
    std::string pattern;
    for (char c : keyPrefix) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    auto rows = connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<AnnouncedWrite>(
            db, "WHERE key_kind = ? AND key LIKE ? ESCAPE '\\' AND expires_at > ? ORDER BY id",
            arguments(kind, pattern, now));
    });
    std::vector<AnnouncedWrite> out;
    for (auto& r : rows)
        if (r.key.compare(0, keyPrefix.size(), keyPrefix) == 0)
            out.push_back(std::move(r));
    return out;
}

void GRDBAnnouncedWriteRepository::markApplied(const std::vector<std::int64_t>& ids, Platform::Date at) {
    if (ids.empty())
        return;
    auto unique = sortedUnique(ids);
    connection_->dbPool().write([&](Database& db) {
        forEachChunk<std::int64_t>(unique, [&](const std::string& list, const StatementArguments& idArgs) {
            StatementArguments args{CorePersistence::toDatabaseValue(at)};
            args.insert(args.end(), idArgs.begin(), idArgs.end());
            db.execute("UPDATE zelmo_expected_write SET applied_at = ? WHERE id IN " + list, args);
        });
    });
}

void GRDBAnnouncedWriteRepository::deleteWrites(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return;
    auto unique = sortedUnique(ids);
    connection_->dbPool().write([&](Database& db) {
        forEachChunk<std::int64_t>(unique, [&](const std::string& list, const StatementArguments& args) {
            db.execute("DELETE FROM zelmo_expected_write WHERE id IN " + list, args);
        });
    });
}

int GRDBAnnouncedWriteRepository::purgeExpired(Platform::Date now) {
    return connection_->dbPool().write([&](Database& db) {
        db.execute("DELETE FROM zelmo_expected_write WHERE expires_at <= ?", arguments(now));
        return db.changesCount();
    });
}

} // namespace Persistence
