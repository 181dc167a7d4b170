// The manifest.xml of an EIP package; a malformed one throws.
#include <exception>

#include "CatalogKit/Utils/TavikEIPReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)CatalogKit::EIPManifest::decode(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
    }
    return 0;
}
