#pragma once

// The hash kinds and the hashes of one image, without the image code, so that
// the records that store hashes need not include it.

#include <cstdint>
#include <optional>
#include <string>

namespace Core {

using HashKind = std::uint16_t;
namespace HashKinds {
inline constexpr HashKind averageHash = 1;
inline constexpr HashKind differenceHash = 2;
inline constexpr HashKind dctHash = 4;
} // namespace HashKinds

// Up to one perceptual hash of each kind for one image.
struct QuilloHashes {
    std::optional<std::int64_t> aHash, dHash, pHash;
    bool isEmpty() const { return !aHash && !dHash && !pHash; }
    std::optional<std::int64_t> hash(HashKind kinds) const;
    std::string description() const;
    friend bool operator==(const QuilloHashes&, const QuilloHashes&) = default;
};

} // namespace Core
