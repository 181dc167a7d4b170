// The picture-essence probe of an MXF file.
#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)CatalogKit::MXFEssenceProbe::probe(QuilloFuzz::writeInput(data, size, ".mxf").string());
    return 0;
}
