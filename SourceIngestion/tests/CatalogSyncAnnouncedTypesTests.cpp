/*
 * Pins the value semantics of the announced-write types, which serve as keys in sets and hash
 * tables. Equality, order and hash must agree on one canonical text per key, and fields such as an
 * absent size or the order of ids must count. The tests build values directly and need neither a
 * database nor files.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteTypes.h"

using namespace SourceIngestion;

namespace {

// A fixed instant keeps the comparisons independent of the clock.
const Platform::Date t0 = Platform::Date(std::chrono::seconds(1'900'000'000));

// Calls std::hash directly, so a missing or inconsistent specialisation shows up here and not
// inside a container.
template <typename T> std::size_t hashOf(const T& value) { return std::hash<T>()(value); }

} // namespace

TEST(AnnouncedWriteTypes, KeysCompareByKindAndCanonicalText) {
    // The same visible name in two UTF-8 spellings: C3 A9 is é as one code point, while e followed
    // by CC 81 is the letter plus a combining accent.
    const auto precomposed = AnnouncedWriteKey::path("/p/Caf\xC3\xA9.jpg");
    const auto decomposed = AnnouncedWriteKey::path("/p/Cafe\xCC\x81.jpg");
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(hashOf(precomposed), hashOf(decomposed));
    // Neither key may sort before the other. Otherwise an ordered container would keep both,
    // although they compare equal.
    EXPECT_FALSE(precomposed < decomposed || decomposed < precomposed);

    const auto asPath = AnnouncedWriteKey::path("ABC");
    const auto asLightroom = AnnouncedWriteKey::lightroomIdGlobal("ABC");
    EXPECT_NE(asPath, asLightroom);
    EXPECT_NE(hashOf(asPath), hashOf(asLightroom));
    // Canonical text does not fold case for paths, so names that differ in case only remain two
    // files.
    EXPECT_NE(AnnouncedWriteKey::path("a"), AnnouncedWriteKey::path("A"));

    std::unordered_set<AnnouncedWriteKey> keys{precomposed, decomposed, asPath, asLightroom};
    // Four keys go in and three stay: the two spellings of the accented path collapse, while ABC
    // as a path and ABC as a Lightroom id remain apart.
    EXPECT_EQ(keys.size(), 3u);
}

TEST(AnnouncedWriteTypes, ObservationsTellAnAbsentSizeFromZero) {
    const AnnouncedWriteObservation absent{AnnouncedWriteKey::path("/a"), t0, std::nullopt};
    const AnnouncedWriteObservation zero{AnnouncedWriteKey::path("/a"), t0, 0};
    // An unknown size must not pass for an empty file, neither in equality nor in the hash.
    EXPECT_NE(absent, zero);
    EXPECT_NE(hashOf(absent), hashOf(zero));
    EXPECT_EQ(absent, (AnnouncedWriteObservation{AnnouncedWriteKey::path("/a"), t0, std::nullopt}));
    // One millisecond is enough to make two observations differ. Equality is exact here; any
    // tolerance belongs to the matching in the ledger.
    EXPECT_NE(absent, (AnnouncedWriteObservation{AnnouncedWriteKey::path("/a"), t0 + std::chrono::milliseconds(1),
                                                 std::nullopt}));
    EXPECT_EQ((AnnouncedFileState{t0, 4}), (AnnouncedFileState{t0, 4}));
    EXPECT_EQ(hashOf(AnnouncedFileState{t0, 4}), hashOf(AnnouncedFileState{t0, 4}));
    EXPECT_NE((AnnouncedFileState{t0, 4}), (AnnouncedFileState{t0, 5}));
}

TEST(AnnouncedWriteTypes, MatchesCompareIdsInOrderAndTheUnappliedFilterKeepsOrder) {
    const AnnouncedWriteMatch a{AnnouncedWriteKey::path("/a"), {1, 2}, false};
    const AnnouncedWriteMatch reordered{AnnouncedWriteKey::path("/a"), {2, 1}, false};
    const AnnouncedWriteMatch applied{AnnouncedWriteKey::path("/b"), {3}, true};
    // The ids compare as a sequence, so {1, 2} and {2, 1} are different matches even though they
    // name the same rows.
    EXPECT_NE(a, reordered);
    EXPECT_NE(hashOf(a), hashOf(reordered));
    EXPECT_NE(a, (AnnouncedWriteMatch{AnnouncedWriteKey::path("/a"), {1, 2}, true}));

    EXPECT_TRUE(unappliedMatches({}).empty());
    EXPECT_TRUE(unappliedMatches({applied, applied}).empty());
    // Only the applied entry drops out. The duplicate of reordered survives, so the filter neither
    // sorts nor removes repeats.
    EXPECT_EQ(unappliedMatches({reordered, applied, a, reordered}),
              (std::vector<AnnouncedWriteMatch>{reordered, a, reordered}));
}

TEST(AnnouncedWriteTypes, NormalisedKeysOfEachKind) {
    // The dot segment disappears and x/.. cancels out, which leaves /p/a.jpg. No such file has to
    // exist.
    EXPECT_EQ(AnnouncedWriteKey::path("/p/./x/../a.jpg").normalized().value, "/p/a.jpg");
    EXPECT_EQ(AnnouncedWriteKey::lightroomIdGlobal("ab-cd").normalized().value, "AB-CD");
    // The ap: prefix goes, everything from the first slash goes, and the rest is put in upper
    // case: ap:abc/L0/001 becomes ABC.
    EXPECT_EQ(AnnouncedWriteKey::photosLocalIdentifier("ap:abc/L0/001").normalized().value, "ABC");
}
