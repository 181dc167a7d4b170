// A DxO sidecar text; a malformed one throws DOPError.
#include <exception>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"

namespace {
void walk(const CatalogKit::DOPParser::Content& content, int depth) {
    (void)content.stringValue();
    (void)content.numberValue();
    if (depth < 64)
        for (const auto& element : content.elements())
            walk(element, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        CatalogKit::DOPParser parser(std::string(reinterpret_cast<const char*>(data), size),
                                     std::chrono::milliseconds(4000));
        if (parser.root())
            walk(*parser.root(), 0);
    } catch (const std::exception&) {
    }
    return 0;
}
