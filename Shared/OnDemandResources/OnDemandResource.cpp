/*
 * Derives file names from resource addresses, builds the error texts and unpacks archives with
 * system tools. A file name's extension selects a command from a fixed table. That command reads
 * the member list with libarchive first, runs the tool in the destination folder and then walks
 * the result. A member or an unpacked item that is neither a regular file nor a folder ends in an
 * exception, so the caller must unpack into a folder it can throw away.
 */
#include "Shared/OnDemandResources/OnDemandResource.h"

#include <archive.h>
#include <archive_entry.h>

#include "Platform/Process/Process.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

// The names become part of the exception text. The switch has no default, so a compiler can warn
// about a code that is not handled; the last line serves values outside the enumeration.
const char* codeName(OnDemandResourceError::Code c) {
    switch (c) {
    case OnDemandResourceError::Code::downloadError:
        return "downloadError";
    case OnDemandResourceError::Code::unknownRessource:
        return "unknownRessource";
    case OnDemandResourceError::Code::failedToAccessResourceServer:
        return "failedToAccessResourceServer";
    case OnDemandResourceError::Code::failedToWriteRessource:
        return "failedToWriteRessource";
    case OnDemandResourceError::Code::notEnoughSpaceOnDisk:
        return "notEnoughSpaceOnDisk";
    case OnDemandResourceError::Code::cannotCheckSpaceOnDisk:
        return "cannotCheckSpaceOnDisk";
    case OnDemandResourceError::Code::alreadyFetching:
        return "alreadyFetching";
    case OnDemandResourceError::Code::illegalChangeOfRoot:
        return "illegalChangeOfRoot";
    }
    return "unknown";
}

// Compares whole path components, so "a/../b" is refused while "a..b" passes. Absolute names are
// refused because they do not stay below the destination.
bool unsafeMemberPath(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return true;
    for (const auto& part : fs::path(name))
        if (part == "..")
            return true;
    return false;
}

} // namespace

