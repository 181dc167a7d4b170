#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "Persistence/Resources/PersistenceStrings.h"

namespace Persistence {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::int64_t integerOf(const Platform::JSON& j, const char* what) {
    if (!j.is_number_integer())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string(what) + " is not an integer: " + j.dump());
    return j.get<std::int64_t>();
}

[[noreturn]] void unknownRawValue(const char* what, const Platform::JSON& j) {
    throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                  std::string("unknown ") + what + " " + j.dump());
}

} // namespace

AdjustmentStatus::AdjustmentStatus(std::initializer_list<std::uint32_t> members) {
    for (auto m : members)
        rawValue |= m;
}

AdjustmentStatus AdjustmentStatus::fromAdjustments(const Stack& stack) {
    AdjustmentStatus s;
    if (stack.hasDevelopAdjustments)
        s.insert(develop);
    if (stack.isCropped)
        s.insert(geometry);
    if (stack.hasEffectLayerAdjustments)
        s.insert(effectLayer);
    if (stack.hasNativeAdjustments)
        s.insert(native);
    if (stack.hasNonSupportedAdjustments)
        s.insert(nonSupported);
    return s;
}

std::string AdjustmentStatus::localizedDescription() const {
    if (rawValue == 0)
        return localizedString("AdjustmentStatus.None");
    static const std::pair<std::uint32_t, const char*> members[] = {
        {develop, "AdjustmentStatus.Develop"},
        {geometry, "AdjustmentStatus.Geometry"},
        {effectLayer, "AdjustmentStatus.EffectLayer"},
        {native, "AdjustmentStatus.Native"},
        {nonSupported, "AdjustmentStatus.NonSupported"}};
    std::string text;
    for (const auto& [member, key] : members)
        if (contains(member))
            text += (text.empty() ? "" : "\n") + localizedString(key);
    return text;
}

void to_json(Platform::JSON& j, const AdjustmentStatus& s) {
    j = static_cast<std::int64_t>(s.rawValue);
}

void from_json(const Platform::JSON& j, AdjustmentStatus& s) {
    auto raw = integerOf(j, "adjustment status");
    if (raw < 0 || raw > 0xFFFFFFFFll)
        unknownRawValue("adjustment status", j);
    s = AdjustmentStatus(static_cast<std::uint32_t>(raw));
}

namespace RepresentationTypes {

std::optional<RepresentationType> fromRawValue(std::int64_t raw) {
    if (raw < -1 || raw > 5)
        return std::nullopt;
    return static_cast<RepresentationType>(raw);
}

const std::vector<RepresentationType>& allCases() {
    using T = RepresentationType;
    static const std::vector<T> cases{T::Unknown, T::File,    T::Master, T::Version,
                                      T::VirtualCopy, T::Web, T::Variant};
    return cases;
}

std::string localizationKey(RepresentationType type) {
    switch (type) {
    case RepresentationType::Unknown:
        return "Enum.PkRepresentationType.Unknown";
    case RepresentationType::File:
        return "Enum.PkRepresentationType.File";
    case RepresentationType::Master:
        return "Enum.PkRepresentationType.Master";
    case RepresentationType::Version:
        return "Enum.PkRepresentationType.Version";
    case RepresentationType::VirtualCopy:
        return "Enum.PkRepresentationType.VirtualCopy";
    case RepresentationType::Web:
        return "Enum.PkRepresentationType.Web";
    case RepresentationType::Variant:
        return "Enum.PkRepresentationType.Variant";
    }
    return "Enum.PkRepresentationType.Unknown";
}

std::string localizedName(RepresentationType type) {
    return localizedString(localizationKey(type));
}

} // namespace RepresentationTypes

namespace EditOriginSoftwares {

namespace {
struct Description {
    const char* displayName;
    const char* icon;
    std::set<std::string> bundles;
};

const std::map<EditOriginSoftware, Description>& table() {
    using E = EditOriginSoftware;
    static const std::map<E, Description> descriptions{
        {E::DXOPhotoLab,
         {"DxO PhotoLab",
          "DxOPhotoLabPDF",
          {"DXOPhotoLab10.app", "DXOPhotoLab9.app", "DXOPhotoLab8.app", "DXOPhotoLab7.app", "DXOPhotoLab6.app",
           "DXOPhotoLab5.app"}}},
        {E::ON1, {"ON1 Photo RAW", "ON1PhotoRawPDF", {"ON1 Photo RAW 2023.app", "ON1 Photo RAW 2022.app"}}},
        {E::DxOPureRAW,
         {"DxO PureRAW", "DxOPureRAWPDF", {"DxO PureRAW 5.app", "DxO PureRAW 4.app", "DxO PureRAW 3.app"}}},
        {E::TopazPhotoAI, {"Topaz Photo AI", "TopazPhotoAIPDF", {"Topaz Photo AI.app"}}},
        {E::Nitro, {"Nitro", "NitroPDF", {"Nitro.app"}}},
        {E::Affinity, {"Affinity", "AffinityPDF", {"Affinity.app"}}}};
    return descriptions;
}
} // namespace

std::optional<EditOriginSoftware> fromRawValue(std::int64_t raw) {
    if (raw < 1 || raw > 6)
        return std::nullopt;
    return static_cast<EditOriginSoftware>(raw);
}

const std::vector<EditOriginSoftware>& allCases() {
    using E = EditOriginSoftware;
    static const std::vector<E> cases{E::DXOPhotoLab,  E::ON1,   E::DxOPureRAW,
                                      E::TopazPhotoAI, E::Nitro, E::Affinity};
    return cases;
}

std::string displayName(EditOriginSoftware software) {
    return table().at(software).displayName;
}

std::string iconImageName(EditOriginSoftware software) {
    return table().at(software).icon;
}

const std::set<std::string>& applicationBundleNames(EditOriginSoftware software) {
    return table().at(software).bundles;
}

std::optional<EditOriginSoftware> fromSoftwareName(std::string_view name) {
    const std::string lower = lowercased(name);
    if (lower.rfind("dxo pureraw", 0) == 0)
        return EditOriginSoftware::DxOPureRAW;
    if (lower.rfind("topaz photo ai", 0) == 0)
        return EditOriginSoftware::TopazPhotoAI;
    return std::nullopt;
}

} // namespace EditOriginSoftwares

