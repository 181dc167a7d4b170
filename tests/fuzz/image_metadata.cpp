// JPEG, TIFF or HEIC bytes read by the image metadata reader over exiv2.
#include <exception>

#include "Core/ImageIO/ImageMetadataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Platform::Data bytes(data, data + size);
    try {
        (void)Core::ImageMetadataReader::read({}, &bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
