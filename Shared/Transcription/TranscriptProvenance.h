/*
 * Records which model made a transcript and whether its text was translated, and decides from that
 * whether transcribing again is worth offering. Each channel is classified first, the channels are
 * then combined into one value, and that value is stored beside the model. The decision compares
 * this record with the current model and translation setting.
 */
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Shared/Transcription/TranscriptionModel.h"

namespace Shared {

enum class TranscriptTranslation { englishSpeech, original, translatedToEnglish };

inline TranscriptTranslation transcriptTranslation(bool transcriptIsEnglish, bool sourceIsEnglish) {
    if (sourceIsEnglish)
        return TranscriptTranslation::englishSpeech;
    return transcriptIsEnglish ? TranscriptTranslation::translatedToEnglish : TranscriptTranslation::original;
}

// The first channel that is not English speech decides.
inline TranscriptTranslation combined(const std::vector<TranscriptTranslation>& channels) {
    // Order counts: englishSpeech, original, translatedToEnglish gives original. An empty list
    // gives englishSpeech.
    for (auto t : channels)
        if (t != TranscriptTranslation::englishSpeech)
            return t;
    return TranscriptTranslation::englishSpeech;
}

// How a stored transcript was produced.
struct TranscriptProvenance {
    std::optional<TranscriptionModel> model;
    TranscriptTranslation translation = TranscriptTranslation::englishSpeech;
    friend bool operator==(const TranscriptProvenance&, const TranscriptProvenance&) = default;

    // Whether to offer transcribing again with the current model.
    bool suggestsRetranscription(TranscriptionModel current, bool translatesToEnglish, bool languageCovered,
                                 const std::function<bool(TranscriptionModel)>& canRun) const {
        // base is taken as runnable without asking canRun. Any other model that cannot run would
        // fall back to base, and then nothing is offered.
        auto running = current == TranscriptionModel::base
                           ? current
                           : (canRun(current) ? current : TranscriptionModel::base);
        if (running != current)
            return false;
        if (!languageCovered)
            return false;
        if (!model)
            return true;
        if (*model == current) {
            // With the same model a new run pays off only if translation would change the text: a
            // small transcript left original is offered once translatesToEnglish is on.
            // largeV3Turbo and parakeetV3 do not translate, so they stop here.
            bool translates = current == TranscriptionModel::base || current == TranscriptionModel::small;
            if (!translates || translation == TranscriptTranslation::englishSpeech)
                return false;
            return (translation == TranscriptTranslation::original && translatesToEnglish) ||
                   (translation == TranscriptTranslation::translatedToEnglish && !translatesToEnglish);
        }
        // A different model must count as a step up: base to small is offered, largeV3Turbo to
        // small is not. Translation plays no part here.
        switch (current) {
        case TranscriptionModel::base:
            return false;
        case TranscriptionModel::small:
            return *model == TranscriptionModel::base;
        default:
            return true;
        }
    }
};

} // namespace Shared
