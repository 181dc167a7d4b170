#include "Core/FileCounter/ScanEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <numeric>
#include <thread>

#include "Core/FileSystemPackages/FileSystemPackages.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

namespace fs = std::filesystem;

const char* toString(ScanEngine::Phase phase) {
    switch (phase) {
    case ScanEngine::Phase::a:
        return "a";
    case ScanEngine::Phase::b:
        return "b";
    case ScanEngine::Phase::c:
        return "c";
    case ScanEngine::Phase::done:
        return "done";
    }
    return "a";
}

namespace {
std::optional<std::int64_t> volumeIdentifier(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_dev);
}

void addFile(WalkCounts& counts, const std::string& name, std::int64_t size) {
    counts.files += 1;
    counts.bytes += size;
    auto& entry = counts.byCategory[MediaClassifier::classify(name)];
    entry.count += 1;
    entry.logicalBytes += size;
}

void addSizelessFile(WalkCounts& counts, MediaCategory category) {
    counts.files += 1;
    counts.byCategory[category].count += 1;
}

Confidence capped(Confidence value, Confidence cap) {
    return std::min(value, cap);
}
} // namespace

ScanEngine::ScanEngine(fs::path rootURL, Options options, VolumeContext volumeContext)
    : rootURL_(std::move(rootURL)), options_(std::move(options)), volumeContext_(volumeContext),
      startTime_(std::chrono::steady_clock::now()) {
    backend_ = std::make_unique<FoundationBackend>(options_, volumeIdentifier(rootURL_));
}

double ScanEngine::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
}

ScanEngine::Phase ScanEngine::phase() {
    std::lock_guard lock(mutex_);
    return phase_;
}

void ScanEngine::setStateForTesting(const State& state) {
    std::lock_guard lock(mutex_);
    rootCounts_ = state.rootCounts;
    useTopDirOverride_ = true;
    topDirCountOverride_ = state.topDirCount;
    deepCounts_ = state.deepCounts;
    inProgress_ = state.inProgress;
    skipEstimation_ = state.skipEstimation;
    phase_ = state.phase;
}

void ScanEngine::scanRootAndFirstLevel(const Platform::CancellationToken& token) {
    const auto listing = backend_->listImmediate(rootURL_);
    WalkCounts root;
    for (const auto& entry : listing.files)
        addFile(root, entry.name, entry.size);
    for (std::int64_t i = 0; i < listing.symlinkCount; ++i)
        addSizelessFile(root, MediaCategory::other);
    std::vector<std::int64_t> subdirs, files;
    for (const auto& dir : listing.subdirs) {
        if (token.isCancelled())
            return;
        const auto level = backend_->listImmediate(dir);
        subdirs.push_back(static_cast<std::int64_t>(level.subdirs.size()));
        files.push_back(static_cast<std::int64_t>(level.files.size()));
    }
    std::lock_guard lock(mutex_);
    rootCounts_ = root;
    topDirURLs_ = listing.subdirs;
    subdirsAtL1_ = subdirs;
    filesAtL1_ = files;
}

void ScanEngine::decideSkipEstimation() {
    std::lock_guard lock(mutex_);
    const bool flat =
        std::all_of(subdirsAtL1_.begin(), subdirsAtL1_.end(), [](std::int64_t n) { return n == 0; });
    const std::int64_t total =
        rootCounts_.files + std::accumulate(filesAtL1_.begin(), filesAtL1_.end(), std::int64_t{0});
    skipEstimation_ = flat && total < options_.smallTreeThreshold;
}

std::vector<std::size_t> ScanEngine::sampleIndices() {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> indices(topDirURLs_.size());
    std::iota(indices.begin(), indices.end(), 0);
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t l, std::size_t r) { return subdirsAtL1_[l] > subdirsAtL1_[r]; });
    indices.resize(std::min<std::size_t>(indices.size(), 3));
    return indices;
}

void ScanEngine::updateInProgress(std::size_t index, const WalkCounts& counts) {
    std::lock_guard lock(mutex_);
    if (deepCounts_.count(index))
        return;
    inProgress_[index] = counts;
}

WalkCounts ScanEngine::walk(std::size_t index, const fs::path& url,
                            const Platform::CancellationToken& token) {
    WalkCounts counts;
    auto lastPublication = std::chrono::steady_clock::now();
    std::uint64_t seen = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(url, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return counts;
    const fs::recursive_directory_iterator end;
    while (it != end) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        bool skipDescendants = false;
        if (options_.skipHidden && !name.empty() && name[0] == '.') {
            skipDescendants = true;
        } else if (options_.excludedNames.count(name)) {
            skipDescendants = true;
        } else if (options_.skipCloudVirtualDirs && backend_->isCloudVirtualPath(path.string())) {
            skipDescendants = true;
        } else {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0) {
                if (S_ISLNK(st.st_mode)) {
                    addSizelessFile(counts, MediaClassifier::classify(name));
                } else if (S_ISDIR(st.st_mode)) {
                    const auto root = backend_->rootFsID();
                    if (!options_.crossMountPoints && root && static_cast<std::int64_t>(st.st_dev) != *root) {
                        skipDescendants = true;
                    } else if (options_.treatPackagesAsFiles &&
                               FileSystemPackages::hasPackageExtension(path)) {
                        addSizelessFile(counts, MediaClassifier::classify(name));
                        skipDescendants = true;
                    } else {
                        counts.dirs += 1;
                    }
                } else if (S_ISREG(st.st_mode)) {
                    addFile(counts, name, static_cast<std::int64_t>(st.st_size));
                }
            }
        }
        ++seen;
        if (seen % 256 == 0) {
            if (token.isCancelled())
                return counts;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPublication >= std::chrono::milliseconds(200)) {
                updateInProgress(index, counts);
                lastPublication = now;
            }
        }
        if (skipDescendants)
            it.disable_recursion_pending();
        it.increment(ec);
        if (ec)
            break;
    }
    return counts;
}

