/*
 * Declares the transcription models, what each can do, the preference keys around them and the
 * rules for choosing a language. A stored model name passes through the bridge, which filters it
 * against the offered list, and the resulting model then limits whether language detection may be
 * used. The language helpers are pure templates: they take the candidates and the supported list
 * as arguments and read no preferences themselves.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Config/DefaultsKey.h"
#include "Shared/OnDemandResources/OnDemandResource.h"

namespace Shared {

enum class TranscriptionModel { base, small, largeV3Turbo, parakeetV3 };
enum class TranscriptionEngine { whisper, fluidAudio };
enum class TranscriptionLanguageCoverage { multilingual, european };

// Drives the name lookup, the offered list and the resource skip list, so a new model must be
// added here as well as to the enumeration. The order is the one the preferences show.
inline constexpr TranscriptionModel kAllTranscriptionModels[] = {
    TranscriptionModel::base, TranscriptionModel::small, TranscriptionModel::largeV3Turbo,
    TranscriptionModel::parakeetV3};

std::string toString(TranscriptionModel model);
std::optional<TranscriptionModel> transcriptionModelFromString(std::string_view raw);
TranscriptionEngine engine(TranscriptionModel model);
TranscriptionLanguageCoverage languageCoverage(TranscriptionModel model);
bool supportsLanguageDetection(TranscriptionModel model);
// Gives 4 for base, 2 for small and 1 for the others, so parakeetV3 gets a number too although its
// engine is not whisper.
int whisperProcessorCount(TranscriptionModel model);

struct TranscriptionModels {
    // The models the preferences offer, in order (all four).
    static const std::vector<TranscriptionModel>& offered();
    // A missing string counts as "base"; an unknown one gives none.
    static std::optional<TranscriptionModel> fromStoredValue(const std::optional<std::string>& stored);
    // The offered model with that raw value, else base.
    static TranscriptionModel offeredModel(const std::optional<std::string>& raw);
    // small up to 8 GiB of memory, else parakeetV3 or largeV3Turbo.
    static TranscriptionModel recommended(bool prefersEuropean,
                                          std::optional<std::uint64_t> physicalMemory = {});
    // The result is a reference to a resource held elsewhere; the caller does not own it.
    static const OnDemandResource& onDemandResource(TranscriptionModel model);
    static std::string resourceID(TranscriptionModel model);
    // Removes the model's installed files through the resource manager.
    static bool removeInstalledFiles(TranscriptionModel model);
    // Ids of optional model resources the predicate rejects.
    static std::set<std::string> skippedResourceIDs(const std::function<bool(TranscriptionModel)>& isPresent);
};

// Reads a stored model only when it is offered; writing none removes it.
struct OfferedTranscriptionModelBridge {
    static std::optional<TranscriptionModel> read(const Platform::UserDefaults& d, const std::string& key);
    static void write(Platform::UserDefaults& d, const std::string& key, TranscriptionModel model);
};

// The strings are the names under which preferences are stored: renaming one abandons the values
// users already have. Inline definitions let every includer share the same key objects.
struct TranscriptionSettingsKeys {
    static inline const DefaultsKey<TranscriptionModel, OfferedTranscriptionModelBridge> transcriptionModel{
        "transcriptionModel", TranscriptionModel::base};
    static inline const DefaultsKey<bool> transcriptionDetectsLanguage{"transcriptionDetectsLanguage", true};
    static inline const DefaultsKey<bool> transcriptionTranslatesToEnglish{"transcriptionTranslatesToEnglish",
                                                                           false};
    static inline const OptionalDefaultsKey<std::string> defaultLanguage{
        "SplitVideoDetailedView.LanguagePicker.defaultLanguage"};
};

// How the language of a transcription is chosen.
struct TranscriptionLanguage {
    // The setting alone is not enough: with parakeetV3 the answer is false even when the user has
    // turned detection on.
    static bool detectsLanguage(bool setting, TranscriptionModel model) {
        return setting && supportsLanguageDetection(model);
    }
    // Tries the preferred language, then the system one, each only if supported. With preferred
    // fr, system de and a list of en and de, the result is de. The fallback is returned unchecked,
    // so the caller must pass one that is supported.
    template <typename L>
    static L resolve(const std::optional<L>& preferred, const std::optional<L>& system, const L& fallback,
                     const std::vector<L>& among) {
        if (preferred && contains(among, *preferred))
            return *preferred;
        if (system && contains(among, *system))
            return *system;
        return fallback;
    }
    // None is a real answer here: it means the language is to be detected. A supported stored
    // language wins even when detection is on, and the fallback serves only when detection is off.
    template <typename L>
    static std::optional<L> resolveOrDetect(const std::optional<L>& stored, bool detects, const L& fallback,
                                            const std::vector<L>& among) {
        if (stored && contains(among, *stored))
            return stored;
        if (detects)
            return std::nullopt;
        return fallback;
    }
    // Only first is tested against the list; otherwise is passed through as it is, even when empty
    // or unsupported.
    template <typename L>
    static std::optional<L> pick(const std::optional<L>& first, const std::optional<L>& otherwise,
                                 const std::vector<L>& among) {
        if (first && contains(among, *first))
            return first;
        return otherwise;
    }

private:
    template <typename L> static bool contains(const std::vector<L>& list, const L& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    }
};

} // namespace Shared
