/*
 * Takes one statx snapshot of an entry and copies out just the fields whose keys were asked for,
 * so the values of one result belong to the same moment. Timestamps pass through dateOf on their
 * way into the result. An entry that cannot be read gives no result at all, while a single value
 * that does not apply is left empty.
 */
#include "Core/Scanner/URLResourceValues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "Core/FileSystemPackages/FileSystemPackages.h"

namespace Core {

const char* toString(URLResourceKey key) {
    switch (key) {
    case URLResourceKey::isPackage:
        return "NSURLIsPackageKey";
    case URLResourceKey::isDirectory:
        return "NSURLIsDirectoryKey";
    case URLResourceKey::contentModificationDate:
        return "NSURLContentModificationDateKey";
    case URLResourceKey::attributeModificationDate:
        return "NSURLAttributeModificationDateKey";
    case URLResourceKey::creationDate:
        return "NSURLCreationDateKey";
    case URLResourceKey::fileSize:
        return "NSURLFileSizeKey";
    case URLResourceKey::fileResourceIdentifier:
        return "NSURLFileResourceIdentifierKey";
    case URLResourceKey::fileContentIdentifier:
        return "NSURLFileContentIdentifierKey";
    case URLResourceKey::fileIdentifier:
        return "NSURLFileIdentifierKey";
    }
    return "";
}

namespace {
// The nanoseconds count forward from the second even before 1970: -1 s with 500,000,000 ns is half
// a second before the epoch. They are floored to the resolution of Platform::Date.
Platform::Date dateOf(const struct statx_timestamp& ts) {
    return Platform::Date(std::chrono::seconds(ts.tv_sec)) +
           std::chrono::floor<Platform::Date::duration>(std::chrono::nanoseconds(ts.tv_nsec));
}
} // namespace

std::optional<URLResourceValues> readResourceValues(const std::filesystem::path& path,
                                                    const URLResourceKeySet& keys) {
    struct statx st {};
    // Because links are not followed, a link to a folder has isDirectory false, and a dangling
    // link can still be read.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    const bool isDir = S_ISDIR(st.stx_mode);
    URLResourceValues v;
    for (auto key : keys) {
        switch (key) {
        case URLResourceKey::isPackage:
            // The extension alone is not enough: a regular file with a package extension is no
            // package.
            v.isPackage = isDir && FileSystemPackages::hasPackageExtension(path);
            break;
        case URLResourceKey::isDirectory:
            v.isDirectory = isDir;
            break;
        case URLResourceKey::contentModificationDate:
            v.contentModificationDate = dateOf(st.stx_mtime);
            break;
        case URLResourceKey::attributeModificationDate:
            v.attributeModificationDate = dateOf(st.stx_ctime);
            break;
        case URLResourceKey::creationDate:
            // Not every file system records a birth time, and the returned mask tells whether this
            // one did.
            if (st.stx_mask & STATX_BTIME)
                v.creationDate = dateOf(st.stx_btime);
            break;
        case URLResourceKey::fileSize:
            if (S_ISREG(st.stx_mode))
                v.fileSize = static_cast<std::int64_t>(st.stx_size);
            break;
        case URLResourceKey::fileResourceIdentifier:
            // Inode numbers repeat across devices, so the device is part of the text: device 8:1
            // with inode 42 gives "2049:42".
            v.fileResourceIdentifier = std::to_string(makedev(st.stx_dev_major, st.stx_dev_minor)) + ":" +
                                       std::to_string(st.stx_ino);
            break;
        case URLResourceKey::fileContentIdentifier:
            // The bare inode, the same number as fileIdentifier, so it can only be compared within
            // one file system.
            v.fileContentIdentifier = st.stx_ino;
            break;
        case URLResourceKey::fileIdentifier:
            v.fileIdentifier = st.stx_ino;
            break;
        }
    }
    return v;
}

std::string urlDescription(const std::filesystem::path& path) {
    // The path is appended as it is, without percent-encoding; the third slash is that of an
    // absolute path.
    return "file://" + path.string();
}

} // namespace Core
