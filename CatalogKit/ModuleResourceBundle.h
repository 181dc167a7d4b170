#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace CatalogKit {

// Marks the kit's code, so that the loader can say which code unit holds it.
class BundleFinder {};

// The directory bundle that holds the kit's string table and resources.
inline constexpr const char* kModuleResourceBundleName = "TavikCatalogKit_TavikCatalogKit.bundle";

// Where the bundle is looked for, in order: the program's resource folder
// (<program folder>/../share/quillo), the resource folder of the code unit
// that holds the kit, then the program's own folder. A place the system
// cannot give is left out.
std::vector<std::filesystem::path> moduleResourceBundleCandidates();

// The first candidate with the bundle folder inside it, none when no place has it.
std::optional<std::filesystem::path>
resolveModuleResourceBundle(const std::vector<std::filesystem::path>& candidates);

// The bundle of the given places; the program stops when none has it.
std::filesystem::path requireModuleResourceBundle(const std::vector<std::filesystem::path>& candidates);

// The kit's bundle, resolved once per process; the program stops without it.
const std::filesystem::path& moduleResourceBundle();

} // namespace CatalogKit
