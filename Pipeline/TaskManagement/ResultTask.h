/*
 * Adds outcomes to tasks: a result task stores a value or an error and then finishes, so its
 * callbacks and dependants can read the outcome. The value is also offered type-erased through
 * output(), which lets a dependent task look for it without knowing the producer's class. A
 * closure task covers the simpler case of one callback behind a set of dependencies.
 */
#pragma once
#include "Pipeline/PipelineModule.h"
#include "Pipeline/TaskManagement/Task.h"
#include <exception>
#include <variant>

namespace Pipeline {

// An outcome: a value or an error.
template <typename Output, typename Failure> using TaskResult = std::variant<Output, Failure>;

// Picks the text at compile time from the failure type. An exception_ptr has to be rethrown to
// reach its message; a null one skips the throw and gives "unknown error".
template <typename Failure> std::string describeFailure(const Failure& failure) {
    if constexpr (std::is_same_v<Failure, std::exception_ptr>) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            // Not a std::exception: nothing to describe it by.
        }
        return "unknown error";
    } else if constexpr (std::is_base_of_v<std::exception, Failure>) {
        return failure.what();
    } else {
        return "error";
    }
}

// A task that ends with a value or an error.
template <typename Output, typename Failure = std::exception_ptr>
class ResultTask : public Task, public HasOutput {
public:
    // Returns a copy made under the lock, so the caller can inspect it while another thread sets a
    // new one. It is nullopt until an outcome is stored.
    std::optional<TaskResult<Output, Failure>> result() const {
        std::lock_guard lock(resultMutex_);
        return result_;
    }
    void setResult(std::optional<TaskResult<Output, Failure>> result) {
        std::lock_guard lock(resultMutex_);
        result_ = std::move(result);
    }
    // An empty any stands for both "no result yet" and "failed". The index is tested rather than
    // the type, since Output and Failure may be the same type.
    std::any output() const override {
        auto r = result();
        if (r && r->index() == 0)
            return std::get<0>(*r);
        return {};
    }
    void succeed(Output value) {
        PipelineModule::logger()->debug("[Task: {}] succeeded", name().value_or("??"));
        // The alternative is chosen by index because Output may be std::any, which could also hold
        // an error. The result is stored before finish(), as completion blocks may read it.
        setResult(TaskResult<Output, Failure>(std::in_place_index<0>, std::move(value)));
        finish();
    }
    void fail(Failure error) {
        PipelineModule::logger()->debug("[Task: {}] failed with error {}", name().value_or("??"),
                                        describeFailure(error));
        setResult(TaskResult<Output, Failure>(std::in_place_index<1>, std::move(error)));
        finish();
    }
    // This overload hides Task::finish() by name, so the using declaration below is needed to keep
    // the version without arguments callable.
    void finish(TaskResult<Output, Failure> outcome) {
        setResult(std::move(outcome));
        finish();
    }
    using Task::finish;

    explicit ResultTask(std::optional<std::string> name) : Task(std::move(name)) {}

private:
    // Mutable so that the const readers can lock it. It covers result_ alone, apart from the lock
    // on the task's callback lists.
    mutable std::mutex resultMutex_;
    std::optional<TaskResult<Output, Failure>> result_;
};

// A task whose whole work is one callback, run once its dependencies finished.
class ClosureTask : public Task {
public:
    void start() override;
    ClosureTask(std::optional<std::string> name, std::function<void()> closure);
    ClosureTask(const std::vector<std::shared_ptr<Task>>& dependencies, std::function<void()> closure);

protected:
    void didCreate() override;

private:
    std::function<void()> closure_;
    // Kept as a member because addDependency() needs the task's shared pointer, which is not
    // available while the constructor runs.
    std::vector<std::shared_ptr<Task>> pendingDependencies_;
};

} // namespace Pipeline
