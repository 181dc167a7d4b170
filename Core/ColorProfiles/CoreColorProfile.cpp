/*
 * Converts colour profiles to and from display text and JSON, and builds the messages of the
 * colour errors. The list of coding keys ties both JSON directions together: writing indexes it by
 * the profile's kind, and reading turns the position of the key it finds back into a kind. Looking
 * up a profile by text compares against the display names first and tries short aliases after
 * that.
 */
#include "Core/ColorProfiles/CoreColorProfile.h"

#include "Core/Coding/KeyedEnumCoding.h"

namespace Core {

namespace {
// The order must match CoreColorProfile::Kind, because to_json indexes this list by kind and
// from_json casts an index back. "sRGB" is at index 2 and Kind::sRGB is 2; a kind inserted in one
// place only would shift all later ones.
const std::vector<std::string>& codingKeys() {
    static const std::vector<std::string> keys{"named",    "XYZ",       "sRGB",   "AdobeRGB",
                                               "ProPhoto", "WideGamut", "CIERGB", "MelissaRGB"};
    return keys;
}
} // namespace

std::string CoreColorProfile::displayName() const {
    switch (kind_) {
    case Kind::named:
        return name_;
    case Kind::XYZ:
        return "XYZ";
    case Kind::sRGB:
        return "sRGB IEC61966-2.1";
    case Kind::AdobeRGB:
        return "Adobe RGB (1998)";
    case Kind::ProPhoto:
        return "Pro Photo";
    case Kind::WideGamut:
        return "Wide Gamut";
    case Kind::CIERGB:
        return "CIE RGB";
    case Kind::MelissaRGB:
        return "Melissa RGB";
    }
    // Reached only when kind_ holds a value outside the enumerators.
    return name_;
}

std::optional<std::string> CoreColorProfile::iccResourceName() const {
    switch (kind_) {
    case Kind::ProPhoto:
        return "ProPhoto";
    case Kind::WideGamut:
        return "WideGamut";
    case Kind::CIERGB:
        return "CIERGB";
    case Kind::MelissaRGB:
        return "MelissaRGB";
    default:
        return std::nullopt;
    }
}

std::vector<CoreColorProfile>& CoreColorProfile::knownProfiles() {
    static std::vector<CoreColorProfile> known{XYZ(), AdobeRGB(), sRGB(), ProPhoto(), CIERGB(), WideGamut()};
    return known;
}

// Matching is exact. "Wide Gamut" is found by its display name, while "WideGamut" is neither a
// display name nor an alias and gives the default.
std::optional<CoreColorProfile>
CoreColorProfile::profile(const std::optional<std::string>& text,
                          const std::optional<CoreColorProfile>& defaultProfile) {
    if (!text)
        return defaultProfile;
    for (const auto& known : knownProfiles())
        if (known.displayName() == *text)
            return known;
    // The aliases are needed because these display names differ from the short forms, such as
    // "sRGB IEC61966-2.1". They come second, so an entry in the known list with the same text
    // wins.
    if (*text == "sRGB")
        return sRGB();
    if (*text == "AdobeRGB")
        return AdobeRGB();
    if (*text == "ProPhoto")
        return ProPhoto();
    return defaultProfile;
}

void to_json(nlohmann::json& j, const CoreColorProfile& profile) {
    // Stays an empty object for kinds without a payload, since from_json rejects a value that is
    // not an object.
    nlohmann::json nested = nlohmann::json::object();
    if (profile.kind() == CoreColorProfile::Kind::named)
        nested["name"] = profile.name();
    j = nlohmann::json::object();
    j[codingKeys()[static_cast<std::size_t>(profile.kind())]] = nested;
}

void from_json(const nlohmann::json& j, CoreColorProfile& profile) {
    auto [index, value] = decodeSingleKey(j, codingKeys());
    const auto kind = static_cast<CoreColorProfile::Kind>(index);
    if (kind == CoreColorProfile::Kind::named) {
        // Missing or non-text "name" fails with the library's own error.
        profile = CoreColorProfile::named(value->at("name").get<std::string>());
        return;
    }
    // Only the type is checked; members inside the object are ignored for kinds without a payload.
    // The profile is assigned only after this, so a throw leaves it unchanged.
    if (!value->is_object())
        throw nlohmann::json::type_error::create(302, "type must be object", value);
    switch (kind) {
    case CoreColorProfile::Kind::XYZ:
        profile = CoreColorProfile::XYZ();
        break;
    case CoreColorProfile::Kind::sRGB:
        profile = CoreColorProfile::sRGB();
        break;
    case CoreColorProfile::Kind::AdobeRGB:
        profile = CoreColorProfile::AdobeRGB();
        break;
    case CoreColorProfile::Kind::ProPhoto:
        profile = CoreColorProfile::ProPhoto();
        break;
    case CoreColorProfile::Kind::WideGamut:
        profile = CoreColorProfile::WideGamut();
        break;
    case CoreColorProfile::Kind::CIERGB:
        profile = CoreColorProfile::CIERGB();
        break;
    case CoreColorProfile::Kind::MelissaRGB:
        profile = CoreColorProfile::MelissaRGB();
        break;
    // Already handled by the early return above; listed so that the switch names each kind.
    case CoreColorProfile::Kind::named:
        break;
    }
}

CoreColorProfile decodeCoreColorProfile(const nlohmann::json& j) {
    // from_json needs an existing profile to assign to. This starting value is overwritten on
    // success and never returned on failure.
    CoreColorProfile profile = CoreColorProfile::sRGB();
    from_json(j, profile);
    return profile;
}

// The base class is initialised first, so describe must be static and reads the name before the
// last initialiser moves it away.
CoreColorSyncError::CoreColorSyncError(Code code, std::string name)
    : QuilloError(describe(code, name)), code_(code), name_(std::move(name)) {}

std::string CoreColorSyncError::describe(Code code, const std::string& name) {
    switch (code) {
    case Code::unKnownProfile:
        return "Unknown color profile " + name;
    case Code::cannotBuildColorSyncTransform:
        return "Cannot build the colorsync transformation";
    case Code::cannotBuildOutputImage:
        return "Cannot build the output image";
    case Code::cannotRenderOutputImage:
        return "Cannot render the output image";
    }
    return "";
}

} // namespace Core
