// A QuickTime or MP4 movie: the moov locator, the box walk and the camera dates.
#include "CatalogKit/Utils/QuickTimeCameraDates.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Platform::Data bytes(data, data + size);
    (void)CatalogKit::QuickTimeCameraDates::boxes(bytes, 0, bytes.size());
    const auto& path = QuilloFuzz::writeInput(data, size, ".mp4");
    (void)CatalogKit::QuickTimeCameraDates::readMovieBox(path);
    (void)CatalogKit::QuickTimeCameraDates::make(path);
    return 0;
}