// Gives the last part of the path without query or fragment: "/a/b.zip?v=2" is cut to "/a/b.zip"
// and yields "b.zip". The result is empty when there is no path.
std::string lastPathComponent(const std::string& url) {
    std::string path = url;
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        // An address with a host but no path gives an empty path, so the host is not mistaken for
        // a file name.
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // Cut before slashes are examined, because a query may contain slashes of its own.
    if (auto q = path.find_first_of("?#"); q != std::string::npos)
        path.resize(q);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the text after the last dot, "zip" for "pack.zip". A name that merely starts with a dot,
// such as ".profile", has no extension.
std::string pathExtension(const std::string& fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return fileName.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

std::string OnDemandResource::localFileName() const {
    return lastPathComponent(url);
}

// With a reason the text reads like "downloadError(reason: timeout)". The base class is built
// first, so reason is still intact there and is moved only afterwards.
OnDemandResourceError::OnDemandResourceError(Code code, std::string reason)
    : QuilloError(reason.empty() ? codeName(code) : std::string(codeName(code)) + "(reason: " + reason + ")"),
      code_(code), reason_(std::move(reason)) {}

OnDemandInstallError OnDemandInstallError::unarchiveFailed(int status) {
    return OnDemandInstallError(Code::unarchiveFailed,
                                "unarchiveFailed(status: " + std::to_string(status) + ")", status, {});
}
OnDemandInstallError OnDemandInstallError::missingItem(const std::string& name) {
    return OnDemandInstallError(Code::missingItem, "missingItem(name: " + name + ")", 0, name);
}
OnDemandInstallError OnDemandInstallError::unsafeArchive(const std::string& member) {
    return OnDemandInstallError(Code::unsafeArchive, "unsafeArchive(member: " + member + ")", 0, member);
}

// Reads the headers without extracting anything and throws at the first member that is not
// acceptable, so the tool is not started on such an archive.
void checkArchiveMembers(const fs::path& archivePath) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    // Frees the reader on the throwing paths as well.
    struct Closer {
        struct archive* a;
        ~Closer() { archive_read_free(a); }
    } closer{a};
    if (archive_read_open_filename(a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw OnDemandInstallError::unarchiveFailed(-1);
    struct archive_entry* entry;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        // A member without a name becomes an empty string, which unsafeMemberPath refuses.
        std::string name = raw ? raw : "";
        auto type = archive_entry_filetype(entry);
        // A link could lead a later member outside the destination, so links are refused along
        // with devices, pipes and other special files.
        if (unsafeMemberPath(name) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
            throw OnDemandInstallError::unsafeArchive(name);
        archive_read_data_skip(a);
    }
    // The loop stops at any result but a plain success. Only the regular end of the archive counts
    // as complete; a damaged one is reported with status -1, since no tool has run.
    if (r != ARCHIVE_EOF)
        throw OnDemandInstallError::unarchiveFailed(-1);
}

void SystemUnarchiveCommand::unarchive(const fs::path& archive, const fs::path& destination) const {
    checkArchiveMembers(archive);
    Platform::ProcessConfiguration config;
    config.executable = command;
    config.arguments = params;
    config.arguments.push_back(archive.string());
    // The tools unpack into their working directory. The archive path should therefore be
    // absolute, as a relative one would be looked up from there.
    config.currentDirectory = destination;
    auto result = Platform::Process::run(config);
    if (!result.succeeded())
        throw OnDemandInstallError::unarchiveFailed(result.terminationStatus);
    // What the tool made must hold no link, whatever it was told.
    std::error_code ec;
    // increment(ec) reports errors through ec instead of throwing, and an error ends the loop. The
    // test after the loop keeps a partly read folder from passing as checked.
    for (auto it = fs::recursive_directory_iterator(destination, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto status = it->symlink_status();
        if (fs::is_symlink(status) || !(fs::is_regular_file(status) || fs::is_directory(status)))
            throw OnDemandInstallError::unsafeArchive(fs::relative(it->path(), destination).string());
    }
    if (ec)
        throw fs::filesystem_error("Cannot list the unpacked archive", destination, ec);
}

// Built on the first call and shared from then on. The archive path is appended to the parameters,
// so the "f" of tar must come last. For unzip, "-o" overwrites without asking, as a question would
// have nobody to answer it.
const std::map<std::string, std::shared_ptr<const UnarchiveCommand>>& unarchiveCommands() {
    static const auto table = [] {
        std::map<std::string, std::shared_ptr<const UnarchiveCommand>> t;
        auto make = [](std::string cmd, std::vector<std::string> params) {
            return std::make_shared<const SystemUnarchiveCommand>(std::move(cmd), std::move(params));
        };
        t["zip"] = make("/usr/bin/unzip", {"-o", "-q"});
        t["tar"] = make("/usr/bin/tar", {"-xf"});
        t["tgz"] = make("/usr/bin/tar", {"-zxf"});
        t["tbz"] = make("/usr/bin/tar", {"-jxf"});
        t["txz"] = make("/usr/bin/tar", {"-Jxf"}); // xz, not gzip
        t["tar.gz"] = make("/usr/bin/tar", {"-zxf"});
        t["tar.xz"] = make("/usr/bin/tar", {"-Jxf"});
        t["tar.lzma"] = make("/usr/bin/tar", {"--lzma", "-xf"});
        t["tar.bz2"] = make("/usr/bin/tar", {"-jxf"});
        return t;
    }();
    return table;
}

// Null means that the file is not a known archive; install() then moves it into place as it is.
std::shared_ptr<const UnarchiveCommand> unarchiveCommand(const fs::path& file) {
    auto ext = pathExtension(file.filename().string());
    auto& table = unarchiveCommands();
    auto it = table.find(ext);
    return it == table.end() ? nullptr : it->second;
}

} // namespace Shared
