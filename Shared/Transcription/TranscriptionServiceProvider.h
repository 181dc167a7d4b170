/*
 * Hands out a transcription service together with the model it was built for. Each call to
 * service() reads the setting again, falls back to base if needed and reuses the single cached
 * service while the resulting model stays the same. Marking or clearing a model drops its cached
 * service, so the next call decides and builds anew. One mutex guards the cache and the unloadable
 * set.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "Shared/Transcription/TranscriptionModel.h"
#include "Shared/Utils/SharedLog.h"

namespace Shared {

// Picks the model of each transcription (the chosen one when it can run,
// else base), builds its service once and remembers models that failed to load.
template <typename Service> class TranscriptionServiceProvider {
public:
    using CanRun = std::function<bool(TranscriptionModel)>;
    using MakeService = std::function<std::shared_ptr<Service>(TranscriptionModel)>;

    TranscriptionServiceProvider(Platform::UserDefaults defaults, CanRun canRun, MakeService makeService)
        : defaults_(std::move(defaults)), canRun_(std::move(canRun)), makeService_(std::move(makeService)) {}

    std::pair<TranscriptionModel, std::shared_ptr<Service>> service() {
        // Held while canRun_ and makeService_ run, so neither may call back into this provider:
        // the mutex is not recursive. It also keeps two callers from building the same service
        // twice.
        std::lock_guard lock(mutex_);
        auto chosen = TranscriptionSettingsKeys::transcriptionModel.get(defaults_);
        auto model = chosen;
        if (chosen != TranscriptionModel::base && (!canRun_(chosen) || unloadable_.count(chosen)))
            model = TranscriptionModel::base;
        // Returning here also keeps the warning below from repeating on each call while the
        // fallback stays in use.
        if (current_ && current_->first == model)
            return *current_;
        if (chosen != model)
            sharedLog(SharedLogLevel::warning, "[Transcription] " + toString(chosen) +
                                                   " cannot run, transcribing with " + toString(model));
        // Replaces the previous model's service; callers that still hold its shared_ptr keep it
        // alive.
        current_ = std::make_pair(model, makeService_(model));
        return *current_;
    }

    void markUnloadable(TranscriptionModel model) {
        std::lock_guard lock(mutex_);
        if (current_ && current_->first == model)
            current_.reset();
        // Base is the fallback, so it is never barred; its cached service is still dropped above
        // and gets rebuilt.
        if (model != TranscriptionModel::base)
            unloadable_.insert(model);
    }

    void clearUnloadable(TranscriptionModel model) {
        std::lock_guard lock(mutex_);
        unloadable_.erase(model);
        if (current_ && current_->first == model)
            current_.reset();
    }

    std::set<TranscriptionModel> unloadable() const {
        std::lock_guard lock(mutex_);
        return unloadable_;
    }

private:
    Platform::UserDefaults defaults_;
    CanRun canRun_;
    MakeService makeService_;
    mutable std::mutex mutex_;
    std::optional<std::pair<TranscriptionModel, std::shared_ptr<Service>>> current_;
    std::set<TranscriptionModel> unloadable_;
};

// Only base and small translate to English, and only with the setting on.
inline bool translatesToEnglish(bool setting, TranscriptionModel model) {
    return setting && (model == TranscriptionModel::base || model == TranscriptionModel::small);
}
inline bool translatesToEnglish(const Platform::UserDefaults& defaults) {
    return translatesToEnglish(TranscriptionSettingsKeys::transcriptionTranslatesToEnglish.get(defaults),
                               TranscriptionSettingsKeys::transcriptionModel.get(defaults));
}

} // namespace Shared
