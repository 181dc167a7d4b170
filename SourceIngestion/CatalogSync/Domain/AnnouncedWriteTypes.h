#pragma once

// The values the announced-write ledger and reconciler exchange: the key of
// a written item, the announced state of a file, one observation and one
// match. Texts compare by Unicode canonical equivalence, so a decomposed
// path equals its precomposed spelling and hashes alike. Plain values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/SyncRecords.h"
#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

struct AnnouncedWriteKey {
    using Kind = Persistence::AnnouncedWrite::KeyKind;
    Kind kind = Kind::path;
    std::string value;

    static AnnouncedWriteKey path(std::string p) { return {Kind::path, std::move(p)}; }
    static AnnouncedWriteKey lightroomIdGlobal(std::string s) { return {Kind::lightroomIdGlobal, std::move(s)}; }
    static AnnouncedWriteKey photosLocalIdentifier(std::string s) {
        return {Kind::photosLocalIdentifier, std::move(s)};
    }

    // The form every comparison with the stored writes uses: a standardised
    // precomposed path, an upper-cased Lightroom id, a Photos base identifier
    // upper-cased.
    AnnouncedWriteKey normalized() const;

    friend bool operator==(const AnnouncedWriteKey& a, const AnnouncedWriteKey& b);
    // An order consistent with ==, for ordered containers.
    friend bool operator<(const AnnouncedWriteKey& a, const AnnouncedWriteKey& b);
};

struct AnnouncedFileState {
    Platform::Date modificationDate;
    std::int64_t size = 0;
    friend bool operator==(const AnnouncedFileState&, const AnnouncedFileState&) = default;
};

struct AnnouncedWriteObservation {
    AnnouncedWriteKey key;
    Platform::Date date;
    // None for catalog records.
    std::optional<std::int64_t> size;
    friend bool operator==(const AnnouncedWriteObservation&, const AnnouncedWriteObservation&) = default;
};

struct AnnouncedWriteMatch {
    AnnouncedWriteKey key; // normalised
    std::vector<std::int64_t> writeIds;
    bool isApplied = false;
    friend bool operator==(const AnnouncedWriteMatch&, const AnnouncedWriteMatch&) = default;
};

// The matches not yet applied, in the given order (duplicates kept).
std::vector<AnnouncedWriteMatch> unappliedMatches(const std::vector<AnnouncedWriteMatch>& matches);

// A text in Unicode canonical composition; ASCII is returned as is.
std::string canonicallyComposed(const std::string& text);

} // namespace SourceIngestion

template <> struct std::hash<SourceIngestion::AnnouncedWriteKey> {
    std::size_t operator()(const SourceIngestion::AnnouncedWriteKey& key) const noexcept;
};
template <> struct std::hash<SourceIngestion::AnnouncedFileState> {
    std::size_t operator()(const SourceIngestion::AnnouncedFileState& state) const noexcept;
};
template <> struct std::hash<SourceIngestion::AnnouncedWriteObservation> {
    std::size_t operator()(const SourceIngestion::AnnouncedWriteObservation& observation) const noexcept;
};
template <> struct std::hash<SourceIngestion::AnnouncedWriteMatch> {
    std::size_t operator()(const SourceIngestion::AnnouncedWriteMatch& match) const noexcept;
};
