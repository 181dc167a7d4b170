#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace Core {

class TavikFileManagerErrors : public Platform::QuilloError {
public:
    enum class Code {
        failToGetApplicationSupportDir,
        failToAccessGroupContainer,
        failToWriteInGroupContainer,
        failToCreateApplicationFolderInApplicationSupportDir,
        emptyAccountID,
        emptyApplicationKey,
        bucketIsNotInitialized,
        malformedListOfFilesJSON,
    };
    explicit TavikFileManagerErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// Free names, application folders and the user's home folder. The free-name
// searches reserve the name they return by creating it as an empty file
// (O_EXCL), so a file made by someone else in between is never taken over.
namespace FileHelpers {

std::filesystem::path uniqueFileURL(const std::filesystem::path& in, const std::string& baseName,
                                    const std::string& extension);
std::filesystem::path uniqueFileURLFor(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& contentType);
std::filesystem::path uniqued(const std::filesystem::path& url, const std::string& conformingTo);
std::filesystem::path uniquePath(const std::filesystem::path& path);
// Creates the folder itself; `mode` defaults to 0777 less the umask.
std::filesystem::path createUniqueDirectory(const std::filesystem::path& in,
                                            const std::optional<std::string>& name = std::nullopt,
                                            std::optional<unsigned> mode = std::nullopt);
std::filesystem::path applicationFolder(const std::string& named,
                                        const std::optional<std::string>& file = std::nullopt,
                                        bool inPictures = false);
std::filesystem::path groupContainerFolder(const std::string& identifier,
                                           const std::optional<std::string>& subfolder = std::nullopt);
std::filesystem::path groupContainerFile(const std::string& identifier,
                                         const std::optional<std::string>& subfolder,
                                         const std::string& file);
void createParentDirectoryIfNeeded(const std::filesystem::path& url);
std::string realHomeDirectory();
// The program of the first identifier the workspace knows as installed.
std::optional<std::filesystem::path>
firstInstalledApplicationURL(const std::vector<std::string>& bundleIdentifiers);

// The preferred file extension of a type identifier ("public.jpeg" → "jpeg"); empty when unknown.
std::string preferredExtension(const std::string& contentType);

} // namespace FileHelpers
} // namespace Core
