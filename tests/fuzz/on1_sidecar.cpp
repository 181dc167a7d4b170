// An ON1 sidecar (".on1", JSON) beside a RAW master, read as the folder reader does.
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/On1SideCarDefinition.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using CatalogKit::SideCarMetadata;
    const auto& path = QuilloFuzz::writeInput(data, size, ".on1");
    auto master = path;
    master.replace_extension(".nef");
    auto definition = CatalogKit::On1SideCarDefinition::make(path.string(), master.string());
    if (!definition)
        return 0;
    for (const auto& version : definition->sideCarVersions()) {
        (void)definition->value(version, SideCarMetadata::Rating);
        (void)definition->value(version, SideCarMetadata::Title);
        (void)definition->values(version, SideCarMetadata::Keywords);
        (void)definition->captureDate(version);
    }
    return 0;
}
