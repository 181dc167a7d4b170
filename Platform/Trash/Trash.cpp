/*
 * Moves files and folders into a trash folder by renaming them, next to a small text record of
 * where each came from and when. An item on the home trash's volume goes there; any other goes to
 * a per-user folder at the top of its own volume, because a rename cannot cross file systems. The
 * record is created first and reserves the name, then the item is moved, and the record is removed
 * again if the move fails. Failures are reported as TrashError.
 */
#include "Platform/Trash/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Platform/Folders/Folders.h"

namespace Platform {
namespace fs = std::filesystem;
namespace {

constexpr int kMaximumNameAttempts = 10000;

std::string localDateText(Date date) {
    // floor rounds towards the earlier second even for times before the epoch. The text is local
    // time without an offset, and with a four-digit year takes 19 characters plus the terminator.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Climbs until stat() succeeds, so a trash folder that does not exist yet is judged by the volume
// it would be created on.
dev_t deviceOfNearestExisting(fs::path path) {
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0 && path.has_parent_path() && path.parent_path() != path)
        path = path.parent_path();
    return st.st_dev;
}

bool sameVolumeAsHomeTrash(const fs::path& item, const fs::path& homeTrash) {
    struct stat st {};
    // lstat looks at a symbolic link itself, since the link is what gets moved and not its target.
    // An item that cannot be examined counts as being on another volume.
    if (::lstat(item.c_str(), &st) != 0)
        return false;
    return st.st_dev == deviceOfNearestExisting(homeTrash);
}

// Makes `folder` (mode 0700) unless it exists; an existing one must be a real
// folder of ours, so another user cannot plant one that we then write into.
void ensurePrivateFolder(const fs::path& folder, uid_t uid) {
    // EEXIST is let through because the check below judges whatever is there. It uses lstat, so a
    // symbolic link to a folder is refused.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw TrashError(TrashError::Code::noTrashFolder,
                         "Cannot make the trash folder " + folder.string() + ": " + errnoText(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        throw TrashError(TrashError::Code::noTrashFolder,
                         "The trash folder " + folder.string() + " is not a folder of this user");
}

// Attempt 1 is the plain name; later ones put the number before the last extension, so attempt 2
// gives "report 2.txt" for "report.txt" and "archive.tar 2.gz" for "archive.tar.gz".
std::string candidateName(const fs::path& original, int attempt) {
    if (attempt == 1)
        return original.filename().string();
    auto stem = original.stem().string();
    auto extension = original.extension().string();
    if (stem.empty()) { // ".hidden" has no stem in this sense
        stem = original.filename().string();
        extension.clear();
    }
    return stem + " " + std::to_string(attempt) + extension;
}

std::string infoText(const std::string& encodedPath, Date deletionDate) {
    return "[Trash Info]\nPath=" + encodedPath + "\nDeletionDate=" + localDateText(deletionDate) + "\n";
}

// Creates the information file exclusively; false when the name is taken.
bool reserveName(const fs::path& infoFile, const std::string& text) {
    // O_EXCL makes checking and creating one step, so two processes cannot both reserve the same
    // name.
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw TrashError(TrashError::Code::moveFailed,
                         "Cannot write " + infoFile.string() + ": " + errnoText(errno));
    }
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // Saved at once, because close() and unlink() may overwrite errno before the message is built.
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(infoFile.c_str());
        throw TrashError(TrashError::Code::moveFailed,
                         "Cannot write " + infoFile.string() + ": " + errnoText(error));
    }
    return true;
}

} // namespace

Trash::Trash()
    : Trash(
          Options{defaultHomeTrash(), ::geteuid(), [] { return Platform::now(); }, {}, {}}) {
}

Trash::Trash(Options options) : options_(std::move(options)) {
    if (!options_.now)
        options_.now = [] { return Platform::now(); };
    // The closure copies the home path instead of capturing `this`, so it stays valid if the Trash
    // object is copied or moved.
    if (!options_.isOnHomeVolume)
        options_.isOnHomeVolume = [home = options_.homeTrash](const fs::path& item) {
            return sameVolumeAsHomeTrash(item, home);
        };
    if (!options_.topDirectoryOf)
        options_.topDirectoryOf = mountTopDirectory;
}

