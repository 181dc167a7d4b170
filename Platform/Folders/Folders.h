#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class FoldersError : public QuilloError {
public:
    enum class Code {
        noHomeFolder,       // neither $HOME nor the account names a home folder
        cannotCreateFolder, // a private folder could not be made
    };
    FoldersError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Where the base folders are read from; tests give a table instead of the
// process environment.
struct FolderEnvironment {
    // The value of one environment variable, none when unset.
    std::function<std::optional<std::string>(const std::string&)> variable;
    // The home folder of the account in the user database, none when unknown.
    std::function<std::optional<std::filesystem::path>()> accountHome;

    static FolderEnvironment process();
};

// The user's freedesktop.org base folders. A $XDG_* value counts only when it
// is an absolute path; otherwise the standard default under the home folder.
// Values are read on every call, so a changed environment is seen at once.
class BaseFolders {
public:
    BaseFolders();
    explicit BaseFolders(FolderEnvironment environment);

    // $HOME when absolute, else the account's home folder.
    std::optional<std::filesystem::path> home() const;
    // The account's home folder, else $HOME: the user's real home.
    std::optional<std::filesystem::path> accountHome() const;

    std::optional<std::filesystem::path> dataHome() const;   // ~/.local/share
    std::optional<std::filesystem::path> configHome() const; // ~/.config
    std::optional<std::filesystem::path> cacheHome() const;  // ~/.cache
    std::optional<std::filesystem::path> stateHome() const;  // ~/.local/state
    // $XDG_DATA_DIRS' absolute entries in order, else /usr/local/share, /usr/share.
    std::vector<std::filesystem::path> dataDirs() const;
    // $XDG_RUNTIME_DIR when absolute; it has no default.
    std::optional<std::filesystem::path> runtimeDir() const;
    // $XDG_PICTURES_DIR when absolute, else ~/Pictures.
    std::optional<std::filesystem::path> picturesFolder() const;

    // Our own folder for sockets and small runtime files, made private to the
    // user: <runtime>/quillo, or <cache>/quillo/run without a runtime folder.
    std::filesystem::path privateRuntimeFolder() const;
    // Our own folder for caches and large temporary files: <cache>/quillo, private.
    std::filesystem::path privateCacheFolder() const;

private:
    std::optional<std::filesystem::path> absoluteVariable(const std::string& name) const;
    std::optional<std::filesystem::path> baseFolder(const std::string& variable,
                                                    const std::filesystem::path& underHome) const;

    FolderEnvironment environment_;
};

// Creates the folder and its missing parents and leaves the folder itself
// readable by the user alone (0700). Returns the folder; throws FoldersError.
std::filesystem::path makePrivateFolder(const std::filesystem::path& folder);

// The file of the running program, none when the system does not say. Bundled
// resources and helper programs are found beside it.
std::optional<std::filesystem::path> runningExecutable();

// The file of the loaded code unit (the program or a shared library) that
// holds `address`, none when the loader does not know it.
std::optional<std::filesystem::path> codeUnitContaining(const void* address);

} // namespace Platform
