/*
 * Gathers outputs and failures in two lists behind a concurrent dispatch queue. Changes are queued
 * as barrier blocks, which run alone, while reads are synchronous blocks that may overlap each
 * other and return copies, so the collector needs no mutex. Results are split by variant index, 0
 * for an output and 1 for a failure. The append methods log failures as they come in, whereas the
 * make and set methods store them without logging. The task at the end hands out the collector's
 * pointer, so readers see later additions too.
 */
#pragma once
#include "Pipeline/PipelineModule.h"
#include "Pipeline/TaskManagement/ResultTask.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include <memory>
#include <variant>
#include <vector>

namespace Pipeline {

// Collects the outputs and failures of many pieces of work. Writes never
// block; a read returns the state after every write submitted before it.
template <typename Output, typename Failure = std::exception_ptr>
class AggregatedResults : public std::enable_shared_from_this<AggregatedResults<Output, Failure>> {
public:
    using Result = TaskResult<Output, Failure>;

    static std::shared_ptr<AggregatedResults> make() {
        // make_shared cannot reach the private constructor, and a shared_ptr must own the object
        // because the write methods call shared_from_this.
        return std::shared_ptr<AggregatedResults>(new AggregatedResults());
    }
    static std::shared_ptr<AggregatedResults> make(const std::vector<Result>& results) {
        auto r = make();
        // The block holds the collector, and a read made right after this call waits until the
        // results are stored.
        r->queue_.async(Platform::DispatchWorkItemFlags::barrier, [r, results] {
            for (const auto& x : results)
                r->store(x);
        });
        return r;
    }
    static std::shared_ptr<AggregatedResults> make(Failure failure) {
        auto r = make();
        r->queue_.async(Platform::DispatchWorkItemFlags::barrier,
                        [r, failure] { r->failures_.push_back(failure); });
        return r;
    }

    std::vector<Output> outputs() const {
        return read([](const AggregatedResults& r) { return r.outputs_; });
    }
    std::vector<Failure> failures() const {
        return read([](const AggregatedResults& r) { return r.failures_; });
    }
    std::size_t count() const {
        // Both sizes are taken in one read, so no write can fall between them.
        return read([](const AggregatedResults& r) { return r.outputs_.size() + r.failures_.size(); });
    }
    bool isEmpty() const { return count() == 0; }

