#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Core {

enum class MediaCategory { photo, video, audio, other };
const char* toString(MediaCategory category);
// The order every walk over all categories follows.
inline constexpr MediaCategory allMediaCategories[] = {MediaCategory::photo, MediaCategory::video,
                                                       MediaCategory::audio, MediaCategory::other};

enum class BackendID { foundation };
const char* toString(BackendID id);

// Least to most confident; ordered.
enum class Confidence { veryLow, low, medium, high };
const char* toString(Confidence confidence);

struct CategoryCount {
    std::int64_t count = 0;
    std::int64_t logicalBytes = 0;
    friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

using CategoryCounts = std::map<MediaCategory, CategoryCount>;

struct WalkCounts {
    std::int64_t files = 0;
    std::int64_t dirs = 0;
    std::int64_t bytes = 0;
    CategoryCounts byCategory;

    WalkCounts adding(const WalkCounts& other) const;
    friend bool operator==(const WalkCounts&, const WalkCounts&) = default;
};

struct PartialCount {
    std::int64_t files = 0;
    std::int64_t directories = 0;
    std::int64_t logicalBytes = 0;
    CategoryCounts byCategory;
    friend bool operator==(const PartialCount&, const PartialCount&) = default;
};

struct CategoryEstimation {
    std::int64_t files = 0;
    std::int64_t logicalBytes = 0;
    Confidence confidence = Confidence::veryLow;
    friend bool operator==(const CategoryEstimation&, const CategoryEstimation&) = default;
};

struct TotalEstimation {
    std::int64_t files = 0;
    std::int64_t logicalBytes = 0;
    Confidence confidence = Confidence::veryLow;
    friend bool operator==(const TotalEstimation&, const TotalEstimation&) = default;
};

struct Estimation {
    TotalEstimation total;
    std::map<MediaCategory, CategoryEstimation> byCategory;
    friend bool operator==(const Estimation&, const Estimation&) = default;
};

struct ProgressSnapshot {
    PartialCount seen;
    std::optional<Estimation> estimated;
    double coverage = 0;
    double elapsed = 0;
    BackendID backendUsed = BackendID::foundation;
    friend bool operator==(const ProgressSnapshot&, const ProgressSnapshot&) = default;
};

struct CountSummary {
    PartialCount actual;
    std::optional<Estimation> estimatedTotal;
    double coverage = 0;
    std::filesystem::path scannedRoot;
    double elapsed = 0;
    BackendID backendUsed = BackendID::foundation;
    bool isComplete = false;
    friend bool operator==(const CountSummary&, const CountSummary&) = default;
};

// Either a progress report or the final summary.
struct ScanEvent {
    std::variant<ProgressSnapshot, CountSummary> value;
    bool isProgress() const { return value.index() == 0; }
    bool isSummary() const { return value.index() == 1; }
    const ProgressSnapshot& progress() const { return std::get<0>(value); }
    const CountSummary& summary() const { return std::get<1>(value); }
};

struct ImmediateListing {
    struct FileEntry {
        std::string name;
        std::int64_t size = 0;
    };
    std::vector<FileEntry> files;
    std::vector<std::filesystem::path> subdirs;
    std::int64_t symlinkCount = 0;
};

struct Options {
    bool followSymlinks = false; // not consulted: links are counted, never followed
    bool crossMountPoints = false;
    bool skipHidden = true;
    bool skipSystemFolders = true; // not consulted: see excludedNames
    bool skipCloudVirtualDirs = true;
    bool treatPackagesAsFiles = true;
    std::optional<int> maxParallelism;
    double partialEmitInterval = 0.2; // seconds
    std::set<std::string> excludedNames = defaultExcludedNames();
    std::int64_t smallTreeThreshold = 500;

    static const Options& defaultOptions();
    static const std::set<std::string>& defaultExcludedNames();
};

namespace MediaClassifier {
MediaCategory classify(const std::string& fileName);
const std::set<std::string>& photoExtensions();
const std::set<std::string>& videoExtensions();
const std::set<std::string>& audioExtensions();
} // namespace MediaClassifier

// The one-level listing of the first counting phase. Safe to share between threads.
class FoundationBackend {
public:
    FoundationBackend(Options options, std::optional<std::int64_t> rootFsID);

    // Never fails: an unreadable folder lists as empty.
    ImmediateListing listImmediate(const std::filesystem::path& folder) const;
    // True when the path lies in the user's cloud-storage folders (plain prefix test).
    bool isCloudVirtualPath(const std::string& path) const;

    const Options& options() const { return options_; }
    std::optional<std::int64_t> rootFsID() const { return rootFsID_; }

private:
    Options options_;
    std::optional<std::int64_t> rootFsID_;
    std::string cloudStoragePrefix_;
    std::string mobileDocumentsPrefix_;
};

} // namespace Core
