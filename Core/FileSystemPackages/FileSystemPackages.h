#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace Core {

// Folders that the desktop presents as one document or application are told
// apart by their extension here (there is no package bit on Linux).
namespace FileSystemPackages {
// Lower-case extensions without the dot.
const std::set<std::string>& packageExtensions();
// True for a folder (not followed through a link) whose extension is package-like.
bool isPackage(const std::filesystem::path& path);
// The extension test alone, for entries already known to be folders.
bool hasPackageExtension(const std::filesystem::path& path);
} // namespace FileSystemPackages

} // namespace Core
