#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/QuilloError.h"

namespace Shared {

class QuilloConfigurationError : public Platform::QuilloError {
public:
    enum class Code { invalidRootFolder, invalidRootExtension };
    static QuilloConfigurationError invalidRootFolder(const std::string& path) {
        return QuilloConfigurationError(Code::invalidRootFolder, "invalidRootFolder(path: " + path + ")",
                                        path);
    }
    Code code() const { return code_; }
    const std::string& path() const { return path_; }

private:
    QuilloConfigurationError(Code c, const std::string& what, std::string path)
        : QuilloError(what), code_(c), path_(std::move(path)) {}
    Code code_;
    std::string path_;
};

// The base folder of the default root cannot be found or created.
class TavikFileManagerError : public Platform::QuilloError {
public:
    enum class Code { failToGetApplicationSupportDir, failToCreateApplicationFolderInApplicationSupportDir };
    TavikFileManagerError(Code c, const std::string& what) : QuilloError(what), code_(c) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The root folder of the application's data and the fixed items inside it.
// Only the default root is ever created; everything else is computed.
class DataLocations {
public:
    // Over the standard defaults and the user's pictures folder.
    DataLocations();
    DataLocations(Platform::UserDefaults defaults, std::filesystem::path picturesFolder);

    // $XDG_PICTURES_DIR, else ~/Pictures.
    static std::filesystem::path userPicturesFolder();

    std::optional<std::filesystem::path>
    quilloRootFolderURL(const std::optional<std::string>& appending = {}) const;
    std::optional<std::filesystem::path> rootSubfolderURL(const std::string& name) const;
    std::optional<std::filesystem::path> rootItemURL(const std::string& name, bool isDirectory) const;
    std::optional<std::filesystem::path> thumbnailsFolderURL() const {
        return rootSubfolderURL("Thumbnails");
    }
    std::optional<std::filesystem::path> previewsFolderURL() const { return rootSubfolderURL("Previews"); }
    std::optional<std::filesystem::path> searchIndexURL() const { return rootItemURL("index.search", false); }
    std::optional<std::filesystem::path> cloudsFolderURL() const { return rootItemURL("Clouds", true); }
    std::optional<std::filesystem::path> integrityFolderURL() const { return rootItemURL("Integrity", true); }
    std::optional<std::filesystem::path> cloudsSubfolderURL(const std::string& name) const;
    std::optional<std::filesystem::path> integritySubfolderURL(const std::string& name) const;
    std::optional<std::filesystem::path> thumbnailsSubfolderURL(const std::string& relativePath) const;
    // Throws std::filesystem::filesystem_error when there is none to remove.
    void removeThumbnailsFolder() const;

private:
    Platform::UserDefaults defaults_;
    std::filesystem::path picturesFolder_;
};

} // namespace Shared
