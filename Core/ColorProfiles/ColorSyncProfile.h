#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

namespace Core {

// An ICC colour profile opened with the colour-management library.
class ColorSyncProfile {
public:
    ~ColorSyncProfile();
    ColorSyncProfile(const ColorSyncProfile&) = delete;
    ColorSyncProfile& operator=(const ColorSyncProfile&) = delete;

    // Null when the bytes are not a usable profile.
    static std::shared_ptr<ColorSyncProfile> make(const Platform::Data& icc);
    // Null with `error` set when the file cannot be read or is no profile.
    static std::shared_ptr<ColorSyncProfile> make(const std::filesystem::path& url, std::string* error);

    const Platform::Data& iccData() const { return icc_; }
    std::optional<std::string> description() const;
    // The library's profile handle (cmsHPROFILE).
    void* handle() const { return handle_; }

private:
    ColorSyncProfile(Platform::Data icc, void* handle) : icc_(std::move(icc)), handle_(handle) {}
    Platform::Data icc_;
    void* handle_;
};

// ICC profiles this module builds itself from the published primaries, white
// points and tone curves; their description is the profile's display name.
namespace ICCProfileFactory {
Platform::Data sRGB();
Platform::Data adobeRGB1998();
Platform::Data genericXYZ();
Platform::Data proPhoto();
Platform::Data wideGamut();
Platform::Data cieRGB();
Platform::Data melissaRGB();
// The shipped resource of that name ("ProPhoto", "WideGamut", "CIERGB", "MelissaRGB").
std::optional<Platform::Data> resource(const std::string& name);
} // namespace ICCProfileFactory

// Loads the ICC file "<name>.icc" from the module's "ICCProfiles" resources;
// none, silently, when there is no such file; none, logged at severe level,
// when it is no usable profile.
std::shared_ptr<ColorSyncProfile> profileInModule(const std::string& named);
// Where profileInModule looks; the module's resource bundle when empty.
void setICCProfilesFolderForTesting(std::optional<std::filesystem::path> folder);

// Converts 8-bit ARGB pixels (alpha first, not premultiplied) between two
// profiles with perceptual intent; alpha is copied. False when no transform
// can be built.
bool convertARGB8888(const ColorSyncProfile& from, const ColorSyncProfile& to, const std::uint8_t* source,
                     std::uint8_t* destination, std::size_t pixelCount);

} // namespace Core
