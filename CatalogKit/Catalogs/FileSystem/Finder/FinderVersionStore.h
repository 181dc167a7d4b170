#pragma once

// The reader's photo and video versions share one storage shape: versions by
// key, grouped by their master's uuid. The caller holds the state lock.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CatalogKit::FinderVersionStore {

template <typename Version> using Store = std::map<std::string, std::map<std::string, Version>>;

// A master's own version usually shares its uuid, so that group is tried first.
template <typename Version> std::optional<Version> find(const Store<Version>& store, const std::string& uuid) {
    if (auto entry = store.find(uuid); entry != store.end()) {
        auto it = entry->second.find(uuid);
        if (it == entry->second.end())
            return std::nullopt;
        return it->second;
    }
    for (const auto& [masterUuid, entry] : store)
        for (const auto& [key, version] : entry)
            if (version.uuid == uuid)
                return version;
    return std::nullopt;
}

template <typename Version>
std::optional<std::vector<Version>> ofMaster(const Store<Version>& store, const std::string& masterUuid) {
    auto entry = store.find(masterUuid);
    if (entry == store.end())
        return std::nullopt;
    std::vector<Version> versions;
    for (const auto& [key, version] : entry->second)
        versions.push_back(version);
    return versions;
}

template <typename Version> std::vector<Version> all(const Store<Version>& store) {
    std::vector<Version> versions;
    for (const auto& [masterUuid, entry] : store)
        for (const auto& [key, version] : entry)
            versions.push_back(version);
    return versions;
}

template <typename Version> std::set<std::string> uuids(const Store<Version>& store) {
    std::set<std::string> ids;
    for (const auto& [masterUuid, entry] : store)
        for (const auto& [key, version] : entry)
            ids.insert(version.uuid);
    return ids;
}

} // namespace CatalogKit::FinderVersionStore
