#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Shared {

// Versions of the application, read once from its information dictionary.
struct AppBundleHelper {
    // The information dictionary of the running application (version keys).
    static nlohmann::json mainInfoDictionary();
    // The string under key, none when absent or not a string.
    static std::optional<std::string> stringValue(const nlohmann::json& info, const std::string& key);

    // "CFBundleShortVersionString"; replaceable by assignment.
    static std::optional<std::string>& shortVersion();
    // "CFBundleVersion"; replaceable by assignment.
    static std::optional<std::string>& bundleVersion();
};

} // namespace Shared
