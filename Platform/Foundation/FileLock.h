#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class FileLockError : public QuilloError {
public:
    enum class Code { cannotOpen, cannotLock };
    FileLockError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// An exclusive lock on a lock file, shared by every process that locks the
// same file; held while the object lives. The system drops it when the
// holder exits, however it ends, so a killed process never leaves it taken.
// The file itself stays (created private to the user when missing).
class FileLock {
public:
    // Waits as long as another holder keeps the lock.
    static FileLock acquire(const std::filesystem::path& file);
    // Nothing when another holder has it now.
    static std::optional<FileLock> tryAcquire(const std::filesystem::path& file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Gives the lock up before the object goes.
    void unlock();
    bool isLocked() const { return fd_ >= 0; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    static std::optional<FileLock> lock(const std::filesystem::path& file, bool wait);
    int fd_ = -1;
};

// Durability of renames: a file's contents, and a folder's entries, reach
// the disk before these return. Throw std::system_error.
void syncFile(const std::filesystem::path& file);
void syncFolder(const std::filesystem::path& folder);

} // namespace Platform
