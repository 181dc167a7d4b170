#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace CatalogKit {

// The disk space the regular files of the given extensions (lower case,
// without the dot) take anywhere below `folder`, hidden items and package
// contents included. Other items with an extension are logged as ignored.
// Throws std::filesystem::filesystem_error when the folder cannot be
// enumerated to its end or an item cannot be examined.
std::uint64_t allocatedSizeOfDirectory(const std::filesystem::path& folder,
                                       const std::set<std::string>& forTypes);

} // namespace CatalogKit
