#pragma once

#include <any>
#include <map>
#include <string>

namespace Platform {

using NotificationUserInfo = std::map<std::string, std::any>;

// A named notification; `sender` identifies the posting object (compared by
// address only, never dereferenced) and may be null.
struct Notification {
    std::string name;
    const void* sender = nullptr;
    NotificationUserInfo userInfo;

    // The userInfo value under key when it holds a T, else null.
    template <typename T> const T* userInfoValue(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

} // namespace Platform
