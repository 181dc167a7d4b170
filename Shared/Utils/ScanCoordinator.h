#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace Shared {

// Switches the worker pools into scan mode while large catalog scans run.
class WorkerPoolController {
public:
    virtual ~WorkerPoolController() = default;
    virtual void enterScanMode() = 0;
    virtual void exitScanMode() = 0;
};

// Counts active scans: scan mode from the first begin to the last end.
class ScanCoordinator {
public:
    explicit ScanCoordinator(std::shared_ptr<WorkerPoolController> pool) : pool_(std::move(pool)) {}
    void beginScan();
    void endScan();
    std::int64_t activeScanCount() const;

private:
    mutable std::mutex mutex_;
    std::int64_t activeScans_ = 0;
    std::shared_ptr<WorkerPoolController> pool_;
};

// Outputs and failures of a batch of work, each in the order added.
template <typename Output, typename Failure = std::exception_ptr> class Results {
public:
    using Result = std::variant<Output, Failure>; // index 0 success, 1 failure

    Results() = default;
    Results(std::vector<Output> outputs, std::vector<Failure> failures)
        : outputs(std::move(outputs)), failures(std::move(failures)) {}
    explicit Results(const std::vector<Result>& results) { append(results); }
    static Results failure(Failure f) { return Results({}, {std::move(f)}); }

    void append(const Result& r) {
        if (r.index() == 0)
            outputs.push_back(std::get<0>(r));
        else
            failures.push_back(std::get<1>(r));
    }
    void append(const std::vector<Result>& results) {
        for (const auto& r : results)
            append(r);
    }
    void appendOutput(Output o) { outputs.push_back(std::move(o)); }
    void appendOutputs(const std::vector<Output>& os) { outputs.insert(outputs.end(), os.begin(), os.end()); }
    void appendFailure(Failure f) { failures.push_back(std::move(f)); }
    void appendFailures(const std::vector<Failure>& fs) {
        failures.insert(failures.end(), fs.begin(), fs.end());
    }
    std::size_t count() const { return outputs.size() + failures.size(); }
    bool isEmpty() const { return outputs.empty() && failures.empty(); }

    std::vector<Output> outputs;
    std::vector<Failure> failures;
};

} // namespace Shared
