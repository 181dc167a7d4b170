#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace Persistence {

class ZipArchiveError : public Platform::QuilloError {
public:
    enum class Code { fileExists, cannotOpen, cannotWrite, cannotRead, unsafeEntryName, checksumMismatch };
    ZipArchiveError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// True for a plain file name: not empty, no '/', '\\' or NUL, not "." or "..".
bool isPlainFileName(const std::string& name);

// Packs the regular files directly inside `folder` at the archive's root,
// stored without compression. Refuses an existing destination.
void packFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                const std::function<void(double)>& progress = nullptr);

// Unpacks into `folder` (which must exist), checking every entry's CRC-32.
// Entries must be plain file names: names with a folder part, "..", absolute
// paths or symbolic links are refused before anything is written. Returns
// the names written.
std::vector<std::string> unpackArchive(const std::filesystem::path& archive,
                                       const std::filesystem::path& folder,
                                       const std::function<void(double)>& progress = nullptr);

} // namespace Persistence
