#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Shared/CQRS/CommandHandler.h"

namespace Shared {

// Turns the progress of a command done in several steps into one global
// progress for a single delegate. The global total is estimated from the
// steps seen so far. All work runs, in call order, on one serial queue shared
// by every handler; calls return at once.
class SteppedProgressHandler : public CommandHandlerProgressDelegate {
public:
    struct Storage {
        std::int64_t currentStep = 0;
        std::int64_t numberOfStep = 1;
        std::vector<std::int64_t> totals;
        // None (logged) for a second total in one step or a skipped step.
        std::optional<std::int64_t> getGlobalTotal(std::int64_t total);
        void nextStep();
    };

    SteppedProgressHandler(
        std::shared_ptr<CommandHandlerProgressDelegate> globalCommandHandlerProgressDelegate,
        std::int64_t numberOfSteps);

    // The serial queue of all stepped progress.
    static const Platform::DispatchQueue& queue();

    void nextStep();
    void setTotalWorkUnits(std::int64_t total) override;
    void setCompletedUnits(std::int64_t completed) override;
    void didProgress(std::int64_t byWorkUnits) override;
    void setIndeterminate() override;
    // The delegate's completed units (waits for the calls queued before).
    std::int64_t completedUnits() override;
    void finishProgress() override;

private:
    std::shared_ptr<CommandHandlerProgressDelegate> delegate_;
    std::shared_ptr<Storage> storage_;
};

} // namespace Shared
