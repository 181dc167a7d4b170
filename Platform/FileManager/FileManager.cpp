#include "Platform/FileManager/FileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace Platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// 0 on success, else the errno of the failed call.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    // File systems without the flag: link() never replaces either, but only
    // works for non-folders.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return error;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    return 0;
}

fs::path temporarySibling(const fs::path& to) {
    static std::atomic<unsigned> counter{0};
    return to.parent_path() /
           (".quillo-move-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
            to.filename().string());
}

void moveAcrossFileSystems(const fs::path& from, const fs::path& to) {
    const auto staging = temporarySibling(to);
    std::error_code ec;
    fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw std::system_error(ec, "cannot copy " + from.string() + " to " + to.string());
    }
    if (int error = renameNoReplace(staging, to)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        fail(error, "cannot move " + from.string() + " to " + to.string());
    }
    fs::remove_all(from, ec);
    if (ec)
        throw std::system_error(ec, "moved " + from.string() + " to " + to.string() +
                                        " but cannot remove the original");
}

} // namespace

bool itemExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void moveItemWithoutReplacing(const fs::path& from, const fs::path& to) {
    int error = renameNoReplace(from, to);
    if (error == 0)
        return;
    if (error == EXDEV) {
        if (itemExists(to))
            fail(EEXIST, "cannot move " + from.string() + " to " + to.string());
        moveAcrossFileSystems(from, to);
        return;
    }
    fail(error, "cannot move " + from.string() + " to " + to.string());
}

} // namespace Platform