void ScanEngine::walkTopDirs(const std::vector<std::size_t>& indices, int parallelism,
                             const Platform::CancellationToken& token) {
    if (indices.empty())
        return;
    std::vector<fs::path> urls;
    {
        std::lock_guard lock(mutex_);
        for (auto i : indices)
            urls.push_back(topDirURLs_[i]);
    }
    const int p = std::max(parallelism, 1);
    auto store = [this](std::size_t index, const WalkCounts& counts) {
        std::lock_guard lock(mutex_);
        deepCounts_[index] = counts;
        inProgress_.erase(index);
    };
    if (p == 1 || indices.size() == 1) {
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (token.isCancelled())
                return;
            store(indices[k], walk(indices[k], urls[k], token));
        }
        return;
    }
    // At most p walks at once; each finished walk admits the next index.
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(p), indices.size());
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            while (true) {
                const std::size_t k = next.fetch_add(1);
                if (k >= indices.size())
                    return;
                store(indices[k], walk(indices[k], urls[k], token));
            }
        });
    }
}

ProgressSnapshot ScanEngine::snapshotLocked() const {
    ProgressSnapshot snap;
    const std::size_t n = useTopDirOverride_ ? topDirCountOverride_ : topDirURLs_.size();
    PartialCount seen;
    seen.files = rootCounts_.files;
    seen.directories = rootCounts_.dirs + static_cast<std::int64_t>(n);
    seen.logicalBytes = rootCounts_.bytes;
    seen.byCategory = rootCounts_.byCategory;
    for (std::size_t i = 0; i < n; ++i) {
        const WalkCounts* part = nullptr;
        if (auto r = inProgress_.find(i); r != inProgress_.end())
            part = &r->second;
        else if (auto f = deepCounts_.find(i); f != deepCounts_.end())
            part = &f->second;
        if (!part)
            continue;
        seen.files += part->files;
        seen.directories += part->dirs;
        seen.logicalBytes += part->bytes;
        for (const auto& [category, count] : part->byCategory) {
            seen.byCategory[category].count += count.count;
            seen.byCategory[category].logicalBytes += count.logicalBytes;
        }
    }
    snap.seen = seen;
    snap.elapsed = elapsedSeconds();
    if (skipEstimation_ || deepCounts_.empty()) {
        snap.coverage = phase_ == Phase::done ? 1.0 : 0.0;
        return snap;
    }

    const double m = static_cast<double>(deepCounts_.size());
    double sumFiles = 0, sumBytes = 0;
    for (const auto& [_, c] : deepCounts_) {
        sumFiles += static_cast<double>(c.files);
        sumBytes += static_cast<double>(c.bytes);
    }
    const double avgFiles = sumFiles / m, avgBytes = sumBytes / m;
    double estFilesD = 0, estBytesD = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (auto f = deepCounts_.find(i); f != deepCounts_.end()) {
            estFilesD += static_cast<double>(f->second.files);
            estBytesD += static_cast<double>(f->second.bytes);
            continue;
        }
        double files = avgFiles, bytes = avgBytes;
        if (auto r = inProgress_.find(i); r != inProgress_.end()) {
            files = std::max(files, static_cast<double>(r->second.files));
            bytes = std::max(bytes, static_cast<double>(r->second.bytes));
        }
        estFilesD += files;
        estBytesD += bytes;
    }
    estFilesD += static_cast<double>(rootCounts_.files);
    estBytesD += static_cast<double>(rootCounts_.bytes);
    const std::int64_t estFiles = std::max(static_cast<std::int64_t>(estFilesD), seen.files);
    const std::int64_t estBytes = std::max(static_cast<std::int64_t>(estBytesD), seen.logicalBytes);

    double coverage = 0;
    Confidence total = Confidence::veryLow;
    bool graded = true;
    if (volumeContext_.isVolumeRoot && volumeContext_.volumeBytesUsed &&
        *volumeContext_.volumeBytesUsed != 0) {
        coverage =
            static_cast<double>(seen.logicalBytes) / static_cast<double>(*volumeContext_.volumeBytesUsed);
    } else if (estFiles >= 1) {
        coverage = static_cast<double>(seen.files) / static_cast<double>(estFiles);
    } else {
        graded = false;
    }
    if (graded) {
        if (coverage >= 1) {
            coverage = 1;
            total = Confidence::high;
        } else if (coverage < 0.1) {
            total = Confidence::veryLow;
        } else if (coverage < 0.3) {
            total = Confidence::low;
        } else if (coverage < 0.6) {
            total = Confidence::medium;
        } else {
            total = Confidence::high;
        }
    }

    Estimation estimation;
    estimation.total = {estFiles, estBytes, total};
    for (auto category : allMediaCategories) {
        std::int64_t e = 0, d = 0;
        if (auto it = seen.byCategory.find(category); it != seen.byCategory.end()) {
            e = it->second.count;
            d = it->second.logicalBytes;
        }
        Confidence confidence = Confidence::veryLow;
        if (e >= 1000)
            confidence = total;
        else if (e >= 100)
            confidence = capped(total, Confidence::medium);
        else if (e >= 30)
            confidence = capped(total, Confidence::low);
        if (seen.files > 0)
            e = std::max(e,
                         static_cast<std::int64_t>(static_cast<double>(e) / static_cast<double>(seen.files) *
                                                   static_cast<double>(estFiles)));
        if (seen.logicalBytes > 0)
            d = std::max(
                d, static_cast<std::int64_t>(static_cast<double>(d) / static_cast<double>(seen.logicalBytes) *
                                             static_cast<double>(estBytes)));
        estimation.byCategory[category] = {e, d, confidence};
    }
    snap.estimated = estimation;
    snap.coverage = coverage;
    return snap;
}

