#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace Core {

namespace ResourceKey {
inline constexpr const char* fileIdentifier = "NSURLFileIdentifierKey";
inline constexpr const char* fileContentIdentifier = "NSURLFileContentIdentifierKey";
} // namespace ResourceKey

namespace FileIdentity {

// Values read for a file URL, and the raw values by resource key. Kept in
// this namespace: the scanner's resource values are another Core type.
struct URLResourceValues {
    std::optional<std::int64_t> fileContentIdentifier;
    std::optional<std::uint64_t> fileIdentifier;
    std::optional<bool> volumeIsLocal;
    std::optional<std::int64_t> volumeAvailableCapacityForImportantUsage;
    std::optional<std::string> typeIdentifier;
    std::optional<std::string> localizedName;
    nlohmann::json allValues = nlohmann::json::object();

    // Reads what the file system gives for the path (no symbolic link is followed
    // for the file identifier); nullopt when the item cannot be examined.
    static std::optional<URLResourceValues> read(const std::filesystem::path& url);

    std::optional<std::string> fileSystemIdentifier() const;
};

// Stable text identity of a file. A file that cannot be examined gets "0-"
// followed by a digest of its path, so unreadable files do not all compare equal.
std::string fileIdentifier(const std::filesystem::path& url,
                           const std::optional<URLResourceValues>& resourceValues = std::nullopt);
bool isNetworkDrive(const std::filesystem::path& url);
// File attributes keyed like the platform's ("NSFileSize", "NSFileType", ...); empty on failure.
nlohmann::json getFileAttributes(const std::filesystem::path& url);
std::optional<std::string> typeIdentifier(const std::filesystem::path& url);
std::optional<std::string> localizedName(const std::filesystem::path& url);
// Throws std::system_error when the volume cannot be read.
std::optional<std::int64_t> availableCapacityForImportantUsage(const std::string& atPath);
std::string removingVolumePrefix(const std::string& path);
// A name-based identifier: SHA-256 of a fixed namespace and both texts, as a version-5 UUID text.
std::string sha256Identifier(const std::string& first, const std::string& second);
inline constexpr const char* kIdentifierNamespace = "tavikid";

} // namespace FileIdentity
} // namespace Core
