#include "Platform/XPC/XPCServiceLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "Platform/Folders/Folders.h"
#include "Platform/XPC/XPCError.h"

namespace Platform {
namespace fs = std::filesystem;

fs::path XPCServiceLocation::runtimeFolder() {
    fs::path folder;
    try {
        folder = BaseFolders().privateRuntimeFolder();
    } catch (const FoldersError& error) {
        throw XPCError(XPCError::Code::serviceUnavailable, error.what());
    }
    // Sockets live here: the folder must be a real folder of this user.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw XPCError(XPCError::Code::serviceUnavailable,
                       "The runtime folder " + folder.string() + " is not a private folder of this user");
    return folder;
}

XPCServiceLocation XPCServiceLocation::standard(const std::string& serviceName,
                                                const std::string& executableName) {
    auto folder = runningExecutable().value_or(fs::path()).parent_path();
    return {serviceName, runtimeFolder() / (serviceName + ".sock"), folder / executableName, {}};
}

} // namespace Platform
