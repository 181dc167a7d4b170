#include "Platform/Foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace Platform {

std::optional<FileLock> FileLock::lock(const std::filesystem::path& file, bool wait) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileLockError(FileLockError::Code::cannotOpen,
                            "cannot open the lock file " + file.string() + ": " + std::strerror(errno));
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::nullopt;
        throw FileLockError(FileLockError::Code::cannotLock,
                            "cannot lock " + file.string() + ": " + std::strerror(error));
    }
    return FileLock(fd);
}

FileLock FileLock::acquire(const std::filesystem::path& file) {
    return std::move(*lock(file, true));
}

std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& file) {
    return lock(file, false);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    unlock();
}

void FileLock::unlock() {
    if (fd_ < 0)
        return;
    // Closing the only descriptor of the open file releases the lock.
    ::close(fd_);
    fd_ = -1;
}

namespace {
void syncPath(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    int rc = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::system_error(error, std::generic_category(), "cannot sync " + path.string());
}
} // namespace

void syncFile(const std::filesystem::path& file) {
    syncPath(file, O_RDONLY);
}

void syncFolder(const std::filesystem::path& folder) {
    syncPath(folder, O_RDONLY | O_DIRECTORY);
}

} // namespace Platform
