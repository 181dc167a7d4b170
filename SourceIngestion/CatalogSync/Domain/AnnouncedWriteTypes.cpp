/*
 * Gives announced-write keys their equality, order and hash, and builds the hashes of the file
 * state, observation and match values on the same helpers. All three key operations go through
 * canonical composition, with shortcuts for ASCII text that cannot change the answer. They must
 * stay in agreement: if one compared raw bytes, ordered and hashed containers would treat two
 * spellings of one path as different items.
 */
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteTypes.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace SourceIngestion {

namespace {

using Persistence::AnnouncedWrite;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// test. Empty text counts as ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Takes unsigned char because toupper is undefined for negative values other than EOF.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The result depends on the order of the calls, so fields have to be mixed in a fixed order.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t dateHash(Platform::Date date) {
    return std::hash<Platform::Date::rep>()(date.time_since_epoch().count());
}

} // namespace

// For example, e followed by U+0301 (bytes 65 CC 81) becomes the single letter U+00E9 (bytes C3
// A9). If ICU reports an error the text comes back unchanged, and comparison falls back to its
// bytes.
std::string canonicallyComposed(const std::string& text) {
    if (isAscii(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

AnnouncedWriteKey AnnouncedWriteKey::normalized() const {
    switch (kind) {
    case Kind::path: return {kind, AnnouncedWrite::normalizedPathKey(value)};
    case Kind::lightroomIdGlobal: return {kind, upper(value)};
    case Kind::photosLocalIdentifier: return {kind, upper(AnnouncedWrite::normalizedPhotosKey(value))};
    }
    // Reached only for a kind outside the three above; the key is then left as it is.
    return *this;
}

bool operator==(const AnnouncedWriteKey& a, const AnnouncedWriteKey& b) {
    if (a.kind != b.kind)
        return false;
    if (a.value == b.value)
        return true;
    // Composition leaves ASCII alone, so two different ASCII texts cannot be equal. Both must be
    // ASCII for this shortcut: the Kelvin sign U+212A composes to a plain K.
    if (isAscii(a.value) && isAscii(b.value))
        return false;
    return canonicallyComposed(a.value) == canonicallyComposed(b.value);
}

bool operator<(const AnnouncedWriteKey& a, const AnnouncedWriteKey& b) {
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (isAscii(a.value) && isAscii(b.value))
        return a.value < b.value;
    return canonicallyComposed(a.value) < canonicallyComposed(b.value);
}

std::vector<AnnouncedWriteMatch> unappliedMatches(const std::vector<AnnouncedWriteMatch>& matches) {
    std::vector<AnnouncedWriteMatch> out;
    std::copy_if(matches.begin(), matches.end(), std::back_inserter(out),
                 [](const AnnouncedWriteMatch& m) { return !m.isApplied; });
    return out;
}

} // namespace SourceIngestion

std::size_t std::hash<SourceIngestion::AnnouncedWriteKey>::operator()(
    const SourceIngestion::AnnouncedWriteKey& key) const noexcept {
    std::size_t seed = std::hash<int>()(static_cast<int>(key.kind));
    // Hashes the composed text, as equal keys must have equal hashes.
    SourceIngestion::combine(seed, std::hash<std::string>()(SourceIngestion::canonicallyComposed(key.value)));
    return seed;
}

std::size_t std::hash<SourceIngestion::AnnouncedFileState>::operator()(
    const SourceIngestion::AnnouncedFileState& state) const noexcept {
    std::size_t seed = SourceIngestion::dateHash(state.modificationDate);
    SourceIngestion::combine(seed, std::hash<std::int64_t>()(state.size));
    return seed;
}

std::size_t std::hash<SourceIngestion::AnnouncedWriteObservation>::operator()(
    const SourceIngestion::AnnouncedWriteObservation& observation) const noexcept {
    std::size_t seed = std::hash<SourceIngestion::AnnouncedWriteKey>()(observation.key);
    SourceIngestion::combine(seed, SourceIngestion::dateHash(observation.date));
    // Mixing in whether a size exists keeps a missing size apart from a size of 0.
    SourceIngestion::combine(seed, observation.size ? 1 : 0);
    if (observation.size)
        SourceIngestion::combine(seed, std::hash<std::int64_t>()(*observation.size));
    return seed;
}

std::size_t std::hash<SourceIngestion::AnnouncedWriteMatch>::operator()(
    const SourceIngestion::AnnouncedWriteMatch& match) const noexcept {
    std::size_t seed = std::hash<SourceIngestion::AnnouncedWriteKey>()(match.key);
    SourceIngestion::combine(seed, match.writeIds.size());
    for (auto id : match.writeIds)
        SourceIngestion::combine(seed, std::hash<std::int64_t>()(id));
    SourceIngestion::combine(seed, match.isApplied ? 1 : 0);
    return seed;
}
