#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/QuilloError.h"

namespace Core {

class CGColorSpace;
class ColorSyncProfile;

// A colour profile an image's pixels are in, in a storable form.
class CoreColorProfile {
public:
    enum class Kind { named, XYZ, sRGB, AdobeRGB, ProPhoto, WideGamut, CIERGB, MelissaRGB };

    static CoreColorProfile named(std::string name) { return CoreColorProfile(Kind::named, std::move(name)); }
    static CoreColorProfile XYZ() { return CoreColorProfile(Kind::XYZ); }
    static CoreColorProfile sRGB() { return CoreColorProfile(Kind::sRGB); }
    static CoreColorProfile AdobeRGB() { return CoreColorProfile(Kind::AdobeRGB); }
    static CoreColorProfile ProPhoto() { return CoreColorProfile(Kind::ProPhoto); }
    static CoreColorProfile WideGamut() { return CoreColorProfile(Kind::WideGamut); }
    static CoreColorProfile CIERGB() { return CoreColorProfile(Kind::CIERGB); }
    static CoreColorProfile MelissaRGB() { return CoreColorProfile(Kind::MelissaRGB); }

    Kind kind() const { return kind_; }
    // The payload of `named`; empty otherwise.
    const std::string& name() const { return name_; }
    // The profile description image files carry ("sRGB IEC61966-2.1", ...).
    std::string displayName() const;
    // The platform colour space and the colour-management profile; none when
    // the name is unknown or the ICC resource is missing.
    std::shared_ptr<const CGColorSpace> cgColorSpace() const;
    std::shared_ptr<ColorSyncProfile> colorSyncProfile() const;
    // The name of the ICC resource for the four profiles shipped as files.
    std::optional<std::string> iccResourceName() const;

    // The profiles profile(named:default:) searches; changeable, not guarded.
    static std::vector<CoreColorProfile>& knownProfiles();
    // First known profile whose display name equals the text, then the aliases
    // "sRGB", "AdobeRGB", "ProPhoto"; else the default (also for no text).
    static std::optional<CoreColorProfile> profile(const std::optional<std::string>& named,
                                                   const std::optional<CoreColorProfile>& defaultProfile);

    friend bool operator==(const CoreColorProfile&, const CoreColorProfile&) = default;

private:
    explicit CoreColorProfile(Kind kind, std::string name = {}) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
};

// {"sRGB":{}} or {"named":{"name":"Display P3"}}; anything but exactly one
// known key fails with "Invalid number of keys found, expected one.".
void to_json(nlohmann::json& j, const CoreColorProfile& profile);
void from_json(const nlohmann::json& j, CoreColorProfile& profile);
CoreColorProfile decodeCoreColorProfile(const nlohmann::json& j);

class CoreColorSyncError : public Platform::QuilloError {
public:
    enum class Code {
        unKnownProfile,
        cannotBuildColorSyncTransform,
        cannotBuildOutputImage,
        cannotRenderOutputImage
    };

    static CoreColorSyncError unKnownProfile(const std::string& name) {
        return CoreColorSyncError(Code::unKnownProfile, name);
    }
    static CoreColorSyncError cannotBuildColorSyncTransform() {
        return CoreColorSyncError(Code::cannotBuildColorSyncTransform);
    }
    static CoreColorSyncError cannotBuildOutputImage() {
        return CoreColorSyncError(Code::cannotBuildOutputImage);
    }
    static CoreColorSyncError cannotRenderOutputImage() {
        return CoreColorSyncError(Code::cannotRenderOutputImage);
    }

    Code code() const { return code_; }
    const std::string& name() const { return name_; }

private:
    CoreColorSyncError(Code code, std::string name = {});
    static std::string describe(Code code, const std::string& name);
    Code code_;
    std::string name_;
};

} // namespace Core

template <> struct nlohmann::adl_serializer<Core::CoreColorProfile> {
    static Core::CoreColorProfile from_json(const json& j) { return Core::decodeCoreColorProfile(j); }
    static void to_json(json& j, const Core::CoreColorProfile& p) { Core::to_json(j, p); }
};
