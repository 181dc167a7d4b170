#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Core/FileCounter/FileCountModel.h"
#include "Core/StructuredConcurrency/AsyncStream.h"
#include "Core/VolumeProbe/VolumeProbe.h"
#include "Platform/Foundation/Cancellation.h"

namespace Core {

// Counts one folder tree in three phases: (a) the root and its sub-folders one
// level deep, (b) full walks of the (at most) three top-level folders with the
// most sub-folders, (c) full walks of the others. Serves one run.
class ScanEngine : public std::enable_shared_from_this<ScanEngine> {
public:
    enum class Phase { a, b, c, done };
    using ProgressHandler = std::function<void(const ProgressSnapshot&)>;

    ScanEngine(std::filesystem::path rootURL, Options options, VolumeContext volumeContext);

    // Blocks until the count ends or `token` is cancelled (then isComplete is false).
    // The handler may be called from several threads.
    CountSummary run(const ProgressHandler& progress = {}, const Platform::CancellationToken& token = {});

    // The state's seen counts, estimate and coverage; elapsed filled in.
    ProgressSnapshot snapshot();

    // Bookkeeping steps, public for tests of the estimator and the late-report rule.
    void updateInProgress(std::size_t index, const WalkCounts& counts);
    std::vector<std::size_t> sampleIndices();
    WalkCounts walk(std::size_t index, const std::filesystem::path& url,
                    const Platform::CancellationToken& token);

    // Test seams for the estimator: set the engine's state directly.
    struct State {
        WalkCounts rootCounts;
        std::size_t topDirCount = 0;
        std::map<std::size_t, WalkCounts> deepCounts;
        std::map<std::size_t, WalkCounts> inProgress;
        bool skipEstimation = false;
        Phase phase = Phase::a;
    };
    void setStateForTesting(const State& state);
    Phase phase();

private:
    void scanRootAndFirstLevel(const Platform::CancellationToken& token);
    void decideSkipEstimation();
    void walkTopDirs(const std::vector<std::size_t>& indices, int parallelism,
                     const Platform::CancellationToken& token);
    CountSummary makeSummary(bool completed);
    ProgressSnapshot snapshotLocked() const;
    double elapsedSeconds() const;

    const std::filesystem::path rootURL_;
    const Options options_;
    const VolumeContext volumeContext_;
    std::unique_ptr<FoundationBackend> backend_;
    const std::chrono::steady_clock::time_point startTime_;

    mutable std::mutex mutex_;
    WalkCounts rootCounts_;
    std::vector<std::filesystem::path> topDirURLs_;
    std::size_t topDirCountOverride_ = 0;
    bool useTopDirOverride_ = false;
    std::vector<std::int64_t> subdirsAtL1_;
    std::vector<std::int64_t> filesAtL1_;
    std::map<std::size_t, WalkCounts> deepCounts_;
    std::map<std::size_t, WalkCounts> inProgress_;
    Phase phase_ = Phase::a;
    bool skipEstimation_ = false;
};

const char* toString(ScanEngine::Phase phase);

// Entry point for counting a folder tree.
struct FastFileCounter {
    Options options = Options::defaultOptions();

    CountSummary count(const std::filesystem::path& url, const Platform::CancellationToken& token = {}) const;
    // Progress snapshots while the count runs, then exactly one summary. Dropping
    // the stream cancels the count.
    AsyncStream<ScanEvent> scan(const std::filesystem::path& url) const;
};

} // namespace Core
