// A .cube LUT file, parsed as the LUT library does.
#include "CoreMediaIO/LUTs/LUTFile.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CoreMediaIO::LUTFile file(QuilloFuzz::writeInput(data, size, ".cube"));
    (void)file.cubeTexture();
    (void)file.ciFilter();
    return 0;
}
