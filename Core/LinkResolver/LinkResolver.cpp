/*
 * Answers questions about links, places and the machine with free functions that keep no state
 * between calls. resolve is the entry point for links: it asks linkType first and reads a
 * destination only when the path turns out to be a link. The place functions look nothing up and
 * answer from their arguments alone, while isAppleSilicon rests on hardwareName.
 */
#include "Core/LinkResolver/LinkResolver.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

namespace fs = std::filesystem;

namespace LinkResolver {

// symlink_status examines the entry itself rather than its target, so a dangling link still counts
// as a symlink. A missing or unreadable path comes back as notALink, not as an error.
LinkType linkType(const std::string& atPath) {
    std::error_code ec;
    const auto status = fs::symlink_status(atPath, ec);
    if (!ec && fs::is_symlink(status))
        return LinkType::symlink;
    // No alias files on this system.
    return LinkType::notALink;
}

std::optional<std::string> symlinkDestination(const std::string& atPath) {
    std::error_code ec;
    const auto target = fs::read_symlink(atPath, ec);
    if (ec) {
        std::cout << "Error reading symlink: " << ec.message() << std::endl;
        return std::nullopt;
    }
    return target.string();
}

std::pair<std::optional<std::string>, std::optional<bool>> aliasDestination(const std::string&) {
    std::cout << "Error reading alias: "
              << "Alias files are not supported on this system." << std::endl;
    return {std::nullopt, std::nullopt};
}

LinkInfo resolve(const std::string& atPath) {
    switch (linkType(atPath)) {
    case LinkType::symlink:
        // The type stays symlink even when reading the link fails, so callers must check
        // destination separately.
        return {symlinkDestination(atPath), LinkType::symlink, std::nullopt};
    case LinkType::alias: {
        auto [destination, stale] = aliasDestination(atPath);
        return {destination, LinkType::alias, stale};
    }
    case LinkType::notALink:
        break;
    }
    return {std::nullopt, LinkType::notALink, std::nullopt};
}

} // namespace LinkResolver

namespace LocationSearch {

namespace {
const char* notSupported = "Map search is not supported on this system.";
}

std::vector<MapItem> search(const std::string& query) {
    coreLogger()->logLazy(Platform::LogLevel::error, [&] {
        return "LocationSearch | Error in searching location '" + query + "': " + notSupported + " ";
    });
    return {};
}

MapItem getMapItem(double latitude, double longitude) {
    coreLogger()->logLazy(Platform::LogLevel::error, [] {
        return std::string("LocationSearch can't reverse geocode because of ") + notSupported;
    });
    return MapItem{latitude, longitude, std::nullopt, std::nullopt};
}

} // namespace LocationSearch

namespace Machine {

std::optional<std::string> hardwareName() {
    struct utsname info {};
    if (::uname(&info) != 0)
        return std::nullopt;
    // The field size bounds the length, so the copy stays within the array even without a
    // terminator.
    std::string machine(info.machine, strnlen(info.machine, sizeof(info.machine)));
    while (!machine.empty() && machine.front() == '\0')
        machine.erase(machine.begin());
    return machine;
}

bool isAppleSilicon() {
    // A failed uname gives none, which compares unequal to the name and so yields false.
    return hardwareName() == std::optional<std::string>("arm64");
}

} // namespace Machine

} // namespace Core
