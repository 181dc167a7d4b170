#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace Shared {

// One downloadable model or database file.
struct OnDemandResource {
    std::string id;
    std::string name;
    std::string url; // address on the resource server
    std::string version;
    std::int64_t size = 0;
    bool isCritical = false;
    bool isDormant = false;

    OnDemandResource() = default;
    OnDemandResource(std::string id, std::string name, std::string url, std::string version,
                     std::int64_t size, bool isCritical)
        : id(std::move(id)), name(std::move(name)), url(std::move(url)), version(std::move(version)),
          size(size), isCritical(isCritical) {}

    // Equal by id and url; the hash covers the id alone.
    friend bool operator==(const OnDemandResource& a, const OnDemandResource& b) {
        return a.id == b.id && a.url == b.url;
    }
    // "name|id"
    std::string description() const { return name + "|" + id; }
    // The file name in the resources folder: the last path component of url.
    std::string localFileName() const;
};

struct OnDemandResourceHash {
    std::size_t operator()(const OnDemandResource& r) const noexcept {
        return std::hash<std::string>()(r.id);
    }
};

// The last path component of a URL's path (query and fragment ignored).
std::string lastPathComponent(const std::string& url);
// Text after the last dot of the last component; empty when there is none.
std::string pathExtension(const std::string& fileName);
std::string deletingPathExtension(const std::string& fileName);

enum class OnDemandDownloadStatus { notStarted, completed, cancelled, failed };

class OnDemandResourceError : public Platform::QuilloError {
public:
    enum class Code {
        downloadError,
        unknownRessource,
        failedToAccessResourceServer,
        failedToWriteRessource,
        notEnoughSpaceOnDisk,
        cannotCheckSpaceOnDisk,
        alreadyFetching,
        illegalChangeOfRoot,
    };
    explicit OnDemandResourceError(Code code, std::string reason = {});
    Code code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    Code code_;
    std::string reason_;
};

class OnDemandInstallError : public Platform::QuilloError {
public:
    enum class Code { unarchiveFailed, missingItem, unsafeArchive };
    static OnDemandInstallError unarchiveFailed(int status);
    static OnDemandInstallError missingItem(const std::string& name);
    // A member with "..", an absolute path, a link or a special file.
    static OnDemandInstallError unsafeArchive(const std::string& member);
    Code code() const { return code_; }
    int status() const { return status_; }
    const std::string& name() const { return name_; }

private:
    OnDemandInstallError(Code code, std::string what, int status, std::string name)
        : QuilloError(std::move(what)), code_(code), status_(status), name_(std::move(name)) {}
    Code code_;
    int status_;
    std::string name_;
};

class UnarchiveCommand {
public:
    virtual ~UnarchiveCommand() = default;
    // Unpacks the archive into the folder or throws.
    virtual void unarchive(const std::filesystem::path& archive,
                           const std::filesystem::path& destination) const = 0;
};

// A system tool run as a child process: command, then params, then the archive.
// The archive's members are checked before the tool runs, and the unpacked
// tree after it: anything that could land outside the folder is refused.
class SystemUnarchiveCommand : public UnarchiveCommand {
public:
    SystemUnarchiveCommand(std::string command, std::vector<std::string> params)
        : command(std::move(command)), params(std::move(params)) {}
    void unarchive(const std::filesystem::path& archive,
                   const std::filesystem::path& destination) const override;

    std::string command;
    std::vector<std::string> params;
};

// Extension to command, built once.
const std::map<std::string, std::shared_ptr<const UnarchiveCommand>>& unarchiveCommands();
std::shared_ptr<const UnarchiveCommand> unarchiveCommand(const std::filesystem::path& file);

// Throws OnDemandInstallError::unsafeArchive for the first member that is
// absolute, has a ".." component, is a link or is not a file or folder;
// throws unarchiveFailed when the archive cannot be read at all.
void checkArchiveMembers(const std::filesystem::path& archive);

} // namespace Shared