ProgressSnapshot ScanEngine::snapshot() {
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

CountSummary ScanEngine::makeSummary(bool completed) {
    std::lock_guard lock(mutex_);
    const auto snap = snapshotLocked();
    CountSummary summary;
    summary.actual = snap.seen;
    summary.scannedRoot = rootURL_;
    summary.elapsed = elapsedSeconds();
    summary.backendUsed = BackendID::foundation;
    if (completed && phase_ == Phase::done) {
        summary.isComplete = true;
        summary.coverage = 1.0;
    } else {
        summary.isComplete = false;
        summary.estimatedTotal = snap.estimated;
        summary.coverage = snap.coverage;
    }
    return summary;
}

CountSummary ScanEngine::run(const ProgressHandler& progress, const Platform::CancellationToken& token) {
    scanRootAndFirstLevel(token);
    if (token.isCancelled())
        return makeSummary(false);
    decideSkipEstimation();

    // The ticker owns a thread that this run stops and joins on every path.
    std::mutex tickMutex;
    std::condition_variable_any tickCv;
    std::jthread ticker;
    if (progress) {
        const double interval = options_.partialEmitInterval;
        const auto period = std::isfinite(interval) && interval > 0
                                ? std::chrono::nanoseconds(static_cast<std::int64_t>(interval * 1e9))
                                : std::chrono::nanoseconds(0);
        ticker = std::jthread([&, period](std::stop_token stop) {
            while (!stop.stop_requested() && !token.isCancelled()) {
                progress(snapshot());
                std::unique_lock lock(tickMutex);
                if (period.count() == 0) {
                    lock.unlock();
                    std::this_thread::yield();
                } else {
                    tickCv.wait_for(lock, stop, period, [] { return false; });
                }
            }
        });
        progress(snapshot());
    }
    auto stopTicker = [&] {
        if (ticker.joinable()) {
            ticker.request_stop();
            ticker.join();
        }
    };

    const int parallelism =
        options_.maxParallelism ? *options_.maxParallelism : volumeContext_.recommendedParallelism;
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::b;
    }
    walkTopDirs(sampleIndices(), parallelism, token);
    if (token.isCancelled()) {
        stopTicker();
        return makeSummary(false);
    }
    std::vector<std::size_t> remaining;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < topDirURLs_.size(); ++i)
            if (!deepCounts_.count(i))
                remaining.push_back(i);
        phase_ = Phase::c;
    }
    walkTopDirs(remaining, parallelism, token);
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::done;
    }
    auto summary = makeSummary(!token.isCancelled());
    stopTicker();
    return summary;
}

CountSummary FastFileCounter::count(const fs::path& url, const Platform::CancellationToken& token) const {
    auto engine = std::make_shared<ScanEngine>(url, options, VolumeProbe::context(url));
    return engine->run({}, token);
}

AsyncStream<ScanEvent> FastFileCounter::scan(const fs::path& url) const {
    auto [stream, continuation] = AsyncStream<ScanEvent>::makeStream();
    Platform::CancellationToken token;
    continuation.onTermination([token] { token.cancel(); });
    // A named capture: clang 15 cannot capture a structured binding.
    Platform::DispatchQueue::global().async([url, options = options, continuation = continuation, token] {
        auto engine = std::make_shared<ScanEngine>(url, options, VolumeProbe::context(url));
        auto summary =
            engine->run([&](const ProgressSnapshot& s) { continuation.yield(ScanEvent{s}); }, token);
        continuation.yield(ScanEvent{summary});
        continuation.finish();
    });
    return std::move(stream);
}

} // namespace Core
