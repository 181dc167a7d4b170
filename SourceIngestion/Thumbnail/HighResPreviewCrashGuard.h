#pragma once

// Remembers, across process deaths, which versions' high-resolution
// previews were being built. A version that was in flight when the process
// died is suspected of killing the decoder: it is tried again a few times
// (a kill or a power cut also leaves it in flight) and skipped for good once
// it was in flight at that many deaths. The marker and the counts live in
// the user defaults, which are written durably (temporary file, fsync,
// rename).
//
// Thread-safe: every member runs under one lock, so the test and the
// insertion of beginIfSafe happen together.

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Defaults/UserDefaults.h"

namespace SourceIngestion {

class HighResPreviewCrashGuard {
public:
    // Sorted array of the identifiers in flight or given up.
    static constexpr const char* markerKey = "HighResPreviewInFlight";
    // Identifier -> number of process deaths it was in flight at.
    static constexpr const char* crashCountsKey = "HighResPreviewInFlightCrashCounts";
    // Deaths after which a version is not tried again.
    static constexpr int maximumCrashes = 3;

    // The process-wide guard over the standard defaults, made at first use.
    static HighResPreviewCrashGuard& shared();

    // Reads the marker left by the previous run: each identifier in it had
    // one more death; those at maximumCrashes are given up.
    explicit HighResPreviewCrashGuard(Platform::UserDefaults defaults);

    // False for a given-up identifier (nothing changes); otherwise records it
    // in flight, persists and answers true.
    bool beginIfSafe(const std::string& identifier);
    // The preview ended: no longer in flight, its death count forgotten.
    void end(const std::string& identifier);

    bool isGivenUp(const std::string& identifier) const;
    std::set<std::string> inFlight() const;

private:
    void persistLocked();

    mutable std::mutex mutex_;
    Platform::UserDefaults defaults_;
    std::set<std::string> crashed_;
    std::set<std::string> inFlight_;
    std::map<std::string, int> crashCounts_;
};

} // namespace SourceIngestion
