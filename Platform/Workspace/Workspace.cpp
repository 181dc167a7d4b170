/*
 * Maps bundle identifiers to Linux programs, finds their running processes and opens files or
 * addresses. An identifier is looked up in the application map and resolved to a real executable,
 * which is then compared with the entries of /proc. The opening methods only prepare arguments and
 * hand them to the launcher, which is passed in and can therefore be replaced. By default that is
 * launchDetached, with the map read once from the user defaults at construction, so later changes
 * of the setting do not reach an existing object.
 */
#include "Platform/Workspace/Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Process/Process.h"
#include "Platform/UTType/UTType.h"

namespace Platform {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> executableAt(const fs::path& candidate) {
    std::error_code ec;
    // Folders often carry the execute bit too, so the candidate must also be a regular file. The
    // canonical path is returned because /proc shows executables with their links resolved.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return fs::canonical(candidate, ec);
    return std::nullopt;
}

std::optional<fs::path> resolveProgram(const std::string& program) {
    if (program.empty())
        return std::nullopt;
    // As in a shell, a name with a slash is taken as a path and never searched for in PATH.
    if (program.find('/') != std::string::npos)
        return executableAt(program);
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    // Folders are tried in order and the first match wins; empty PATH entries are skipped instead
    // of meaning the current folder.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty())
            if (auto found = executableAt(fs::path(folder) / program))
                return found;
    return std::nullopt;
}

// argv[0] of a process, from /proc/<pid>/cmdline.
std::string firstArgument(const fs::path& processFolder) {
    // Arguments in cmdline end with a zero byte, so reading up to the first one gives argv[0].
    // Kernel threads have an empty cmdline and yield an empty string.
    std::ifstream in(processFolder / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

Workspace::ApplicationMap standardApplications() {
    Workspace::ApplicationMap map;
    auto setting = UserDefaults::standard().dictionary(Workspace::applicationsSettingKey);
    if (!setting)
        return map;
    // Values that are not strings are skipped, so one bad entry does not spoil the rest of the
    // mapping.
    for (const auto& [identifier, program] : setting->items())
        if (program.is_string())
            map[identifier] = program.get<std::string>();
    return map;
}

} // namespace

Workspace::Workspace() : Workspace(standardApplications(), launchDetached) {}

// The launcher must hold a callable, since calling an empty std::function throws
// std::bad_function_call.
Workspace::Workspace(ApplicationMap applications, Launcher launcher)
    : applications_(std::move(applications)), launcher_(std::move(launcher)) {}

std::optional<fs::path> Workspace::urlForApplication(const std::string& bundleIdentifier) const {
    auto mapped = applications_.find(bundleIdentifier);
    if (mapped == applications_.end())
        return std::nullopt;
    return resolveProgram(mapped->second);
}

std::vector<RunningApplication> Workspace::runningApplications(const std::string& bundleIdentifier) const {
    std::vector<RunningApplication> running;
    auto program = urlForApplication(bundleIdentifier);
    if (!program)
        return running;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        // Only the folders of /proc whose names are all digits are processes; the check also lets
        // std::stol below parse the name.
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::error_code linkError;
        // A process may end during the scan, or its link may be unreadable to this user. The error
        // code turns that into no match on the link instead of an exception.
        auto executable = fs::read_symlink(entry.path() / "exe", linkError);
        bool same = !linkError && executable == *program;
        // Scripts run under an interpreter: their first argument names them.
        if (!same) {
            auto first = firstArgument(entry.path());
            same = !first.empty() && (fs::path(first) == *program ||
                                      (first.find('/') == std::string::npos && first == program->filename()));
        }
        if (same)
            running.push_back({bundleIdentifier, pid_t(std::stol(name)), *program});
    }
    return running;
}

bool Workspace::open(const std::string& fileOrAddress) const {
    // The check comes before the path is made absolute, so a relative file called -x is refused as
    // well; ./-x passes and becomes an absolute path.
    if (fileOrAddress.empty() || fileOrAddress.front() == '-')
        return false;
    bool isAddress = fileOrAddress.find("://") != std::string::npos || fileOrAddress.rfind("mailto:", 0) == 0;
    auto argument = isAddress ? fileOrAddress : fs::absolute(fileOrAddress).lexically_normal().string();
    return launcher_("xdg-open", {argument});
}

bool Workspace::open(const std::vector<fs::path>& files, const fs::path& applicationURL) const {
    if (files.empty() || applicationURL.empty())
        return false;
    std::vector<std::string> arguments;
    // Absolute paths begin with a slash, so no file name can be taken for an option by the
    // application.
    for (const auto& file : files)
        arguments.push_back(fs::absolute(file).lexically_normal().string());
    return launcher_(fs::absolute(applicationURL).string(), arguments);
}

bool Workspace::activateFileViewerSelecting(const std::vector<fs::path>& items) const {
    if (items.empty())
        return false;
    // For /home/photos/a.jpg this opens /home/photos. Further items are ignored, even when they
    // lie in other folders.
    return open(fs::absolute(items.front()).lexically_normal().parent_path().string());
}

bool Workspace::isFilePackage(const fs::path& path) const {
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return false;
    auto extension = path.extension().string();
    // Rejects a missing extension and a lone dot, as in "Trip.". For "Trip.photoslibrary" the part
    // after the dot is looked up.
    if (extension.size() < 2)
        return false;
    auto type = UTType::typeWithFilenameExtension(extension.substr(1));
    return type && type->conforms(UTType::package());
}

bool Workspace::launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty())
        return false;
    ProcessConfiguration configuration;
    configuration.executable = "setsid";
    configuration.arguments = {"-f", program};
    configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
    // With -f, setsid forks and returns at once, so the limit applies to this short helper and not
    // to the run time of the started program.
    configuration.timeout = std::chrono::seconds(10);
    try {
        return Process::run(configuration).succeeded();
    } catch (const ProcessError&) {
        return false;
    }
}

} // namespace Platform
