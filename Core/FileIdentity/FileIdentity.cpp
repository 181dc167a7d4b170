/*
 * Derives identity strings for files and reads their attributes, type and volume facts.
 * URLResourceValues::read takes a snapshot of one path, and fileIdentifier prefers an id from such
 * a snapshot before it asks the file system itself. Identity follows the inode of the entry,
 * without following links, and falls back to a hash of the path when the entry can't be read.
 * Lookups that fail mostly give an empty result or a default and log the cause, so callers have to
 * handle those values.
 */
#include "Core/FileIdentity/FileIdentity.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <sodium.h>

#include "Core/PathHelpers/PathText.h"
#include "Core/TavikCore/TavikCoreModule.h"
#include "Core/VolumeProbe/VolumeProbe.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/UTType/UTType.h"
#include "Platform/Volumes/VolumeStatistics.h"

namespace Core {
namespace {

std::array<std::uint8_t, 32> sha256(const std::string& text) {
    std::array<std::uint8_t, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return digest;
}

} // namespace

// Uses lstat, so a symbolic link is described by its own inode and not its target's. An empty path
// or a failed lstat gives no values; a failed volume lookup just leaves its field unset.
std::optional<FileIdentity::URLResourceValues>
FileIdentity::URLResourceValues::read(const std::filesystem::path& url) {
    struct stat st {};
    if (url.empty() || ::lstat(url.c_str(), &st) != 0)
        return std::nullopt;
    URLResourceValues values;
    values.fileIdentifier = std::uint64_t(st.st_ino);
    values.allValues[ResourceKey::fileIdentifier] = std::uint64_t(st.st_ino);
    if (auto fs = VolumeProbe::filesystem(url))
        values.volumeIsLocal = fs->isLocal;
    if (auto statistics = Platform::VolumeStatistics::of(url))
        values.volumeAvailableCapacityForImportantUsage =
            std::int64_t(statistics->availableBlocks) * std::int64_t(statistics->countingUnit());
    values.typeIdentifier = FileIdentity::typeIdentifier(url);
    values.localizedName = url.filename().string();
    return values;
}

// Looks at the content identifier first, then the file identifier, then the raw JSON entry, so a
// value from read is answered before the JSON is needed.
std::optional<std::string> FileIdentity::URLResourceValues::fileSystemIdentifier() const {
    if (fileContentIdentifier)
        return std::to_string(*fileContentIdentifier);
    if (fileIdentifier)
        return std::to_string(*fileIdentifier);
    auto it = allValues.find(ResourceKey::fileIdentifier);
    if (it == allValues.end())
        return std::nullopt;
    // In this JSON library is_number_integer is also true for unsigned numbers, so they have to be
    // excluded here to keep large values out of the signed branch.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        auto v = it->get<std::int64_t>();
        // A negative number is a 64-bit value with its top bit set. It is printed unsigned and
        // less one: -2 becomes 18446744073709551614 and is returned as "18446744073709551613".
        if (v < 0)
            return std::to_string(std::uint64_t(v) - 1);
        return std::to_string(v);
    }
    if (it->is_number_unsigned())
        return std::to_string(it->get<std::uint64_t>());
    if (it->is_string())
        return it->get<std::string>();
    // Other JSON kinds, such as null or a floating-point number, give no id, and fileIdentifier
    // then goes on to lstat.
    coreLogger()->logMessage(Platform::LogLevel::warning,
                             "We have a fileIdentier but it is not an Int64 nor a string: " + it->dump());
    return std::nullopt;
}

