/*
 * Recognises package folders by looking up their extension, lower-cased and without its dot, in a
 * fixed set; isPackage first asks the file system whether the path is a folder.
 */
#include "Core/FileSystemPackages/FileSystemPackages.h"

#include <algorithm>

namespace Core::FileSystemPackages {

// The set is built on the first call and lives until the program ends, so the reference stays
// valid. A new entry must be lower-case to match.
const std::set<std::string>& packageExtensions() {
    static const std::set<std::string> extensions{
        "app",
        "bundle",
        "framework",
        "plugin",
        "kext",
        "xpc",
        "appex",
        "photoslibrary",
        "photolibrary",
        "migratedphotolibrary",
        "migratedphotoslibrary",
        "aplibrary",
        "migratedaplibrary",
        "imovielibrary",
        "theater",
        "tvlibrary",
        "musiclibrary",
        "fcpbundle",
        "finalcutprolibrary",
        "rtfd",
        "pages",
        "numbers",
        "key",
        "logicx",
        "band",
        "lrlibrary",
        "cocatalog",
        "cocatalogdb",
        "flexolibrary",
        "playground",
        "xcodeproj",
        "xcworkspace",
        "scptd",
        "mpkg",
        "pkg",
    };
    return extensions;
}

bool hasPackageExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Rejects an empty extension and a lone dot. A name such as ".app" has no extension for
    // std::filesystem, so it fails here too.
    if (ext.size() < 2)
        return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return packageExtensions().count(ext) > 0;
}

bool isPackage(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_directory(status))
        return false;
    return hasPackageExtension(path);
}

} // namespace Core::FileSystemPackages
