// An XMP sidecar or packet as the metadata readers open it.
#include "TavikXMPKit/XMPFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = TavikXMPKit::XMPFile::make(Platform::Data(data, data + size));
    if (!file)
        return 0;
    (void)file->value("dc:title");
    (void)file->values({"dc:subject"});
    (void)file->creationEvent();
    (void)file->prefixes("http://ns.adobe.com/xap/1.0/");
    (void)file->serialized(true);
    return 0;
}
