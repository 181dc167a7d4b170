/*
 * Gives refresh states their text form and answers the two questions asked of a source's state:
 * whether it needs a sync, and whether it differs from another state in more than its date. A
 * moved state carries its target URL through the factory into the description. The state functions
 * only read their own fields, so keeping wasSyncNeeded in step with the case is left to whoever
 * changes the state.
 */
#include "SourceIngestion/CatalogSync/Application/SourceRefreshState.h"

namespace SourceIngestion {

SourceRefreshState SourceRefreshState::hasBeenMovedOrDeleted(std::string toUrl) {
    return SourceRefreshState(Case::hasBeenMovedOrDeleted, std::move(toUrl));
}

std::string toString(SourceRefreshState::Case c) {
    switch (c) {
    case SourceRefreshState::Case::hasBeenMovedOrDeleted: return "hasBeenMovedOrDeleted";
    case SourceRefreshState::Case::isBusy: return "isBusy";
    case SourceRefreshState::Case::notChecked: return "notChecked";
    case SourceRefreshState::Case::noChange: return "noChange";
    case SourceRefreshState::Case::needSync: return "needSync";
    case SourceRefreshState::Case::syncing: return "syncing";
    case SourceRefreshState::Case::connected: return "connected";
    }
    // Reached only for a value outside the enumerators; a new case needs its own line above.
    return "unknown";
}

std::string SourceRefreshState::description() const {
    if (case_ == Case::hasBeenMovedOrDeleted)
        return toString(case_) + "(toUrl: " + toUrl_ + ")";
    return toString(case_);
}

// One shared instance, built on first use, so the returned reference stays valid after the call.
const SourceState& SourceState::initial() {
    static const SourceState state;
    return state;
}

bool SourceState::needsSync() const {
    switch (sourceRefreshState.caseType()) {
    case SourceRefreshState::Case::hasBeenMovedOrDeleted:
    case SourceRefreshState::Case::needSync: return true;
    // These two cases hide the earlier one, so the remembered flag answers: syncing with
    // wasSyncNeeded true still reports true.
    case SourceRefreshState::Case::isBusy:
    case SourceRefreshState::Case::syncing: return wasSyncNeeded;
    case SourceRefreshState::Case::notChecked:
    case SourceRefreshState::Case::noChange:
    case SourceRefreshState::Case::connected: return false;
    }
    return false;
}

// An absent other counts as different, so a first state is reported as a change.
bool SourceState::differsIgnoringTimestamp(const std::optional<SourceState>& other) const {
    if (!other)
        return true;
    return sourceRefreshState != other->sourceRefreshState || wasSyncNeeded != other->wasSyncNeeded ||
           isOnline != other->isOnline;
}

std::string SourceState::description() const {
    std::string text = "SourceState(sourceRefreshState: " + sourceRefreshState.description();
    text += ", wasSyncNeeded: ";
    text += wasSyncNeeded ? "true" : "false";
    text += ", lastRefreshComputation: ";
    text += lastRefreshComputation ? Platform::iso8601String(*lastRefreshComputation, true) : std::string("nil");
    text += ", isOnline: ";
    text += isOnline ? (*isOnline ? "true" : "false") : "nil";
    return text + ")";
}

} // namespace SourceIngestion