    void setOutputs(std::vector<Output> outputs) {
        // Weak here, unlike in write: a replacement still waiting when the collector goes away is
        // dropped.
        std::weak_ptr<AggregatedResults> weak = this->shared_from_this();
        queue_.async(Platform::DispatchWorkItemFlags::barrier, [weak, outputs = std::move(outputs)] {
            if (auto r = weak.lock())
                r->outputs_ = outputs;
        });
    }
    void setFailures(std::vector<Failure> failures) {
        std::weak_ptr<AggregatedResults> weak = this->shared_from_this();
        queue_.async(Platform::DispatchWorkItemFlags::barrier, [weak, failures = std::move(failures)] {
            if (auto r = weak.lock())
                r->failures_ = failures;
        });
    }
    void append(Output output) {
        write([output = std::move(output)](AggregatedResults& r) { r.outputs_.push_back(output); });
    }
    void appendOutputs(std::vector<Output> outputs) {
        write([outputs = std::move(outputs)](AggregatedResults& r) {
            r.outputs_.insert(r.outputs_.end(), outputs.begin(), outputs.end());
        });
    }
    void appendFailure(Failure failure) {
        // Logged first, because the write moves the failure into its closure.
        PipelineModule::logger()->error("append(failure:) {}", describeFailure(failure));
        write([failure = std::move(failure)](AggregatedResults& r) { r.failures_.push_back(failure); });
    }
    void appendFailures(std::vector<Failure> failures) {
        if (!failures.empty())
            PipelineModule::logger()->error("append(failures:) {}", describeList(failures));
        write([failures = std::move(failures)](AggregatedResults& r) {
            r.failures_.insert(r.failures_.end(), failures.begin(), failures.end());
        });
    }
    void appendResult(const Result& result) {
        if (result.index() == 0)
            append(std::get<0>(result));
        else {
            // Logged on the caller's thread; appendResults logs inside its write block instead.
            PipelineModule::logger()->error("append(result:) {}", describeFailure(std::get<1>(result)));
            write([f = std::get<1>(result)](AggregatedResults& r) { r.failures_.push_back(f); });
        }
    }
    void appendResults(const std::vector<Result>& results) {
        write([results](AggregatedResults& r) {
            for (const auto& x : results) {
                if (x.index() == 1)
                    PipelineModule::logger()->error("append(results:) {}", describeFailure(std::get<1>(x)));
                r.store(x);
            }
        });
    }
    // Merging a collector into itself would read it inside its own write: refused.
    void appendContentsOf(const std::shared_ptr<AggregatedResults>& other) {
        if (!other || other.get() == this)
            return;
        auto self = this->shared_from_this();
        // The other collector is read inside this one's barrier block, so the caller does not
        // wait, and writes submitted to the other before that read are included.
        queue_.async(Platform::DispatchWorkItemFlags::barrier, [self, other] {
            auto outs = other->outputs();
            auto fails = other->failures();
            self->outputs_.insert(self->outputs_.end(), outs.begin(), outs.end());
            if (!fails.empty())
                PipelineModule::logger()->error("append(failures:) {}", describeList(fails));
            self->failures_.insert(self->failures_.end(), fails.begin(), fails.end());
        });
    }
    // Copies the outputs and converts the failures into a new collector, leaving this one
    // unchanged. transform runs on the calling thread, once per failure and in order, after the
    // read has returned.
    template <typename NewFailure, typename Transform>
    std::shared_ptr<AggregatedResults<Output, NewFailure>> mapFailures(Transform transform) const {
        auto mapped = AggregatedResults<Output, NewFailure>::make();
        mapped->appendOutputs(outputs());
        std::vector<NewFailure> transformed;
        for (const auto& f : failures())
            transformed.push_back(transform(f));
        mapped->appendFailures(std::move(transformed));
        return mapped;
    }

private:
    AggregatedResults()
        : queue_("aggregated-results-sync-queue", Platform::DispatchQueue::Attributes::concurrent) {}
    // Waits for earlier barrier writes, then runs f. It must not be called from inside a write on
    // this same collector, where it would wait for itself. The result is returned by value, so it
    // stays valid after later writes.
    template <typename F> auto read(F f) const {
        return queue_.sync([&] { return f(*this); });
    }
    // The strong pointer keeps the collector alive until the write has run, even if the caller has
    // dropped it.
    template <typename F> void write(F f) {
        auto self = this->shared_from_this();
        queue_.async(Platform::DispatchWorkItemFlags::barrier,
                     [self, f = std::move(f)]() mutable { f(*self); });
    }
    // For use inside a barrier block. Choosing by index works even when Output and Failure are the
    // same type.
    void store(const Result& x) {
        if (x.index() == 0)
            outputs_.push_back(std::get<0>(x));
        else
            failures_.push_back(std::get<1>(x));
    }
    // Two failures described as a and b give "[a, b]"; an empty list gives "[]".
    static std::string describeList(const std::vector<Failure>& list) {
        std::string text = "[";
        for (std::size_t i = 0; i < list.size(); ++i)
            text += (i ? ", " : "") + describeFailure(list[i]);
        return text + "]";
    }

    Platform::DispatchQueue queue_;
    std::vector<Output> outputs_;
    std::vector<Failure> failures_;
};

// A task that owns a collector; its output is the collector itself.
template <typename Output, typename Failure = std::exception_ptr>
class AggregatedResultTask : public Task, public HasOutput {
public:
    // The lock covers only the pointer; the collector orders access to its own contents.
    std::shared_ptr<AggregatedResults<Output, Failure>> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }
    void setResults(std::shared_ptr<AggregatedResults<Output, Failure>> results) {
        std::lock_guard lock(mutex_);
        results_ = std::move(results);
    }
    // The any holds a shared_ptr to the collector, so std::any_cast must name that exact pointer
    // type.
    std::any output() const override { return results(); }

    explicit AggregatedResultTask(std::optional<std::string> name)
        : Task(std::move(name)), results_(AggregatedResults<Output, Failure>::make()) {}

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AggregatedResults<Output, Failure>> results_;
};

} // namespace Pipeline
