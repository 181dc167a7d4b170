/*
 * Runs one closure as a task: dependencies given at construction wait in a list until didCreate
 * adds them, and start runs the closure and finishes the task in the same call.
 */
#include "Pipeline/TaskManagement/ResultTask.h"

namespace Pipeline {

ClosureTask::ClosureTask(std::optional<std::string> name, std::function<void()> closure)
    : Task(std::move(name)), closure_(std::move(closure)) {}

ClosureTask::ClosureTask(const std::vector<std::shared_ptr<Task>>& dependencies,
                         std::function<void()> closure)
    : Task(std::nullopt), closure_(std::move(closure)), pendingDependencies_(dependencies) {}

void ClosureTask::didCreate() {
    // Dependencies need the shared object, so they are added once it exists.
    for (auto& d : pendingDependencies_)
        addDependency(d);
    pendingDependencies_.clear();
}

void ClosureTask::start() {
    Task::start();
    // The closure and finish run only if the base start left the task executing; an empty closure
    // still finishes.
    if (isExecuting()) {
        if (closure_)
            closure_();
        finish();
    }
}

} // namespace Pipeline
