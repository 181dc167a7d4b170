// A develop preset's XMP text and its tone curves.
#include <pugixml.hpp>

#include "CatalogKit/Conversion/DevelopPresetXMP.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = CatalogKit::parseXMPPreset(std::string(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    for (const auto& node : document->select_nodes("//*")) {
        const auto element = node.node();
        (void)CatalogKit::extractCurve(CatalogKit::integerSequence(element, "crs:ToneCurvePV2012"));
    }
    return 0;
}