namespace FileIdentity {

std::string fileIdentifier(const std::filesystem::path& url,
                           const std::optional<URLResourceValues>& resourceValues) {
    if (resourceValues)
        if (auto id = resourceValues->fileSystemIdentifier())
            return *id;
    struct stat st {};
    int status = url.empty() ? -1 : ::lstat(url.c_str(), &st);
    if (status != 0) {
        // lstat isn't called for an empty path, so errno would hold a leftover value; ENOENT
        // stands in for it.
        int error = url.empty() ? ENOENT : errno;
        coreLogger()->logMessage(Platform::LogLevel::error,
                                 "Could not lstat " + url.string() + ": errno " + std::to_string(error));
        // The fallback depends on the path text alone, so the same spelling gives the same id each
        // time. The "0-" prefix keeps it apart from ids printed from an inode.
        auto digest = sha256(url.string());
        return "0-" + Platform::hexString(Platform::Data(digest.begin(), digest.begin() + 8));
    }
    std::uint64_t inode = std::uint64_t(st.st_ino);
    // Inodes below 2^63 read the same signed or unsigned, so the special cases below concern just
    // those with the top bit set.
    if ((inode >> 63) == 0)
        return std::to_string(inode);
    // Reached with resource values that held no usable id. On a local exFAT or FAT volume, inode
    // 9223372036854775808 gives "9223372036854775807"; otherwise the signed form
    // "-9223372036854775808" is returned.
    if (resourceValues) {
        auto fs = VolumeProbe::filesystem(url);
        if (fs && fs->isLocal && (fs->kind == FilesystemKind::exfat || fs->kind == FilesystemKind::msdos))
            return std::to_string(inode - 1);
    }
    return std::to_string(static_cast<std::int64_t>(inode));
}

bool isNetworkDrive(const std::filesystem::path& url) {
    auto fs = VolumeProbe::filesystem(url);
    if (!fs) {
        coreLogger()->logMessage(Platform::LogLevel::error,
                                 "Error retrieving resource values: cannot read the volume of " +
                                     url.string());
        // A volume that can't be read counts as not being a network drive, so false can also mean
        // unknown.
        return false;
    }
    return !fs->isLocal;
}

// Uses stat, which follows links, so the attributes are those of the target, unlike the
// lstat-based identifiers. Failure gives an empty object.
nlohmann::json getFileAttributes(const std::filesystem::path& url) {
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0) {
        auto logger = coreLogger();
        logger->logMessage(Platform::LogLevel::error, "Could not get file attributes at " + url.string());
        logger->logMessage(Platform::LogLevel::error, std::strerror(errno));
        return nlohmann::json::object();
    }
    const char* type = S_ISDIR(st.st_mode)    ? "NSFileTypeDirectory"
                       : S_ISREG(st.st_mode)  ? "NSFileTypeRegular"
                       : S_ISLNK(st.st_mode)  ? "NSFileTypeSymbolicLink"
                       : S_ISSOCK(st.st_mode) ? "NSFileTypeSocket"
                       : S_ISCHR(st.st_mode)  ? "NSFileTypeCharacterSpecial"
                       : S_ISBLK(st.st_mode)  ? "NSFileTypeBlockSpecial"
                                              : "NSFileTypeUnknown";
    // Joins whole seconds and nanoseconds into one number of seconds since the Unix epoch: 1 s and
    // 500000000 ns become 1.5.
    auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    // The 07777 mask drops the file type bits and keeps the permission, setuid, setgid and sticky
    // bits: mode 0100644 is stored as 0644, which is 420 in decimal.
    return {{"NSFileSize", std::uint64_t(st.st_size)},
            {"NSFileType", type},
            {"NSFileModificationDate", seconds(st.st_mtim)},
            {"NSFilePosixPermissions", int(st.st_mode & 07777)},
            {"NSFileOwnerAccountID", std::uint64_t(st.st_uid)},
            {"NSFileGroupOwnerAccountID", std::uint64_t(st.st_gid)},
            {"NSFileSystemNumber", std::uint64_t(st.st_dev)},
            {"NSFileSystemFileNumber", std::uint64_t(st.st_ino)},
            {"NSFileReferenceCount", std::uint64_t(st.st_nlink)}};
}

std::optional<std::string> typeIdentifier(const std::filesystem::path& url) {
    std::error_code ec;
    // The status is that of the entry itself, so a link to a folder is reported as
    // "public.symlink" and not as "public.folder".
    auto status = std::filesystem::symlink_status(url, ec);
    if (ec || !std::filesystem::exists(status))
        return std::nullopt;
    if (std::filesystem::is_directory(status))
        return std::string("public.folder");
    if (std::filesystem::is_symlink(status))
        return std::string("public.symlink");
    auto ext = url.extension().string();
    // extension() includes the leading dot, but the type lookup gets the bare form, "jpeg" for
    // ".jpeg".
    if (!ext.empty())
        ext.erase(0, 1);
    if (auto type = Platform::UTType::typeWithFilenameExtension(ext))
        return type->identifier();
    return std::string("public.data");
}

std::optional<std::string> localizedName(const std::filesystem::path& url) {
    std::error_code ec;
    // A dangling link still has a name, because the link itself is tested.
    if (!std::filesystem::exists(std::filesystem::symlink_status(url, ec)))
        return std::nullopt;
    return url.filename().string();
}

std::optional<std::int64_t> availableCapacityForImportantUsage(const std::string& atPath) {
    auto statistics = Platform::VolumeStatistics::required(atPath);
    return std::int64_t(statistics.availableBlocks) * std::int64_t(statistics.countingUnit());
}

// Turns "/Volumes/Disk/a/b" into "/a/b". Paths that don't start with the prefix, and "/Volumes/"
// itself, come back unchanged.
std::string removingVolumePrefix(const std::string& path) {
    static const std::string volumes = "/Volumes/";
    if (path.compare(0, volumes.size(), volumes) != 0 || path.size() <= volumes.size())
        return path;
    std::string standardized = PathText::standardizedPath(path);
    std::string result = standardized;
    // Searches again because standardizing may have changed the path; if the prefix is gone, the
    // standardized path is the result.
    auto at = standardized.find(volumes);
    if (at != std::string::npos) {
        auto nameEnd = standardized.find('/', at + volumes.size());
        result =
            standardized.substr(0, at) + (nameEnd == std::string::npos ? "" : standardized.substr(nameEnd));
    }
    // Keeps a trailing slash the caller passed, so "/Volumes/Disk/" gives "/" while
    // "/Volumes/Disk" gives an empty string.
    if (path.back() == '/' && (result.empty() || result.back() != '/'))
        result += "/";
    return result;
}

// The same two strings give the same UUID on each call, because it is cut from a hash and has no
// random part. Changing the namespace or the order of the inputs changes the ids.
std::string sha256Identifier(const std::string& first, const std::string& second) {
    auto digest = sha256(std::string(kIdentifierNamespace) + first + second);
    Platform::UUID::Bytes bytes{};
    std::copy(digest.begin(), digest.begin() + 16, bytes.begin());
    // Writes version 5 into the high four bits, as in 0xAB to 0x5B. The next line sets the top two
    // bits to the RFC 4122 variant, as in 0xFF to 0xBF.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x50);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    return Platform::UUID(bytes).uuidString();
}

} // namespace FileIdentity
} // namespace Core
