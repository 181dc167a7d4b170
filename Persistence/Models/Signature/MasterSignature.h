#pragma once

// What the similarity features know of one master: image hashes and a
// Fisher-vector signature (signature database, table "masterSignature").

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/ImageHashing/QuilloHashes.h"
#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/Signature/FVImageSignatureFloat.h"

namespace Persistence {

struct MasterSignature {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> aHash;
    std::optional<std::int64_t> dHash;
    std::optional<std::int64_t> mHash;
    std::optional<std::int64_t> pHash;
    std::optional<std::int64_t> sourceId;
    std::optional<FVImageSignatureFloat> compressedFVSignature;

    static constexpr const char* databaseTableName = "masterSignature";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* aHash = "aHash";
        static constexpr const char* dHash = "dHash";
        static constexpr const char* pHash = "pHash";
        static constexpr const char* mHash = "mHash";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* compressedFVSignature = "compressedFVSignature";
    };
    // The column encoder's order; the signature is written as its blob.
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = MasterSignature;
        return std::tuple{column(Columns::id, &S::id),
                          column(Columns::aHash, &S::aHash),
                          column(Columns::dHash, &S::dHash),
                          column(Columns::pHash, &S::pHash),
                          column(Columns::mHash, &S::mHash),
                          column(Columns::sourceId, &S::sourceId),
                          column(Columns::compressedFVSignature, &S::compressedFVSignature)};
    }
    // By name; a blob that does not decode gives no signature and one debug line.
    static MasterSignature decode(const CorePersistence::Row& row);

    MasterSignature() = default;
    MasterSignature(std::optional<std::int64_t> id, const std::optional<Core::QuilloHashes>& hashes,
                    std::optional<std::int64_t> sourceId, std::optional<FVImageSignatureFloat> signature);

    Core::QuilloHashes hashes() const { return {aHash, dHash, pHash}; }
    bool operator==(const MasterSignature&) const = default;
};

// The keyed form: every field when present, the signature in its keyed form.
void to_json(Platform::JSON& j, const MasterSignature& signature);
void from_json(const Platform::JSON& j, MasterSignature& signature);

} // namespace Persistence

template <> struct CorePersistence::DatabaseValueConvertible<Persistence::FVImageSignatureFloat> {
    static DatabaseValue toDatabaseValue(const Persistence::FVImageSignatureFloat& signature);
    static Persistence::FVImageSignatureFloat fromDatabaseValue(const DatabaseValue& v);
};
