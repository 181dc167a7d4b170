#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MediaIO::ThumbnailLocation {

// A name that can stand as one folder or file name inside the store: not
// empty, not "." or "..", without "/" or NUL. Names from catalogs and uuids
// pass through this, so no location (and no removal) leaves its root.
bool isSafeComponent(std::string_view name);
// The two bucket folders of a uuid (its characters 1-2 and 3-4); none when it
// is shorter than four characters or is no safe file name.
std::optional<std::filesystem::path> bucketFolders(std::string_view uuid);
// root / group / b1 / b2 / uuid[.word...].ext; none when the root is absent
// or any piece is unsafe.
std::optional<std::filesystem::path> file(const std::optional<std::filesystem::path>& root, std::string_view group,
                                          std::string_view bucketUuid, std::string_view fileUuid,
                                          const std::vector<std::string>& extensions);
// root / name; none when the root is absent or the name unsafe.
std::optional<std::filesystem::path> folder(const std::optional<std::filesystem::path>& root, std::string_view name);
// The preferred extension of a file type identifier, "mov" when it has none.
std::string movieExtension(const std::string& typeIdentifier);
// True when the platform's uuid parser accepts the text.
bool isValidUUID(std::string_view text);

} // namespace MediaIO::ThumbnailLocation
