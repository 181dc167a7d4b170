#include "Platform/Folders/Folders.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace Platform {
namespace {

std::optional<fs::path> passwdHome() {
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir == '/')
        return fs::path(result->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> absolutePath(const std::optional<std::string>& value) {
    if (value && !value->empty() && value->front() == '/')
        return fs::path(*value);
    return std::nullopt;
}

} // namespace

FolderEnvironment FolderEnvironment::process() {
    FolderEnvironment environment;
    environment.variable = [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
    environment.accountHome = passwdHome;
    return environment;
}

BaseFolders::BaseFolders() : environment_(FolderEnvironment::process()) {}
BaseFolders::BaseFolders(FolderEnvironment environment) : environment_(std::move(environment)) {}

std::optional<fs::path> BaseFolders::absoluteVariable(const std::string& name) const {
    return environment_.variable ? absolutePath(environment_.variable(name)) : std::nullopt;
}

std::optional<fs::path> BaseFolders::home() const {
    if (auto home = absoluteVariable("HOME"))
        return home;
    return environment_.accountHome ? environment_.accountHome() : std::nullopt;
}

std::optional<fs::path> BaseFolders::accountHome() const {
    if (environment_.accountHome)
        if (auto home = environment_.accountHome())
            return home;
    return absoluteVariable("HOME");
}

std::optional<fs::path> BaseFolders::baseFolder(const std::string& variable,
                                                const fs::path& underHome) const {
    if (auto value = absoluteVariable(variable))
        return value;
    if (auto base = home())
        return *base / underHome;
    return std::nullopt;
}

std::optional<fs::path> BaseFolders::dataHome() const {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> BaseFolders::configHome() const {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> BaseFolders::cacheHome() const {
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> BaseFolders::stateHome() const {
    return baseFolder("XDG_STATE_HOME", ".local/state");
}

std::optional<fs::path> BaseFolders::picturesFolder() const {
    return baseFolder("XDG_PICTURES_DIR", "Pictures");
}

std::optional<fs::path> BaseFolders::runtimeDir() const {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

std::vector<fs::path> BaseFolders::dataDirs() const {
    std::vector<fs::path> folders;
    auto text = environment_.variable ? environment_.variable("XDG_DATA_DIRS") : std::nullopt;
    if (text) {
        for (std::size_t i = 0; i <= text->size();) {
            auto j = std::min(text->find(':', i), text->size());
            if (auto folder = absolutePath(text->substr(i, j - i)))
                folders.push_back(*folder);
            i = j + 1;
        }
    }
    if (folders.empty())
        folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

fs::path BaseFolders::privateRuntimeFolder() const {
    if (auto runtime = runtimeDir())
        return makePrivateFolder(*runtime / "quillo");
    if (auto cache = cacheHome())
        return makePrivateFolder(*cache / "quillo" / "run");
    throw FoldersError(FoldersError::Code::noHomeFolder, "No runtime or home folder is known for this user.");
}

fs::path BaseFolders::privateCacheFolder() const {
    if (auto cache = cacheHome())
        return makePrivateFolder(*cache / "quillo");
    throw FoldersError(FoldersError::Code::noHomeFolder, "No home folder is known for this user.");
}

fs::path makePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder) || ::chmod(folder.c_str(), 0700) != 0)
        throw FoldersError(FoldersError::Code::cannotCreateFolder,
                           "Cannot create the private folder " + folder.string() +
                               (ec ? ": " + ec.message() : std::string()));
    return folder;
}

std::optional<fs::path> runningExecutable() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return std::nullopt;
    return self;
}

std::optional<fs::path> codeUnitContaining(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return std::nullopt;
    // The program itself has no name in the loader's map; the loader names it
    // only as it was started, so ask the system for its file.
    if (!map || !map->l_name || map->l_name[0] == '\0')
        return runningExecutable();
    return fs::path(map->l_name).lexically_normal();
}

} // namespace Platform
