#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

struct RunningApplication {
    std::string bundleIdentifier;
    pid_t processIdentifier = 0;
    std::filesystem::path executableURL;
};

// Applications by bundle identifier, and opening files and addresses. Linux
// has no bundle identifiers: an identifier names an application only when
// the setting "WorkspaceApplications" (a dictionary of identifier to program
// path or name) maps it to a program; every other identifier answers "not
// installed" and "not running". Opening goes through `xdg-open`, or through
// the mapped program, started detached from this process.
class Workspace {
public:
    using ApplicationMap = std::map<std::string, std::string>;
    // Starts `program` with `arguments` without waiting for it; false when
    // it could not be started.
    using Launcher =
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

    static constexpr const char* applicationsSettingKey = "WorkspaceApplications";

    // The mapping of the standard user defaults and the real launcher.
    Workspace();
    Workspace(ApplicationMap applications, Launcher launcher);

    // The mapped program's path when it exists and may be run.
    std::optional<std::filesystem::path> urlForApplication(const std::string& bundleIdentifier) const;
    // The processes of the mapped program that run now (none when unmapped).
    std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const;

    // Opens a file (made absolute) or an address with its default application.
    // An address starting with '-' is refused, so it is never read as an option.
    bool open(const std::string& fileOrAddress) const;
    // Opens files with the application at `applicationURL`.
    bool open(const std::vector<std::filesystem::path>& files,
              const std::filesystem::path& applicationURL) const;
    // Shows the folder of the first item in the file manager.
    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) const;

    // A folder whose extension names a package type (a catalog library
    // bundle, for example) is a file package.
    bool isFilePackage(const std::filesystem::path& path) const;

    // Starts the program in its own session (`setsid -f`), so that it
    // outlives this process and is never our child to reap.
    static bool launchDetached(const std::string& program, const std::vector<std::string>& arguments);

private:
    ApplicationMap applications_;
    Launcher launcher_;
};

} // namespace Platform
