#include "Persistence/Models/Signature/MasterSignature.h"

#include "CorePersistence/CorePersistenceModule.h"
#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

MasterSignature::MasterSignature(std::optional<std::int64_t> id,
                                 const std::optional<Core::QuilloHashes>& hashes,
                                 std::optional<std::int64_t> sourceId,
                                 std::optional<FVImageSignatureFloat> signature)
    : id(id), sourceId(sourceId), compressedFVSignature(std::move(signature)) {
    if (hashes) {
        aHash = hashes->aHash;
        dHash = hashes->dHash;
        pHash = hashes->pHash;
    }
}

MasterSignature MasterSignature::decode(const CorePersistence::Row& row) {
    MasterSignature s;
    s.id = row.get<std::optional<std::int64_t>>("id");
    s.aHash = row.get<std::optional<std::int64_t>>("aHash");
    s.dHash = row.get<std::optional<std::int64_t>>("dHash");
    s.pHash = row.get<std::optional<std::int64_t>>("pHash");
    s.mHash = row.get<std::optional<std::int64_t>>("mHash");
    s.sourceId = row.get<std::optional<std::int64_t>>("sourceId");
    if (!row.hasColumn("compressedFVSignature"))
        return s;
    const auto* blob = row.value("compressedFVSignature").blob();
    if (!blob)
        return s;
    try {
        s.compressedFVSignature = FVImageSignatureFloat::binaryDecoded(*blob);
    } catch (const std::exception& e) {
        CorePersistence::logger()->logMessage(
            Platform::LogLevel::debug,
            std::string("Failed to decode Compressed Fv Signature data : ") + e.what());
    }
    return s;
}

void to_json(Platform::JSON& j, const MasterSignature& signature) {
    j = keyedJSON(signature);
}

void from_json(const Platform::JSON& j, MasterSignature& signature) {
    signature = fromKeyedJSON<MasterSignature>(j);
}

} // namespace Persistence

namespace CorePersistence {

DatabaseValue DatabaseValueConvertible<Persistence::FVImageSignatureFloat>::toDatabaseValue(
    const Persistence::FVImageSignatureFloat& signature) {
    // Encoding cannot fail for an array that fits in memory.
    return DatabaseValue(DatabaseValue::Storage(signature.binaryEncoded()));
}

Persistence::FVImageSignatureFloat
DatabaseValueConvertible<Persistence::FVImageSignatureFloat>::fromDatabaseValue(const DatabaseValue& v) {
    if (const auto* blob = v.blob()) {
        try {
            return Persistence::FVImageSignatureFloat::binaryDecoded(*blob);
        } catch (const std::exception&) {
        }
    }
    throwConversionError(v, "Fisher-vector signature");
}

} // namespace CorePersistence
