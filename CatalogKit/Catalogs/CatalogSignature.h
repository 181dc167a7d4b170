#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// The storable summary of a catalog state with its digests. Not locked:
// `hash()` fills its cache on first use, so a shared signature is guarded by
// its owner.
class CatalogSignature {
public:
    enum class SignatureType { Catalog, Database };
    static std::string rawValue(SignatureType type);
    static std::optional<SignatureType> signatureType(const std::string& rawValue);

    CatalogSignature(SignatureType type, std::string subtype, std::optional<std::string> version,
                     std::int64_t masterCount, std::int64_t versionCount, std::int64_t videoCount,
                     std::int64_t videoVersionCount, std::int64_t albumCount,
                     std::optional<Platform::Date> lastImportDate, std::optional<Platform::Date> startDate,
                     std::optional<Platform::Date> endDate, Platform::Date now = Platform::now());

    // The combined digest, computed once.
    const std::string& hash() const;

    // SHA-1 of the UTF-8 bytes, lower-case hexadecimal.
    static std::string digest(const std::string& text);
    // "yyyy-MM-dd'T'HH:mm:ss.SSS" in UTC followed by "Z".
    static std::string iso8601(Platform::Date date);

    Platform::Date timestamp;
    std::string type;
    std::string subtype;
    std::string version;
    std::int64_t masterCount = 0, versionCount = 0, videoCount = 0, videoVersionCount = 0, albumCount = 0;
    std::string lastImportDateAsIso8601, startDateAsIso8601, endDateAsIso8601;

    const std::optional<std::string>& masterHash() const { return masterHash_; }
    const std::optional<std::string>& versionHash() const { return versionHash_; }
    const std::optional<std::string>& albumContentHash() const { return albumContentHash_; }
    const std::optional<std::string>& albumMetaHash() const { return albumMetaHash_; }
    const std::optional<std::string>& adjustmentHash() const { return adjustmentHash_; }
    const std::optional<std::string>& importHash() const { return importHash_; }
    const std::optional<std::string>& trashHash() const { return trashHash_; }
    // Each setter drops the cached combined digest.
    void setMasterHash(std::optional<std::string> value);
    void setVersionHash(std::optional<std::string> value);
    void setAlbumContentHash(std::optional<std::string> value);
    void setAlbumMetaHash(std::optional<std::string> value);
    void setAdjustmentHash(std::optional<std::string> value);
    void setImportHash(std::optional<std::string> value);
    void setTrashHash(std::optional<std::string> value);
    const std::optional<std::string>& cachedHash() const { return _hash; }

private:
    friend void to_json(nlohmann::json& j, const CatalogSignature& signature);
    CatalogSignature() = default;
    friend struct CatalogSignatureDecoding;

    mutable std::optional<std::string> _hash;
    std::optional<std::string> masterHash_, versionHash_, albumContentHash_, albumMetaHash_, adjustmentHash_,
        importHash_, trashHash_;
};

// The keyed form; the timestamp as seconds since 2001-01-01.
void to_json(nlohmann::json& j, const CatalogSignature& signature);
CatalogSignature catalogSignatureFromJSON(const nlohmann::json& j);

// Differences between two catalog states (no operation here produces it).
struct CatalogComparisonResult {
    std::uint16_t rawValue = 0;
    bool isEmpty() const { return rawValue == 0; }
    bool contains(CatalogComparisonResult other) const { return (rawValue & other.rawValue) == other.rawValue; }
    CatalogComparisonResult unionWith(CatalogComparisonResult other) const { return {std::uint16_t(rawValue | other.rawValue)}; }
    CatalogComparisonResult intersection(CatalogComparisonResult other) const { return {std::uint16_t(rawValue & other.rawValue)}; }
    CatalogComparisonResult symmetricDifference(CatalogComparisonResult other) const { return {std::uint16_t(rawValue ^ other.rawValue)}; }
    void insert(CatalogComparisonResult other) { rawValue |= other.rawValue; }
    void remove(CatalogComparisonResult other) { rawValue &= std::uint16_t(~other.rawValue); }
    bool isSubset(CatalogComparisonResult other) const { return other.contains(*this); }
    bool isDisjoint(CatalogComparisonResult other) const { return (rawValue & other.rawValue) == 0; }
    friend bool operator==(const CatalogComparisonResult&, const CatalogComparisonResult&) = default;
};

} // namespace CatalogKit
