/*
 * Turns the progress of many steps into one weighted total. Adding a step stores its weight and
 * subscribes to it; each value it sends is scaled, and the change since its last value goes into a
 * running total, which becomes the completed count and is published. A step's completion moves the
 * active step on. After construction, state changes go through submit, so the maps, totals and
 * step list need no lock, and the private helpers must be called from submitted blocks.
 */
#include "Pipeline/TaskManagement/ActivityGroup.h"

#include <algorithm>

namespace Pipeline {

ActivityGroup::ActivityGroup(std::string id, Progress initial, Progress groupProgress)
    : Activity(std::move(id), std::move(initial)) {
    // The base takes the plain value first; the group value then replaces it in progress_, so that
    // add, update and stepCompleted have group fields to write to.
    progress_ = std::move(groupProgress);
}

std::shared_ptr<ActivityGroup> ActivityGroup::make(std::string id, std::string label,
                                                   std::optional<std::string> iconName, PrintType printType,
                                                   std::int64_t totalUnitCount,
                                                   std::int64_t completedUnitCount) {
    Progress plain{id, label, iconName, totalUnitCount, completedUnitCount, std::nullopt};
    Progress group = plain;
    group.group = GroupProgressFields{printType, "", 0, 0};
    return std::shared_ptr<ActivityGroup>(
        new ActivityGroup(std::move(id), std::move(plain), std::move(group)));
}

void ActivityGroup::add(const std::vector<std::shared_ptr<Activity>>& steps, std::int64_t unitCount) {
    std::weak_ptr<ActivityGroup> weak = std::static_pointer_cast<ActivityGroup>(shared_from_this());
    submit([steps, unitCount, weak](Activity& a) {
        auto& g = static_cast<ActivityGroup&>(a);
        for (const auto& s : steps) {
            if (!s)
                continue;
            // Only the first step of an empty group sets the active step; steps added later leave
            // label and index alone.
            if (g.steps_.empty() && g.progress_.group) {
                g.progress_.group->activeStepLabel = s->getProgress().label;
                g.progress_.group->activeStepIndex = 0;
                g.progress_.group->stepsCount = static_cast<std::int64_t>(steps.size());
            }
            g.unitCountByStepId_[s->id()] = unitCount;
            // Starting at 0.0 makes the step's first value count in full: updateAdjustedFraction
            // adds nothing to the delta for an id it has not seen.
            g.adjustedFractionsCompletedByStepId_[s->id()] = 0.0;
            g.steps_.push_back(s);
            // The subscription delivers on this same queue, after this block.
            g.subscriptions_.push_back(s->subscribe(
                [weak](const Progress& p) {
                    // The group owns the subscription, so its handlers hold the group weakly; a
                    // strong pointer could keep it alive through itself.
                    if (auto group = weak.lock())
                        group->submit([p](Activity& x) { static_cast<ActivityGroup&>(x).stepValue(p); });
                },
                [weak] {
                    if (auto group = weak.lock())
                        group->submit([](Activity& x) { static_cast<ActivityGroup&>(x).stepCompleted(); });
                }));
        }
    });
}

void ActivityGroup::update(std::optional<std::string> label, std::optional<std::string> iconName,
                           std::optional<PrintType> printType) {
    submit([label, iconName, printType](Activity& a) {
        auto& g = static_cast<ActivityGroup&>(a);
        if (label)
            g.progress_.label = *label;
        if (iconName)
            g.progress_.iconName = *iconName;
        if (printType && g.progress_.group)
            g.progress_.group->printType = *printType;
    });
}

void ActivityGroup::reset() {
    submit([](Activity& a) {
        auto& g = static_cast<ActivityGroup&>(a);
        g.steps_.clear();
        g.unitCountByStepId_.clear();
        for (auto& s : g.subscriptions_)
            s.cancel();
        g.subscriptions_.clear();
    });
}

// Scales a fraction by the step's weight and books the difference from its last value. With weight
// 10, a step going from 1/4 to 3/4 moves from 2.5 to 7.5, so the delta grows by 5. An id without a
// weight counts as 1.
void ActivityGroup::updateAdjustedFraction(const std::string& stepId, double fractionCompleted) {
    auto weightIt = unitCountByStepId_.find(stepId);
    double weight = weightIt == unitCountByStepId_.end() ? 1.0 : static_cast<double>(weightIt->second);
    double adjusted = fractionCompleted * weight;
    auto it = adjustedFractionsCompletedByStepId_.find(stepId);
    if (it != adjustedFractionsCompletedByStepId_.end()) {
        deltaAdjustedFractionCompleted_ += adjusted - it->second;
        it->second = adjusted;
    } else {
        adjustedFractionsCompletedByStepId_[stepId] = adjusted;
    }
}

void ActivityGroup::commitDeltaAdjustedFraction() {
    currentAdjustedFractionCompleted_ += deltaAdjustedFractionCompleted_;
    deltaAdjustedFractionCompleted_ = 0;
    // The cast cuts the fraction off while the double keeps it: 2.5 shows as 2, and a further 0.5
    // gives 3.
    progress_.completedUnitCount = static_cast<std::int64_t>(currentAdjustedFractionCompleted_);
}

void ActivityGroup::stepValue(const Progress& value) {
    updateAdjustedFraction(value.id, value.fractionCompleted());
    commitDeltaAdjustedFraction();
    publish();
}

void ActivityGroup::stepCompleted() {
    // Without steps the upper clamp bound would be -1, below the lower one, which std::clamp does
    // not allow.
    if (steps_.empty())
        return;
    std::int64_t next = progress_.group ? progress_.group->activeStepIndex + 1 : 1;
    // The index counts completions, whichever step finished, and stops at the last: three steps
    // give 1, 2, then 2 again.
    next = std::clamp<std::int64_t>(next, 0, static_cast<std::int64_t>(steps_.size()) - 1);
    if (!progress_.group)
        progress_.group = GroupProgressFields{};
    progress_.group->activeStepIndex = next;
    progress_.group->activeStepLabel = steps_[static_cast<std::size_t>(next)]->getProgress().label;
    progress_.group->stepsCount = static_cast<std::int64_t>(steps_.size());
}

} // namespace Pipeline
