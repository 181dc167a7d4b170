#pragma once

// What the representation record stores in its columns besides plain values:
// adjustment flags, the kind of rendition, the editing software, and the
// stored forms of the thumbnail origin and fidelity.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorePersistence/Database/DatabaseValue.h"
#include "Persistence/Models/App/RecordStatus.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

// Which kinds of catalog adjustments a version carries (32 unsigned bits; 1
// and 2 are unused).
struct AdjustmentStatus {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t none = 0, develop = 4, geometry = 8, effectLayer = 16, native = 32,
                                   nonSupported = 64;

    AdjustmentStatus() = default;
    explicit constexpr AdjustmentStatus(std::uint32_t raw) : rawValue(raw) {}
    AdjustmentStatus(std::initializer_list<std::uint32_t> members);

    // The five answers of a catalog version's adjustment stack.
    struct Stack {
        bool hasDevelopAdjustments = false;
        bool isCropped = false;
        bool hasEffectLayerAdjustments = false;
        bool hasNativeAdjustments = false;
        bool hasNonSupportedAdjustments = false;
    };
    static AdjustmentStatus fromAdjustments(const Stack& stack);

    bool contains(std::uint32_t members) const { return members != 0 && (rawValue & members) == members; }
    bool isEmpty() const { return rawValue == 0; }
    void insert(std::uint32_t members) { rawValue |= members; }
    void remove(std::uint32_t members) { rawValue &= ~members; }
    AdjustmentStatus united(AdjustmentStatus o) const { return AdjustmentStatus(rawValue | o.rawValue); }
    AdjustmentStatus intersected(AdjustmentStatus o) const { return AdjustmentStatus(rawValue & o.rawValue); }

    // The texts of the members present, one per line; the "none" text for 0.
    std::string localizedDescription() const;

    friend bool operator==(AdjustmentStatus, AdjustmentStatus) = default;
};

void to_json(Platform::JSON& j, const AdjustmentStatus& s);
void from_json(const Platform::JSON& j, AdjustmentStatus& s);

enum class RepresentationType { Unknown = -1, File = 0, Master = 1, Version = 2, VirtualCopy = 3, Web = 4, Variant = 5 };

namespace RepresentationTypes {
std::optional<RepresentationType> fromRawValue(std::int64_t raw);
const std::vector<RepresentationType>& allCases();
std::string localizationKey(RepresentationType type);
std::string localizedName(RepresentationType type);
} // namespace RepresentationTypes

enum class EditOriginSoftware { DXOPhotoLab = 1, ON1 = 2, DxOPureRAW = 3, TopazPhotoAI = 4, Nitro = 5, Affinity = 6 };

namespace EditOriginSoftwares {
std::optional<EditOriginSoftware> fromRawValue(std::int64_t raw);
const std::vector<EditOriginSoftware>& allCases();
std::string displayName(EditOriginSoftware software);
// The name of the application's icon image.
std::string iconImageName(EditOriginSoftware software);
const std::set<std::string>& applicationBundleNames(EditOriginSoftware software);
// The software that wrote a file, from the name it writes into it.
std::optional<EditOriginSoftware> fromSoftwareName(std::string_view name);
} // namespace EditOriginSoftwares

// The catalog model's preview qualities.
enum class PreviewQuality { unknown, miniSize, smallSize, largeSize, fullSize, embedded };

// Where the image of the application's thumbnails came from: a catalog
// preview of some quality, or one of five other origins.
struct VersionThumbnailOrigin {
    enum class Kind { preview, master, file, embeddedPreview, dngMasterPreview, oneOnemasterPreview };
    Kind kind = Kind::master;
    PreviewQuality quality = PreviewQuality::unknown; // of a preview only

    static VersionThumbnailOrigin preview(PreviewQuality q) { return {Kind::preview, q}; }
    static VersionThumbnailOrigin of(Kind k) { return {k, PreviewQuality::unknown}; }
    // Total: every integer places an origin (unknown previews for the rest).
    static VersionThumbnailOrigin fromInteger(std::int64_t value);
    std::int64_t integerValue() const;
    std::string localizedDescription() const;

