// An XMP sidecar beside a RAW master as the folder reader opens it, the Nitro
// editor's variant included (its adjustment stack is read as well).
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"
#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using CatalogKit::SideCarMetadata;
    const auto& path = QuilloFuzz::writeInput(data, size, ".xmp");
    auto master = path;
    master.replace_extension(".nef");
    auto definition = CatalogKit::XmpSideCarDefinition::make(path.string(), master.string());
    if (!definition)
        return 0;
    for (const auto& version : definition->sideCarVersions()) {
        (void)definition->value(version, SideCarMetadata::Rating);
        (void)definition->value(version, SideCarMetadata::Title);
        (void)definition->values(version, SideCarMetadata::Keywords);
        (void)definition->captureDate(version);
        (void)definition->captureDateUTC(version);
        (void)definition->lastEditDate(version);
        (void)definition->flag(version);
        (void)definition->keywords(version);
        (void)definition->imageAdjustmentStack(version);
    }
    (void)definition->keywordLists();
    return 0;
}
