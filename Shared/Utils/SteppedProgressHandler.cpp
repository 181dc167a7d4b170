/*
 * Shifts the units of the current step by the totals of the finished ones and passes the result to
 * the delegate. After construction the storage is touched only by blocks on the static queue,
 * which is why it has no lock. The expected order within a step is its total, then its completed
 * units, then nextStep.
 */
#include "Shared/Utils/SteppedProgressHandler.h"

#include <algorithm>
#include <numeric>

#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {
void debug(const std::string& text) {
    sharedLog(SharedLogLevel::debug, "[SteppedProgressHandler] " + text);
}
} // namespace

std::optional<std::int64_t> SteppedProgressHandler::Storage::getGlobalTotal(std::int64_t t) {
    // One total is stored per step, so the size equals currentStep only until this step has
    // reported.
    if (static_cast<std::int64_t>(totals.size()) != currentStep) {
        debug("getGlobalTotal should only be called once per step.(currentStep:" +
              std::to_string(currentStep) + ") All others calls are ignored.");
        return std::nullopt;
    }
    totals.push_back(t);
    auto earlier = std::accumulate(totals.begin(), totals.begin() + currentStep, std::int64_t{0});
    // Assumes that this step and all later ones are as large as t. With 3 steps, a first total of
    // 10 gives 3 * 10 = 30; a second of 20 gives 2 * 20 + 10 = 50.
    auto global = (numberOfStep - currentStep) * t + earlier;
    debug("setTotalWorkUnits for step " + std::to_string(currentStep) + ": " + std::to_string(t) + " => " +
          std::to_string(global));
    return global;
}

void SteppedProgressHandler::Storage::nextStep() {
    // Stays on the last step when called too often, so the factor used for the estimate never
    // drops below 1.
    if (currentStep < numberOfStep - 1)
        ++currentStep;
    debug("nextStep = " + std::to_string(currentStep));
}

SteppedProgressHandler::SteppedProgressHandler(std::shared_ptr<CommandHandlerProgressDelegate> delegate,
                                               std::int64_t numberOfSteps)
    : delegate_(std::move(delegate)), storage_(std::make_shared<Storage>()) {
    storage_->numberOfStep = std::max<std::int64_t>(1, numberOfSteps);
}

const Platform::DispatchQueue& SteppedProgressHandler::queue() {
    static const Platform::DispatchQueue q("io.tavik.SteppedProgressHandler");
    return q;
}

void SteppedProgressHandler::nextStep() {
    // The block shares ownership of the storage, so it can still run after the handler is gone.
    queue().async([s = storage_] {
        debug("will do nextStep");
        s->nextStep();
    });
}

void SteppedProgressHandler::setTotalWorkUnits(std::int64_t total) {
    queue().async([s = storage_, d = delegate_, total] {
        debug("will do setTotalWorkUnits");
        if (auto global = s->getGlobalTotal(total); global && d)
            d->setTotalWorkUnits(*global);
    });
}

void SteppedProgressHandler::setCompletedUnits(std::int64_t completed) {
    queue().async([s = storage_, d = delegate_, completed] {
        debug("will do setCompletedUnits");
        // Counts finished steps only, even when this step's total is already stored; the minimum
        // keeps the range inside totals when a step reported none.
        auto k = std::min<std::int64_t>(s->currentStep, static_cast<std::int64_t>(s->totals.size()));
        auto global = completed + std::accumulate(s->totals.begin(), s->totals.begin() + k, std::int64_t{0});
        if (d)
            d->setCompletedUnits(global);
    });
}

void SteppedProgressHandler::didProgress(std::int64_t units) {
    queue().async([d = delegate_, units] {
        debug("will do didProgress " + std::to_string(units));
        if (d)
            d->didProgress(units);
    });
}

void SteppedProgressHandler::setIndeterminate() {
    queue().async([d = delegate_] {
        if (d)
            d->setIndeterminate();
    });
}

std::int64_t SteppedProgressHandler::completedUnits() {
    return queue().sync([d = delegate_]() -> std::int64_t { return d ? d->completedUnits() : 0; });
}

void SteppedProgressHandler::finishProgress() {
    queue().async([d = delegate_] {
        if (d)
            d->finishProgress();
    });
}

} // namespace Shared