    friend bool operator==(const VersionThumbnailOrigin& a, const VersionThumbnailOrigin& b) {
        return a.kind == b.kind && (a.kind != Kind::preview || a.quality == b.quality);
    }

    // The keyed form's one key, and the error of a form that does not decode.
    enum class Key { rawValue };
    class CodingError : public Platform::DecodingError {
    public:
        enum class Case { unknownValue };
        CodingError()
            : Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "thumbnail origin: unknown value") {}
    };
};

// {"rawValue": integer}.
void to_json(Platform::JSON& j, const VersionThumbnailOrigin& o);
void from_json(const Platform::JSON& j, VersionThumbnailOrigin& o);

enum class VersionThumbnailFidelity { unknown = 0, uneditedOriginal = 1, high = 2, highButSmaller = 3 };

namespace VersionThumbnailFidelities {
std::optional<VersionThumbnailFidelity> fromRawValue(std::int64_t raw);
std::string localizedDescription(VersionThumbnailFidelity fidelity);
} // namespace VersionThumbnailFidelities

} // namespace Persistence

namespace CorePersistence {
template <>
struct DatabaseValueConvertible<Persistence::AdjustmentStatus> {
    static DatabaseValue toDatabaseValue(Persistence::AdjustmentStatus s) {
        return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(s.rawValue)));
    }
    static Persistence::AdjustmentStatus fromDatabaseValue(const DatabaseValue& v) {
        return Persistence::AdjustmentStatus(DatabaseValueConvertible<std::uint32_t>::fromDatabaseValue(v));
    }
};
template <>
struct DatabaseValueConvertible<Persistence::RepresentationType>
    : CheckedIntegerEnumConvertible<Persistence::RepresentationType, Persistence::RepresentationTypes::fromRawValue> {
};
template <>
struct DatabaseValueConvertible<Persistence::EditOriginSoftware>
    : CheckedIntegerEnumConvertible<Persistence::EditOriginSoftware,
                                    Persistence::EditOriginSoftwares::fromRawValue> {};
template <>
struct DatabaseValueConvertible<Persistence::VersionThumbnailFidelity>
    : CheckedIntegerEnumConvertible<Persistence::VersionThumbnailFidelity,
                                    Persistence::VersionThumbnailFidelities::fromRawValue> {};
// An integer places an origin; text, reals and blobs do not decode.
template <> struct DatabaseValueConvertible<Persistence::VersionThumbnailOrigin> {
    static DatabaseValue toDatabaseValue(const Persistence::VersionThumbnailOrigin& o) {
        return DatabaseValue(DatabaseValue::Storage(o.integerValue()));
    }
    static Persistence::VersionThumbnailOrigin fromDatabaseValue(const DatabaseValue& v) {
        if (!v.integer())
            throwConversionError(v, "thumbnail origin");
        return Persistence::VersionThumbnailOrigin::fromInteger(*v.integer());
    }
};
} // namespace CorePersistence

namespace nlohmann {
template <> struct adl_serializer<Persistence::RepresentationType> {
    static void to_json(json& j, Persistence::RepresentationType t) { j = static_cast<std::int64_t>(t); }
    static void from_json(const json& j, Persistence::RepresentationType& t);
};
template <> struct adl_serializer<Persistence::EditOriginSoftware> {
    static void to_json(json& j, Persistence::EditOriginSoftware s) { j = static_cast<std::int64_t>(s); }
    static void from_json(const json& j, Persistence::EditOriginSoftware& s);
};
template <> struct adl_serializer<Persistence::VersionThumbnailFidelity> {
    static void to_json(json& j, Persistence::VersionThumbnailFidelity f) { j = static_cast<std::int64_t>(f); }
    static void from_json(const json& j, Persistence::VersionThumbnailFidelity& f);
};
} // namespace nlohmann
