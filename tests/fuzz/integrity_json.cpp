// A folder catalog's integrity file; a damaged one throws.
#include <exception>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)CatalogKit::FinderCatalogIntegrity::decodeIntegrityJSON(
            std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
    }
    return 0;
}
