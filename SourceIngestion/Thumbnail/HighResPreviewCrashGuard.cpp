/*
 * Keeps the in-flight and given-up identifiers and their death counts in memory, and writes them
 * to the defaults on each change. The constructor turns the marker left behind into counts.
 * Callers bracket a preview with beginIfSafe and end, so that the marker names the identifier if
 * the process dies in between.
 */
#include "SourceIngestion/Thumbnail/HighResPreviewCrashGuard.h"

#include <algorithm>

namespace SourceIngestion {

using Platform::JSON;

HighResPreviewCrashGuard& HighResPreviewCrashGuard::shared() {
    static HighResPreviewCrashGuard guard(Platform::UserDefaults::standard());
    return guard;
}

namespace {

std::set<std::string> storedMarker(const Platform::UserDefaults& defaults) {
    auto value = defaults.object(HighResPreviewCrashGuard::markerKey);
    std::set<std::string> out;
    if (!value || !value->is_array())
        return out;
    for (const auto& element : *value) {
        // One element of another type voids the whole marker, so no death is counted from an array
        // of unexpected shape.
        if (!element.is_string())
            return {};
        out.insert(element.get<std::string>());
    }
    return out;
}

std::map<std::string, int> storedCounts(const Platform::UserDefaults& defaults) {
    auto value = defaults.object(HighResPreviewCrashGuard::crashCountsKey);
    std::map<std::string, int> out;
    if (!value || !value->is_object())
        return out;
    // Entries that are not integers are dropped, and negative counts are raised to 0.
    for (auto it = value->begin(); it != value->end(); ++it)
        if (it.value().is_number_integer())
            out[it.key()] = std::max(0, it.value().get<int>());
    return out;
}

} // namespace

HighResPreviewCrashGuard::HighResPreviewCrashGuard(Platform::UserDefaults defaults)
    : defaults_(std::move(defaults)), crashCounts_(storedCounts(defaults_)) {
    auto marker = storedMarker(defaults_);
    if (marker.empty())
        return;
    for (const auto& identifier : marker) {
        int& count = crashCounts_[identifier];
        // A stored count of 1 becomes 2 and the identifier may be tried again; 2 becomes 3 and it
        // is given up. The cap keeps it at 3 on later starts.
        count = std::min(count + 1, maximumCrashes);
        if (count >= maximumCrashes)
            crashed_.insert(identifier);
    }
    // Identifiers below the limit leave the marker now, so that a later death
    // counts against them only when they were really being tried again.
    std::lock_guard lock(mutex_);
    persistLocked();
}

bool HighResPreviewCrashGuard::beginIfSafe(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    if (crashed_.count(identifier))
        return false;
    inFlight_.insert(identifier);
    // Must be written before the caller starts decoding, or a death would leave no trace.
    persistLocked();
    return true;
}

void HighResPreviewCrashGuard::end(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    inFlight_.erase(identifier);
    // A given-up identifier keeps its count, so ending a preview does not clear it.
    if (!crashed_.count(identifier))
        crashCounts_.erase(identifier);
    persistLocked();
}

bool HighResPreviewCrashGuard::isGivenUp(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return crashed_.count(identifier) > 0;
}

std::set<std::string> HighResPreviewCrashGuard::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void HighResPreviewCrashGuard::persistLocked() {
    // Given-up identifiers stay in the marker because the next start rebuilds crashed_ from it.
    std::set<std::string> marker = crashed_;
    marker.insert(inFlight_.begin(), inFlight_.end());
    // std::set iterates in ascending byte order: the stored array is sorted.
    JSON array = JSON::array();
    for (const auto& identifier : marker)
        array.push_back(identifier);
    // The counts first: a death between the two writes then over-counts at
    // most once instead of forgetting a suspect.
    JSON counts = JSON::object();
    for (const auto& [identifier, count] : crashCounts_)
        counts[identifier] = count;
    defaults_.set(counts, crashCountsKey);
    defaults_.set(array, markerKey);
}

} // namespace SourceIngestion
