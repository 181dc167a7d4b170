#pragma once

// The in-memory refresh state of one source, as the interface shows it. Never
// stored: rebuilt after each launch from `notChecked`.

#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

class SourceRefreshState {
public:
    enum class Case { hasBeenMovedOrDeleted, isBusy, notChecked, noChange, needSync, syncing, connected };

    // The source's bookmark now resolves to `toUrl` (a file URL text).
    static SourceRefreshState hasBeenMovedOrDeleted(std::string toUrl);
    static SourceRefreshState isBusy() { return SourceRefreshState(Case::isBusy); }
    static SourceRefreshState notChecked() { return SourceRefreshState(Case::notChecked); }
    static SourceRefreshState noChange() { return SourceRefreshState(Case::noChange); }
    static SourceRefreshState needSync() { return SourceRefreshState(Case::needSync); }
    static SourceRefreshState syncing() { return SourceRefreshState(Case::syncing); }
    static SourceRefreshState connected() { return SourceRefreshState(Case::connected); }

    Case caseType() const { return case_; }
    // Empty unless hasBeenMovedOrDeleted.
    const std::string& toUrl() const { return toUrl_; }

    // Same case; moved states also compare their URLs.
    friend bool operator==(const SourceRefreshState&, const SourceRefreshState&) = default;

    // The case name, with the URL for a moved source.
    std::string description() const;

private:
    explicit SourceRefreshState(Case c, std::string toUrl = {}) : case_(c), toUrl_(std::move(toUrl)) {}
    Case case_;
    std::string toUrl_;
};

std::string toString(SourceRefreshState::Case c);

struct SourceState {
    SourceRefreshState sourceRefreshState = SourceRefreshState::notChecked();
    // Survives isBusy and syncing, so releasing them can restore needSync.
    bool wasSyncNeeded = false;
    std::optional<Platform::Date> lastRefreshComputation;
    // None: unknown or not applicable.
    std::optional<bool> isOnline;

    friend bool operator==(const SourceState&, const SourceState&) = default;

    // notChecked, no sync needed, no date, online unknown.
    static const SourceState& initial();

    bool needsSync() const;
    // Whether `other` is absent or differs in anything but the date.
    bool differsIgnoringTimestamp(const std::optional<SourceState>& other) const;

    std::string description() const;
};

} // namespace SourceIngestion
