#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/Image/CGImage.h"

namespace CoreMediaIO {

// One folder of LUT files with a display name and a stable identifier.
struct LUTSource {
    // `id` is the lowercase hexadecimal SHA-256 of the folder path's UTF-8 bytes.
    LUTSource(std::string name, std::filesystem::path url, Core::CGImageRef icon = nullptr);

    std::string id;
    std::string name;
    std::filesystem::path standardResourceURL;
    Core::CGImageRef icon;

    bool operator==(const LUTSource& other) const {
        return id == other.id && name == other.name && standardResourceURL == other.standardResourceURL &&
               icon == other.icon;
    }

    static constexpr const char* davinciResolveName = "DaVinci Resolve LUTs";
    static constexpr const char* finalCutProName = "Final Cut Pro LUTs";

    // The DaVinci Resolve LUT folder under the system's data folder, when it exists.
    static std::optional<LUTSource> davinciResolve();
    // The same under a given system data folder (none when that is absent).
    static std::optional<LUTSource> davinciResolve(const std::optional<std::filesystem::path>& systemDataFolder);
    static LUTSource creative(const std::filesystem::path& url);
};

std::string sha256Hex(const std::string& text);

} // namespace CoreMediaIO

template <> struct std::hash<CoreMediaIO::LUTSource> {
    std::size_t operator()(const CoreMediaIO::LUTSource& source) const {
        const std::size_t h = std::hash<std::string>{}(source.name);
        return h ^ (std::hash<std::string>{}(source.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