fs::path Trash::defaultHomeTrash() {
    auto data = BaseFolders().dataHome();
    if (!data)
        throw TrashError(TrashError::Code::noTrashFolder, "No data folder is known for this user");
    return *data / "Trash";
}

fs::path Trash::trashItem(const fs::path& givenItem) const {
    // Normalising is purely textual and does not resolve links. A trailing slash survives it and
    // leaves an empty filename, so "/tmp/dir/" is reported as not found, as is "/".
    const fs::path item = fs::absolute(givenItem).lexically_normal();
    struct stat st {};
    if (item.filename().empty() || ::lstat(item.c_str(), &st) != 0)
        throw TrashError(TrashError::Code::itemNotFound, "There is no item at " + givenItem.string());

    fs::path trashFolder;
    std::string recordedPath;
    if (options_.isOnHomeVolume(item)) {
        trashFolder = options_.homeTrash;
        // The error is ignored here because ensurePrivateFolder() then fails and reports it. Only
        // the parents are made this way, so that the trash folder itself is created with mode
        // 0700.
        std::error_code ec;
        fs::create_directories(trashFolder.parent_path(), ec);
        ensurePrivateFolder(trashFolder, options_.uid);
        recordedPath = item.string();
    } else {
        auto top = options_.topDirectoryOf(item);
        trashFolder = top / (".Trash-" + std::to_string(options_.uid));
        ensurePrivateFolder(trashFolder, options_.uid);
        // On other volumes the path is recorded relative to the top folder, so it does not depend
        // on the mount point: "/mnt/usb/docs/a.txt" under "/mnt/usb" becomes "docs/a.txt".
        recordedPath = item.lexically_relative(top).string();
    }
    ensurePrivateFolder(trashFolder / "files", options_.uid);
    ensurePrivateFolder(trashFolder / "info", options_.uid);

    const auto text = infoText(trashInfoPathEncoding(recordedPath), options_.now());
    for (int attempt = 1; attempt <= kMaximumNameAttempts; ++attempt) {
        const auto name = candidateName(item, attempt);
        const auto infoFile = trashFolder / "info" / (name + ".trashinfo");
        if (!reserveName(infoFile, text))
            continue;
        const auto destination = trashFolder / "files" / name;
        // RENAME_NOREPLACE keeps an existing entry in "files" that has no record from being
        // overwritten. That case gives EEXIST: the reserved record is removed and the next name is
        // tried, while other errors end the loop.
        if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return destination;
        int error = errno;
        ::unlink(infoFile.c_str());
        if (error != EEXIST)
            throw TrashError(TrashError::Code::moveFailed,
                             "Cannot move " + item.string() + " to the trash: " + errnoText(error));
    }
    throw TrashError(TrashError::Code::moveFailed, "No free name in the trash for " + item.string());
}

// Climbs while the parent is on the same device. If "/mnt/usb" is a mount, "/mnt/usb/docs/a.txt"
// climbs to "/mnt/usb" and stops because "/mnt" is on another device. A path that cannot be
// examined is returned as it is, made absolute.
fs::path mountTopDirectory(const fs::path& path) {
    fs::path current = fs::absolute(path).lexically_normal();
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0)
        return current;
    const dev_t device = st.st_dev;
    while (current.has_parent_path() && current.parent_path() != current) {
        struct stat parent {};
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != device)
            break;
        current = current.parent_path();
    }
    return current;
}

std::string trashInfoPathEncoding(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    // Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter becomes two
    // escapes. "%" and line breaks are escaped too, which keeps decoding unambiguous and the
    // record's Path on one line. The char must be unsigned, as a negative value is invalid for
    // isalnum() and as an index into hex.
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

} // namespace Platform
