/*
 * Declares a progress node that sums up other activities. Callers create it with make and add
 * weighted steps; the private helpers then turn step values into the completed count on the
 * activity queue.
 */
#pragma once
#include "Pipeline/TaskManagement/Activity.h"
#include <map>
#include <vector>

namespace Pipeline {

// An activity whose completed count is the weighted sum of its steps' fractions.
class ActivityGroup : public Activity {
public:
    static std::shared_ptr<ActivityGroup> make(std::string id, std::string label,
                                               std::optional<std::string> iconName, PrintType printType,
                                               std::int64_t totalUnitCount, std::int64_t completedUnitCount);

    // unitCount is the weight of each listed step, not shared among them: two steps with 5 can add
    // up to 10.
    void add(const std::vector<std::shared_ptr<Activity>>& steps, std::int64_t unitCount);
    void add(const std::shared_ptr<Activity>& step, std::int64_t unitCount) {
        add(std::vector<std::shared_ptr<Activity>>{step}, unitCount);
    }
    void update(std::optional<std::string> label, std::optional<std::string> iconName,
                std::optional<PrintType> printType);
    using Activity::update;
    void reset();

private:
    ActivityGroup(std::string id, Progress initial, Progress groupProgress);
    void updateAdjustedFraction(const std::string& stepId, double fractionCompleted);
    void commitDeltaAdjustedFraction();
    void stepValue(const Progress& value);
    void stepCompleted();

    // Touched only on the activity queue.
    std::vector<std::shared_ptr<Activity>> steps_;
    std::map<std::string, std::int64_t> unitCountByStepId_;
    // Last weighted fraction per step id, kept so that a new value adds only its difference.
    std::map<std::string, double> adjustedFractionsCompletedByStepId_;
    double currentAdjustedFractionCompleted_ = 0;
    // Change not yet moved into the running total; zero again after each commit.
    double deltaAdjustedFractionCompleted_ = 0;
    std::vector<Platform::AnyCancellable> subscriptions_;
};

} // namespace Pipeline
