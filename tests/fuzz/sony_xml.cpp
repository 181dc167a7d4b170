// The XML file Sony cameras write beside a clip, read for the camera's values.
#include "CoreMediaIO/Video/SonyCameraMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CoreMediaIO::CameraMetadataParserDelegate delegate;
    (void)CoreMediaIO::parseXML(Platform::Data(data, data + size), delegate);
    return 0;
}
