/*
 * Supplies the two things the key list needs at run time: a default that depends on the processor,
 * and a set of first-start values stored under the names the keys use.
 */
#include "Shared/Config/InstancePrefKeys.h"

#include "Shared/Utils/CPUArchitecture.h"

namespace Shared {

InstancePrefKeys::Bool InstancePrefKeys::enableVideoAudioTranscription() {
    return Bool{"enableVideoAudioTranscription", CPUArchitectureInfo::current() == CPUArchitecture::arm64};
}

void registerFirstStartDefaults(Platform::UserDefaults& defaults) {
    // The names repeat the literals in InstancePrefKeys and nothing ties them together at compile
    // time, so a renamed key must be changed in both places.
    const std::pair<const char*, Platform::JSON> values[] = {
        {"AIComputeNima", true},
        {"AIComputeColorHarmony", true},
        {"AIComputeColorScores", true},
        {"AIComputeStyleDetection", true},
        {"ExtractTwoColorPalettes", true},
        {"AIComputeSaliency", true},
        {"enableVideoAudioTranscription", true},
        {"AIComputeDefectDetection", false},
        {"AIComputeFaceDetection", true},
        {"AIDetectContent", true},
        {"isFaceIndexationEnabled", true},
        {"NimaAestheticWeightValue", 1},
        {"VisionAestheticWeightValue", 1},
        {"UseAdvancedInstantsDetection", true},
        {"UseMetadataInInstantsDetection", true},
        {"AdvancedInstantsDetectionSimilarityStragegy", 0},
        {"MetadataDetectionSimilarityStragegy", 0},
        {"ExcludeSmallImagesFromIngestion", false},
        {"MinSizeForIngestedImages", 256},
    };
    // Absence is tested key by key, so an entry added to the list later is still written for a
    // store that already holds the others.
    for (const auto& [key, value] : values)
        if (!defaults.object(key))
            defaults.set(value, key);
}

} // namespace Shared
