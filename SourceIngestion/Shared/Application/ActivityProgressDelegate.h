#pragma once

// A pipeline task's activity as the progress delegate of a command handler,
// so that a handler run by a task reports straight into the task's activity.

#include <memory>

#include "Pipeline/TaskManagement/Activity.h"
#include "Shared/CQRS/CommandHandler.h"

namespace SourceIngestion {

class ActivityProgressDelegate final : public Shared::CommandHandlerProgressDelegate {
public:
    explicit ActivityProgressDelegate(std::shared_ptr<Pipeline::Activity> activity) : activity_(std::move(activity)) {}

    void setIndeterminate() override { activity_->update(std::int64_t{-1}, std::nullopt); }
    void setTotalWorkUnits(std::int64_t total) override { activity_->update(std::nullopt, total); }
    void setCompletedUnits(std::int64_t completed) override { activity_->update(completed, std::nullopt); }
    std::int64_t completedUnits() override { return activity_->getProgress().completedUnitCount; }
    void didProgress(std::int64_t byWorkUnits) override { activity_->increment(byWorkUnits, std::nullopt); }
    void finishProgress() override { activity_->finish(); }

private:
    std::shared_ptr<Pipeline::Activity> activity_;
};

} // namespace SourceIngestion
