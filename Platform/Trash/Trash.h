#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "Platform/Trash/TrashError.h"

namespace Platform {

// The user's trash as freedesktop.org defines it: items on the home volume go
// to the home trash ($XDG_DATA_HOME/Trash), items on other volumes to
// "$topdir/.Trash-$uid" of their mount. Each trashed item gets a fresh name in
// "files/" and a matching "info/<name>.trashinfo" with its original path and
// deletion date; nothing in the trash is ever overwritten. Thread-safe: the
// information file, created exclusively, reserves each name.
class Trash {
public:
    struct Options {
        std::filesystem::path homeTrash;
        uid_t uid = 0;
        std::function<Date()> now;
        // True when the item lives on the volume of the home trash.
        std::function<bool(const std::filesystem::path& item)> isOnHomeVolume;
        // The top folder of the mount holding the item.
        std::function<std::filesystem::path(const std::filesystem::path& item)> topDirectoryOf;
    };

    // The home trash of the current user, the system clock and the real mounts.
    Trash();
    explicit Trash(Options options);

    // Moves the item (file, folder or link; links are moved, not followed)
    // to the trash and answers where it now is. Throws TrashError.
    std::filesystem::path trashItem(const std::filesystem::path& item) const;

    // $XDG_DATA_HOME/Trash for the current user.
    static std::filesystem::path defaultHomeTrash();

private:
    Options options_;
};

// The topmost folder above `path` on the same device as `path`: the mount
// point of its file system (bind mounts aside).
std::filesystem::path mountTopDirectory(const std::filesystem::path& path);

// "Path=" text of an information file: percent-encoded, '/' kept.
std::string trashInfoPathEncoding(const std::string& path);

} // namespace Platform
