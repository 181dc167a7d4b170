/*
 * Supplies the version strings from macros that the build may define, with the defaults below
 * otherwise. They pass through a JSON dictionary and stringValue, so a wrong type yields none
 * instead of an exception.
 */
#include "Shared/Utils/AppBundleHelper.h"

#include <nlohmann/json.hpp>

#ifndef QUILLO_SHORT_VERSION
#define QUILLO_SHORT_VERSION "1.0.0"
#endif
#ifndef QUILLO_BUNDLE_VERSION
#define QUILLO_BUNDLE_VERSION "1"
#endif

namespace Shared {

nlohmann::json AppBundleHelper::mainInfoDictionary() {
    return {{"CFBundleShortVersionString", QUILLO_SHORT_VERSION}, {"CFBundleVersion", QUILLO_BUNDLE_VERSION}};
}

std::optional<std::string> AppBundleHelper::stringValue(const nlohmann::json& info, const std::string& key) {
    if (!info.is_object())
        return std::nullopt;
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string>& AppBundleHelper::shortVersion() {
    // Initialised on the first call only; the reference returned lets an assignment reach later
    // callers.
    static std::optional<std::string> value = stringValue(mainInfoDictionary(), "CFBundleShortVersionString");
    return value;
}

std::optional<std::string>& AppBundleHelper::bundleVersion() {
    static std::optional<std::string> value = stringValue(mainInfoDictionary(), "CFBundleVersion");
    return value;
}

} // namespace Shared
