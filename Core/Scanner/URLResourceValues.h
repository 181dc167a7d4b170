#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "Platform/Foundation/Date.h"

namespace Core {

// The file and folder properties a walk can read for each entry.
enum class URLResourceKey {
    isPackage,
    isDirectory,
    contentModificationDate,
    attributeModificationDate,
    creationDate,
    fileSize,
    fileResourceIdentifier,
    fileContentIdentifier,
    fileIdentifier,
};
// "NSURLIsPackageKey", "NSURLIsDirectoryKey", ...
const char* toString(URLResourceKey key);

using URLResourceKeySet = std::set<URLResourceKey>;

// The values read for the requested keys; a key not requested (or not
// readable) stays empty.
struct URLResourceValues {
    std::optional<bool> isPackage;
    std::optional<bool> isDirectory;
    std::optional<Platform::Date> contentModificationDate;
    std::optional<Platform::Date> attributeModificationDate;
    std::optional<Platform::Date> creationDate;
    std::optional<std::int64_t> fileSize;
    // Device and inode of the entry ("dev:ino").
    std::optional<std::string> fileResourceIdentifier;
    std::optional<std::uint64_t> fileContentIdentifier;
    std::optional<std::uint64_t> fileIdentifier;
};

// Reads the values of `keys` for the entry itself (links are not followed);
// none when the entry cannot be read.
std::optional<URLResourceValues> readResourceValues(const std::filesystem::path& path,
                                                    const URLResourceKeySet& keys);

// The text form of a file URL used in log lines ("file:///a/b").
std::string urlDescription(const std::filesystem::path& path);

} // namespace Core
