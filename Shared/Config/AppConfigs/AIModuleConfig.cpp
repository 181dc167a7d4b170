/*
 * Connects the AI module's settings to their keys. A changed thread count shows only in a group
 * created afterwards, while a changed neighbour count shows at the next call. Both kinds obtain
 * the store through d(), so no group keeps a UserDefaults object of its own. A search index folder
 * that cannot be resolved becomes an empty optional instead of a failed construction.
 */
#include "Shared/Config/AppConfigs/AIModuleConfig.h"

#include <algorithm>

#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Config/QuilloApp.h"
#include "Shared/Localization/SharedStrings.h"

namespace Shared {
namespace {
using K = InstancePrefKeys;
Platform::UserDefaults d() {
    return AppConfig::defaults();
}
} // namespace

bool AIModuleAppConfig::FeaturesFlags::activateSearchWithClip() const {
    return K::ActivateSearchWithClip.get(d());
}
bool AIModuleAppConfig::FeaturesFlags::shouldActivateFaceRecognition() const {
    return K::shouldActivateFaceRecognition.get(d());
}
bool AIModuleAppConfig::FeaturesFlags::shouldActivateAutoFaceAnnotation() const {
    return K::shouldActivateAutoFaceAnnotation.get(d());
}

// Members are initialised in the order the header declares them, whatever the order written here.
// Those missing from this list take their in-class values, such as 5 for
// segmentDropFrameTolerance. The label is looked up now and kept, so a later change of language
// does not reach it.
AIModuleAppConfig::Faces::Faces()
    : unknowFaceLabel(SharedStrings::localized("Faces.UntaggedLabel", "the label give to untagged faces")),
      customConcurrentAISubtasks(AppConfig::customConcurrentAISubtasks()),
      minConcurrentAISubtasks(QuilloApp::Hardware::maxConcurrentAISubtasks),
      maxConcurrentAISubtasks(QuilloApp::Hardware::maxConcurrentAISubtasks),
      numberOfThreadForParallelDBSCAN(K::FacesNumberOfThreadForParallelDBSCAN.get(d())),
      numberOfThreadForRunningFaissSearch(K::FacesNumberOfThreadForRunningFaissSearch.get(d())),
      numberOfThreadForRunningFaissAdd(K::FacesNumberOfThreadForRunningFaissAdd.get(d())) {}

std::int64_t AIModuleAppConfig::Faces::numberOfNeighboursToCluster() const {
    return K::FacesNumNeighboorsToCluster.get(d());
}
std::int64_t AIModuleAppConfig::Faces::numberOfNeighboursToSearch() const {
    return K::FacesNumNeighboorsToSearch.get(d());
}

// The cast keeps the lowest eight bits of the predictor options, so values from 0 to 255 pass
// unchanged.
AIModuleAppConfig::Aesthetics::Aesthetics()
    : clipPredictorOptions(static_cast<std::uint8_t>(AppConfig::clipPredictorOptions())),
      customConcurrentAISubtasks(AppConfig::customConcurrentAISubtasks()),
      minConcurrentAISubtasks(QuilloApp::Hardware::maxConcurrentAISubtasks),
      maxConcurrentAISubtasks(QuilloApp::Hardware::maxConcurrentAISubtasks) {}

bool AIModuleAppConfig::Aesthetics::computeNima() const {
    return K::AIComputeNima.get(d());
}
// Reads the same key as FeaturesFlags::activateSearchWithClip, so the two answers switch together.
bool AIModuleAppConfig::Aesthetics::computeClip() const {
    return K::ActivateSearchWithClip.get(d());
}
bool AIModuleAppConfig::Aesthetics::computeColorHarmony() const {
    return K::AIComputeColorHarmony.get(d());
}
bool AIModuleAppConfig::Aesthetics::computeColorScores() const {
    return K::AIComputeColorScores.get(d());
}
bool AIModuleAppConfig::Aesthetics::computeSaliency() const {
    return K::AIComputeSaliency.get(d());
}
bool AIModuleAppConfig::Aesthetics::detectStyles() const {
    return K::AIComputeStyleDetection.get(d());
}
bool AIModuleAppConfig::Aesthetics::detectDefects() const {
    return K::AIComputeDefectDetection.get(d());
}
bool AIModuleAppConfig::Aesthetics::detectFaces() const {
    return K::AIComputeFaceDetection.get(d());
}
// enableVideoAudioTranscription is a function that returns the key, hence the extra parentheses.
bool AIModuleAppConfig::Aesthetics::transcriptAudio() const {
    return K::enableVideoAudioTranscription().get(d());
}
bool AIModuleAppConfig::Aesthetics::Colors::extractTwoColorPalettes() const {
    return K::ExtractTwoColorPalettes.get(d());
}

bool AIModuleAppConfig::Content::detectContent() const {
    return K::AIDetectContent.get(d());
}
double AIModuleAppConfig::Content::thresholdClipSearch() const {
    return K::thresholdClipSearch.get(d());
}

// The limit on clip indexations is four less than the processor count, but at least 2: 12
// processors give 8, while 6, 4 and 1 all give 2. The custom value is stored beside this limit and
// is not clamped to it.
AIModuleAppConfig::Indexing::Indexing(const DataLocations& locations)
    : translateUsingExternalService(K::useEnglishTranslationInQuery.get(d())),
      translationCodeLangage(K::defaultLanguageForSearch.get(d())),
      customConcurrentClipIndexation(AppConfig::customConcurrentClipIndexation()),
      maxConcurrentClipIndexations(std::max(AppConfig::processorCount() - 4, 2)),
      indexType(AppConfig::searchIndexType()) {
    try {
        // This try covers the folder lookup alone; an exception from the initialiser list above
        // still ends the construction.
        usearchIndexURL = locations.searchIndexURL();
    } catch (const std::exception&) {
        usearchIndexURL.reset();
    }
}

std::int64_t AIModuleAppConfig::Indexing::rangeSearchMaxNeighborsCount() const {
    return K::rangeSearchMaxNeighborsCount.get(d());
}
std::int64_t AIModuleAppConfig::Indexing::hnswMaxEfSearch() const {
    return K::hnswMAxEfSearch.get(d());
}

} // namespace Shared
