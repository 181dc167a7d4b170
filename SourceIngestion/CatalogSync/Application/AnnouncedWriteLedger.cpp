/*
 * Decides whether an observed change was announced beforehand, by comparing it with stored rows of
 * announced writes. A lookup widens the observed keys to the spellings a row may be stored under,
 * asks the repository for active rows one kind at a time, regroups them under the normalized key
 * and then compares dates and sizes. The three yes-or-no questions are explanations() with a
 * single observation. The row ids collected in a match are what markApplied() later takes. Nothing
 * is cached here, so each call sees the repository's current rows as of now_().
 */
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "Persistence/Repositories/SyncRepositories.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

namespace SourceIngestion {

namespace {

using Kind = AnnouncedWriteKey::Kind;
using Persistence::AnnouncedWrite;

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The sign is dropped, so an observation slightly before the announced date counts the same as one
// slightly after it. Fractions of a second are kept.
double secondsApart(Platform::Date a, Platform::Date b) {
    return std::fabs(std::chrono::duration<double>(a - b).count());
}

// Called once the keys already agree; only the date, and for paths the size, is left to decide.
bool rowMatches(const AnnouncedWrite& row, const AnnouncedWriteObservation& observation) {
    switch (observation.key.kind) {
    case Kind::path:
        // A row that lacks a file date or size never matches, nor does an observation without a
        // size. Sizes must be equal and dates at most one second apart: with a stored date of 10.0
        // s, 11.0 s matches and 11.5 s does not.
        return row.fileModificationDate && row.fileSize && observation.size && *observation.size == *row.fileSize &&
               secondsApart(observation.date, *row.fileModificationDate) <= 1.0;
    case Kind::lightroomIdGlobal: return secondsApart(observation.date, row.writtenAt) <= 2.0;
    // The file date is preferred, and the time of the write stands in when the row has none.
    case Kind::photosLocalIdentifier:
        return secondsApart(observation.date, row.fileModificationDate.value_or(row.writtenAt)) <= 2.0;
    }
    return false;
}

} // namespace

RepositoryAnnouncedWriteLedger::RepositoryAnnouncedWriteLedger(
    std::shared_ptr<Persistence::AnnouncedWriteRepository> repository, std::function<Platform::Date()> now,
    std::shared_ptr<Platform::Logger> logger)
    : repository_(std::move(repository)), now_(std::move(now)), logger_(std::move(logger)) {
    // Calling an empty std::function throws, and the catch blocks below would turn that into
    // "nothing announced" on each call, so a missing clock is replaced here.
    if (!now_)
        now_ = [] { return Platform::now(); };
}

void RepositoryAnnouncedWriteLedger::warn(const std::string& text) const {
    if (logger_)
        logger_->logMessage(Platform::LogLevel::warning, text);
}

// Grouping by kind lets callers issue one query per kind, and the sets drop spellings that
// coincide.
std::map<Kind, std::set<std::string>>
RepositoryAnnouncedWriteLedger::storedKeyVariants(const std::vector<AnnouncedWriteKey>& keys) {
    std::map<Kind, std::set<std::string>> variants;
    for (const auto& key : keys) {
        auto& set = variants[key.kind];
        switch (key.kind) {
        case Kind::path: set.insert(AnnouncedWrite::normalizedPathKey(key.value)); break;
        // Covers the given spelling and the two uniform ones: "aB" gives "aB", "AB" and "ab". A
        // row stored in another mixed case, such as "Ab", is not found.
        case Kind::lightroomIdGlobal:
            set.insert(key.value);
            set.insert(upper(key.value));
            set.insert(lower(key.value));
            break;
        case Kind::photosLocalIdentifier: {
            const auto base = AnnouncedWrite::normalizedPhotosKey(key.value);
            // Three casings times three forms, plus the raw value below, give at most ten entries.
            // The suffix and prefix are added after the case change, so they keep their own case:
            // base "aB" also yields "ab/L0/001" and "ap:AB".
            for (const auto& v : {base, upper(base), lower(base)}) {
                set.insert(v);
                set.insert(v + "/L0/001");
                set.insert("ap:" + v);
            }
            // Normalizing may have altered the value, so the spelling as received is looked up
            // too.
            set.insert(key.value);
            break;
        }
        }
    }
    return variants;
}

std::vector<AnnouncedWriteMatch>
RepositoryAnnouncedWriteLedger::explanations(const std::vector<AnnouncedWriteObservation>& observations) {
    if (observations.empty())
        return {};
    std::vector<AnnouncedWriteKey> keys;
    for (const auto& o : observations)
        keys.push_back(o.key);
    std::map<AnnouncedWriteKey, std::vector<AnnouncedWrite>> rowsByKey;
    try {
        for (const auto& [kind, values] : storedKeyVariants(keys)) {
            // Rows come back under whichever spelling they were stored with. Filing them under the
            // normalized key is what lets the observation's own normalized key find them below.
            auto rows =
                repository_->activeWrites(kind, std::vector<std::string>(values.begin(), values.end()), now_());
            for (auto& row : rows)
                rowsByKey[AnnouncedWriteKey{row.keyKind, row.key}.normalized()].push_back(std::move(row));
        }
    } catch (...) {
        // One failing kind discards the rows already fetched for the others, so the answer is
        // never partial.
        warn("[ZelmoLink] cannot match " + std::to_string(observations.size()) +
             " change(s) with the announced writes: " + errorText(std::current_exception()));
        return {};
    }
    std::vector<AnnouncedWriteMatch> matches;
    // Matches follow the order of the observations, and two observations with the same key can
    // each produce one.
    for (const auto& observation : observations) {
        const auto key = observation.key.normalized();
        auto found = rowsByKey.find(key);
        if (found == rowsByKey.end())
            continue;
        AnnouncedWriteMatch match{key, {}, false};
        // Tracked apart from writeIds because a matching row without an id still explains the
        // change, which leaves a match whose id list may be empty.
        bool any = false;
        for (const auto& row : found->second) {
            if (!rowMatches(row, observation))
                continue;
            any = true;
            if (row.id)
                match.writeIds.push_back(*row.id);
            // One matching row already applied is enough; the others need not be.
            match.isApplied = match.isApplied || row.appliedAt.has_value();
        }
        if (any)
            matches.push_back(std::move(match));
    }
    return matches;
}

bool RepositoryAnnouncedWriteLedger::isAnnounced(const std::string& path, Platform::Date modificationDate,
                                                 std::int64_t size) {
    return !explanations({{AnnouncedWriteKey::path(path), modificationDate, size}}).empty();
}

// No size is passed, since rowMatches() reads it only for paths.
bool RepositoryAnnouncedWriteLedger::isAnnouncedLightroom(const std::string& lightroomIdGlobal, Platform::Date date) {
    return !explanations({{AnnouncedWriteKey::lightroomIdGlobal(lightroomIdGlobal), date, std::nullopt}}).empty();
}

bool RepositoryAnnouncedWriteLedger::isAnnouncedPhotos(const std::string& photosLocalIdentifier, Platform::Date date) {
    return !explanations({{AnnouncedWriteKey::photosLocalIdentifier(photosLocalIdentifier), date, std::nullopt}})
                .empty();
}

// Ids are gathered for all kinds before the single delete, so a failed read deletes nothing.
void RepositoryAnnouncedWriteLedger::consume(const std::vector<AnnouncedWriteKey>& keys) {
    try {
        std::vector<std::int64_t> ids;
        for (const auto& [kind, values] : storedKeyVariants(keys))
            for (const auto& row :
                 repository_->activeWrites(kind, std::vector<std::string>(values.begin(), values.end()), now_()))
                if (row.id)
                    ids.push_back(*row.id);
        repository_->deleteWrites(ids);
    } catch (...) {
        warn("[ZelmoLink] cannot consume announced writes: " + errorText(std::current_exception()));
    }
}

std::map<std::string, AnnouncedFileState> RepositoryAnnouncedWriteLedger::announcedFileStates(const std::string& under) {
    std::string prefix = AnnouncedWrite::normalizedPathKey(under);
    // The closing slash keeps siblings out: "/a/b" becomes "/a/b/", which does not cover "/a/bc".
    // An empty prefix becomes "/".
    if (prefix.empty() || prefix.back() != '/')
        prefix += "/";
    try {
        std::map<std::string, AnnouncedFileState> states;
        // Rows without both a file date and a size are passed over. When several rows share a
        // path, the last one returned overwrites the earlier ones, so the rule that the latest
        // state wins rests on the repository's order.
        for (const auto& row : repository_->activeWritesWithPrefix(Kind::path, prefix, now_()))
            if (row.fileModificationDate && row.fileSize)
                states[AnnouncedWrite::normalizedPathKey(row.key)] = {*row.fileModificationDate, *row.fileSize};
        return states;
    } catch (...) {
        warn("[ZelmoLink] cannot read the announced writes under " + under + ": " +
             errorText(std::current_exception()));
        return {};
    }
}

// Ids are not deduplicated: a row that explains two matches appears twice in the list.
void RepositoryAnnouncedWriteLedger::markApplied(const std::vector<AnnouncedWriteMatch>& matches) {
    std::vector<std::int64_t> ids;
    for (const auto& m : matches)
        ids.insert(ids.end(), m.writeIds.begin(), m.writeIds.end());
    if (ids.empty())
        return;
    try {
        repository_->markApplied(ids, now_());
    } catch (...) {
        warn("[ZelmoLink] cannot mark " + std::to_string(ids.size()) +
             " announced write(s) as applied: " + errorText(std::current_exception()));
    }
}

bool RepositoryAnnouncedWriteLedger::hasAnnouncedWrites() {
    try {
        return repository_->hasActiveWrites(now_());
    } catch (...) {
        warn("[ZelmoLink] cannot read the announced writes: " + errorText(std::current_exception()));
        // The caller cannot tell this from a ledger without active rows; only the warning shows
        // the difference.
        return false;
    }
}

} // namespace SourceIngestion