VersionThumbnailOrigin VersionThumbnailOrigin::fromInteger(std::int64_t value) {
    switch (value) {
    case 0:
        return of(Kind::master);
    case 1:
        return of(Kind::file);
    case 2:
        return of(Kind::embeddedPreview);
    case 3:
        return of(Kind::dngMasterPreview);
    case 4:
        return of(Kind::oneOnemasterPreview);
    case 100:
        return preview(PreviewQuality::miniSize);
    case 101:
        return preview(PreviewQuality::smallSize);
    case 102:
        return preview(PreviewQuality::largeSize);
    case 103:
        return preview(PreviewQuality::fullSize);
    case 104:
        return preview(PreviewQuality::embedded);
    default:
        return preview(PreviewQuality::unknown);
    }
}

std::int64_t VersionThumbnailOrigin::integerValue() const {
    switch (kind) {
    case Kind::master:
        return 0;
    case Kind::file:
        return 1;
    case Kind::embeddedPreview:
        return 2;
    case Kind::dngMasterPreview:
        return 3;
    case Kind::oneOnemasterPreview:
        return 4;
    case Kind::preview:
        break;
    }
    switch (quality) {
    case PreviewQuality::unknown:
        return 99;
    case PreviewQuality::miniSize:
        return 100;
    case PreviewQuality::smallSize:
        return 101;
    case PreviewQuality::largeSize:
        return 102;
    case PreviewQuality::fullSize:
        return 103;
    case PreviewQuality::embedded:
        return 104;
    }
    return 99;
}

std::string VersionThumbnailOrigin::localizedDescription() const {
    switch (kind) {
    case Kind::master:
        return "Master";
    case Kind::file:
        return "File";
    case Kind::embeddedPreview:
        return "Embedded preview";
    case Kind::dngMasterPreview:
        return "DNG master preview";
    case Kind::oneOnemasterPreview:
        return "1:1 master preview";
    case Kind::preview:
        break;
    }
    switch (quality) {
    case PreviewQuality::miniSize:
        return "Preview (mini size)";
    case PreviewQuality::smallSize:
        return "Preview (small size)";
    case PreviewQuality::largeSize:
        return "Preview (large size)";
    case PreviewQuality::fullSize:
        return "Preview (full size)";
    case PreviewQuality::embedded:
        return "Preview (embedded)";
    case PreviewQuality::unknown:
        break;
    }
    return "Preview";
}

void to_json(Platform::JSON& j, const VersionThumbnailOrigin& o) {
    j = Platform::JSON{{"rawValue", o.integerValue()}};
}

void from_json(const Platform::JSON& j, VersionThumbnailOrigin& o) {
    if (!j.is_object() || !j.contains("rawValue") || !j.at("rawValue").is_number_integer())
        throw VersionThumbnailOrigin::CodingError();
    o = VersionThumbnailOrigin::fromInteger(j.at("rawValue").get<std::int64_t>());
}

namespace VersionThumbnailFidelities {

std::optional<VersionThumbnailFidelity> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<VersionThumbnailFidelity>(raw);
}

std::string localizedDescription(VersionThumbnailFidelity fidelity) {
    switch (fidelity) {
    case VersionThumbnailFidelity::unknown:
        return "Unknown";
    case VersionThumbnailFidelity::uneditedOriginal:
        return "Unedited original";
    case VersionThumbnailFidelity::high:
        return "High";
    case VersionThumbnailFidelity::highButSmaller:
        return "High but smaller";
    }
    return "Unknown";
}

} // namespace VersionThumbnailFidelities

} // namespace Persistence

namespace nlohmann {

void adl_serializer<Persistence::RepresentationType>::from_json(const json& j, Persistence::RepresentationType& t) {
    auto v = Persistence::RepresentationTypes::fromRawValue(Persistence::integerOf(j, "representation type"));
    if (!v)
        Persistence::unknownRawValue("representation type", j);
    t = *v;
}

void adl_serializer<Persistence::EditOriginSoftware>::from_json(const json& j, Persistence::EditOriginSoftware& s) {
    auto v = Persistence::EditOriginSoftwares::fromRawValue(Persistence::integerOf(j, "edit origin"));
    if (!v)
        Persistence::unknownRawValue("edit origin", j);
    s = *v;
}

void adl_serializer<Persistence::VersionThumbnailFidelity>::from_json(const json& j,
                                                                     Persistence::VersionThumbnailFidelity& f) {
    auto v = Persistence::VersionThumbnailFidelities::fromRawValue(Persistence::integerOf(j, "fidelity"));
    if (!v)
        Persistence::unknownRawValue("fidelity", j);
    f = *v;
}

} // namespace nlohmann
