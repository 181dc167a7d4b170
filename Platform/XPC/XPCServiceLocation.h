#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

// Where a service listens and which program serves it.
struct XPCServiceLocation {
    // "io.tavik.QuilloExifService"
    std::string serviceName;
    // The Unix-domain socket, in a private (0700) folder.
    std::filesystem::path socketPath;
    // The service's own executable, started on demand with
    // `--socket <socketPath>` after `arguments`.
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    // The socket "<service name>.sock" in the user's runtime folder for this
    // system ($XDG_RUNTIME_DIR/quillo), the executable beside this process's
    // own executable.
    static XPCServiceLocation standard(const std::string& serviceName, const std::string& executableName);
    // The per-user runtime folder for our sockets, made with mode 0700.
    static std::filesystem::path runtimeFolder();
};

} // namespace Platform
