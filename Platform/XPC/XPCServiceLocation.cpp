#include "Platform/XPC/XPCServiceLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "Platform/XPC/XPCError.h"

namespace Platform {
namespace fs = std::filesystem;
namespace {

// Until the shared folder lookup exists, the freedesktop rule in one place.
fs::path userRuntimeBase() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && fs::path(value).is_absolute())
        return value;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute())
        return fs::path(cache) / "quillo-runtime";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".cache" / "quillo-runtime";
}

} // namespace

fs::path XPCServiceLocation::runtimeFolder() {
    auto base = userRuntimeBase();
    auto folder = base.filename() == "quillo-runtime" ? base : base / "quillo";
    std::error_code ec;
    fs::create_directories(folder, ec);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw XPCError(XPCError::Code::serviceUnavailable,
                       "The runtime folder " + folder.string() + " is not a private folder of this user");
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw XPCError(XPCError::Code::serviceUnavailable, "Cannot make " + folder.string() + " private");
    return folder;
}

XPCServiceLocation XPCServiceLocation::standard(const std::string& serviceName,
                                                const std::string& executableName) {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return {serviceName, runtimeFolder() / (serviceName + ".sock"), self.parent_path() / executableName, {}};
}

} // namespace Platform
