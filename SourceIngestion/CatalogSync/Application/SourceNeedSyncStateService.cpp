/*
 * Keeps a refresh state per source in memory and uses it to decide when a source is due for
 * another check, may be connected for monitoring or counts as available. Requested changes pass
 * through SourceStateStorage::changeSourceRefreshState, which updates the sync flag, the
 * computation time and the online value along with the state. Where reachability is not implied by
 * the new state, processOnlineStatus runs the probe on the global queue and waits for it up to a
 * time-out. The store's lock covers single accesses to the map or flag, so no probe runs under it.
 * A confirmed noChange stamps the time that canConnect later measures against.
 */
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"

#include <cmath>
#include <cstdio>
#include <future>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

namespace {

using Case = SourceRefreshState::Case;
using Persistence::Source;
using Persistence::SourceType;

// Formats a number for the log. Whole values below 1e15 get one decimal, so 30 becomes "30.0";
// others get 17 significant digits, enough to read the same double back, so 2.5 stays "2.5" but
// 0.1 prints as 0.10000000000000001.
std::string decimalText(double value) {
    char buffer[64];
    // The finite test comes first because infinity equals its own floor; infinities and NaN go to
    // the %.17g branch.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The result is fractional and is negative when `to` lies before `from`.
double secondsBetween(Platform::Date from, Platform::Date to) {
    return std::chrono::duration<double>(to - from).count();
}

// The error_code overload keeps an unreadable path from throwing; an error counts as a missing
// file.
bool defaultFileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Brings both sides of the bookmark comparison into one form. Text that is not a file URL is
// normalised as it stands, so a plain path can still be compared.
std::string comparablePath(const std::string& urlText) {
    auto path = Persistence::FileURL::path(urlText);
    return CatalogKit::normalizedPath(path ? path->string() : urlText);
}

// The probe itself; runs off the caller's thread.
SourceNeedSyncStateService::OnlineStatus
probe(const Source& source, const SourceNeedSyncStateService::BookmarkResolver& resolve,
      const std::function<bool(const std::filesystem::path&)>& exists) {
    // A bookmark that resolves is decisive: the same place means online without a call to
    // `exists`, and another place means offline here plus the new URL. Only a missing bookmark or
    // a throwing resolver leads to the existence test below.
    if (source.urlBookmarkData) {
        try {
            auto resolved = resolve(*source.urlBookmarkData);
            if (comparablePath(resolved) == comparablePath(source.url))
                return {true, std::nullopt};
            return {false, resolved};
        } catch (...) {
            // Fall back to the recorded path.
        }
    }
    // A URL that yields no path is offline, and `exists` is not called for it.
    auto path = Persistence::FileURL::path(source.url);
    return {path && exists(*path), std::nullopt};
}

} // namespace

SourceNeedSyncStateService::SourceNeedSyncStateService(std::shared_ptr<Platform::Logger> logger,
                                                       std::shared_ptr<const SourceIngestionModuleConfig> config,
                                                       Options options)
    : logger_(std::move(logger)), config_(std::move(config)), options_(std::move(options)), storage_(*this) {
    // Callables left empty get their defaults here, because the other methods invoke them without
    // testing them first.
    if (!options_.now)
        options_.now = [] { return Platform::now(); };
    if (!options_.resolveBookmark)
        options_.resolveBookmark = resolvePathBookmark;
    if (!options_.fileExists)
        options_.fileExists = defaultFileExists;
}

// Reads the data as the text of an absolute path and returns it as a file URL. Empty, relative and
// nonexistent paths throw, which the probe catches before trying the source's recorded path.
std::string SourceNeedSyncStateService::resolvePathBookmark(const Platform::Data& data) {
    std::filesystem::path path(Platform::stringFromData(data));
    std::error_code ec;
    if (path.empty() || !path.is_absolute() || !std::filesystem::exists(path, ec))
        throw std::runtime_error("The bookmark does not resolve to an existing file.");
    return Persistence::FileURL::text(path);
}

Platform::Date SourceNeedSyncStateService::now() const { return options_.now(); }

// The logger is optional; without one the text is dropped.
void SourceNeedSyncStateService::logDebug(const std::string& text) const {
    if (logger_)
        logger_->logMessage(Platform::LogLevel::debug, text);
}

// Runs before the store decides, so requests that it turns down are logged too.
void SourceNeedSyncStateService::logChangeRequest(const Source& source, const SourceRefreshState& to) const {
    logDebug("SourceNeedSyncStateService | change source state for '" + source.name + "' to: " + to.description());
}

// MARK: Online check

SourceNeedSyncStateService::OnlineStatus SourceNeedSyncStateService::processOnlineStatus(const Source& source) const {
    // No value means that reachability does not apply, which isSourceAvailable treats as
    // available.
    if (source.type == SourceType::Instagram)
        return {std::nullopt, std::nullopt};
    // Demo sources are reported offline without a probe; isSourceAvailable accepts them before it
    // gets this far.
    if (source.isDemo.value_or(false))
        return {false, std::nullopt};

    // Shared with the probe, which may outlive a caller that gave up on it.
    auto promise = std::make_shared<std::promise<OnlineStatus>>();
    auto future = promise->get_future();
    // The block captures copies and the shared promise, not `this` or the caller's source, because
    // after a time-out it may still be running when both are gone.
    Platform::DispatchQueue::global().async(
        [promise, copy = source, resolve = options_.resolveBookmark, exists = options_.fileExists] {
            try {
                promise->set_value(probe(copy, resolve, exists));
            } catch (...) {
                // A throwing `exists` must still fulfil the promise; otherwise the waiting caller
                // would see a broken promise instead of an offline result.
                promise->set_value({false, std::nullopt});
            }
        });
    // Giving up does not stop the probe. It later sets a value that nobody reads, and destroying
    // the future does not wait for it, since it comes from a promise and not from std::async.
    if (future.wait_for(options_.onlineCheckTimeout) != std::future_status::ready) {
        if (logger_)
            logger_->logMessage(Platform::LogLevel::warning,
                                "SourceNeedSyncStateService | online check of '" + source.name +
                                    "' timed out: counted as offline");
        return {false, std::nullopt};
    }
    return future.get();
}

// MARK: Storage

bool SourceNeedSyncStateService::SourceStateStorage::changeSourceRefreshState(const Source& source,
                                                                               const SourceRefreshState& to) {
    // A source without an id has no entry of its own to change.
    if (!source.id)
        return false;
    // Works on a copy, so the lock is free during the probe further down.
    auto current = state(source.id);
    // Repeating the current state stores nothing new except for noChange, where the fresh
    // confirmation renews the computation time, without another probe. Repeating notChecked still
    // reports success; repeating any other state, such as syncing, returns false.
    if (current && current->sourceRefreshState == to) {
        if (to.caseType() == Case::noChange) {
            std::lock_guard lock(mutex_);
            auto& stored = sourceStates_[source.id];
            stored = *current;
            stored.lastRefreshComputation = owner_.now();
            return true;
        }
        return to.caseType() == Case::notChecked;
    }

    SourceState next = current.value_or(SourceState::initial());
    next.sourceRefreshState = to;
    // These three are results of a check, so they set the flag and the time. The other states
    // leave both alone, which lets setBusy(false) find out after a busy phase whether a sync was
    // needed before it.
    switch (to.caseType()) {
    case Case::noChange:
    case Case::needSync:
    case Case::hasBeenMovedOrDeleted:
        next.wasSyncNeeded = to.caseType() == Case::needSync;
        next.lastRefreshComputation = owner_.now();
        break;
    default: break;
    }
    // Each state settles the online value its own way: moved or deleted means offline, noChange
    // asks the probe, and the rest count as online without asking.
    switch (to.caseType()) {
    case Case::hasBeenMovedOrDeleted: next.isOnline = false; break;
    case Case::noChange: {
        // Probed outside the lock: other calls may run meanwhile.
        auto online = owner_.processOnlineStatus(source);
        next.isOnline = online.isOnline;
        // The probe can overrule the request: a caller that asks for noChange ends up with
        // hasBeenMovedOrDeleted if the bookmark points elsewhere.
        if (online.movedToUrl) {
            next.sourceRefreshState = SourceRefreshState::hasBeenMovedOrDeleted(*online.movedToUrl);
            next.wasSyncNeeded = false;
        }
        break;
    }
    default: next.isOnline = true; break;
    }
    store(source, next);
    return true;
}

// Tests and sets the flag under one lock, so a sync that ends meanwhile cannot be marked
// afterwards. Only the first mark during a sync returns true.
bool SourceNeedSyncStateService::SourceStateStorage::markSyncNeededIfSyncing(SourceId sourceId) {
    std::lock_guard lock(mutex_);
    auto it = sourceStates_.find(sourceId);
    if (it == sourceStates_.end() || it->second.sourceRefreshState.caseType() != Case::syncing ||
        it->second.wasSyncNeeded)
        return false;
    it->second.wasSyncNeeded = true;
    return true;
}

// Returns a copy; changing it has no effect until it is passed to store.
std::optional<SourceState> SourceNeedSyncStateService::SourceStateStorage::state(SourceId sourceId) const {
    std::lock_guard lock(mutex_);
    auto it = sourceStates_.find(sourceId);
    if (it == sourceStates_.end())
        return std::nullopt;
    return it->second;
}

void SourceNeedSyncStateService::SourceStateStorage::store(const Source& source, const SourceState& state) {
    {
        std::lock_guard lock(mutex_);
        sourceStates_[source.id] = state;
    }
    // Logged after the lock is released, so a slow logger does not hold up other readers.
    owner_.logDebug("SourceNeedSyncStateService | CheckIncremental | change source state for '" + source.name +
                    "' to: " + state.description());
}

// Removing an unknown id does nothing.
void SourceNeedSyncStateService::SourceStateStorage::remove(SourceId sourceId) {
    std::lock_guard lock(mutex_);
    sourceStates_.erase(sourceId);
}

SourceNeedSyncStateService::States SourceNeedSyncStateService::SourceStateStorage::all() const {
    std::lock_guard lock(mutex_);
    return sourceStates_;
}

void SourceNeedSyncStateService::SourceStateStorage::setInAutomaticSyncing(bool value) {
    std::lock_guard lock(mutex_);
    inAutomaticSyncing_ = value;
}

bool SourceNeedSyncStateService::SourceStateStorage::inAutomaticSyncing() const {
    std::lock_guard lock(mutex_);
    return inAutomaticSyncing_;
}

// MARK: Operations

bool SourceNeedSyncStateService::shouldComputeIncrementalChange(const Source& source) {
    // Without a configuration the delay is 30 seconds.
    const auto delay = static_cast<double>(config_ ? config_->delayBetweenIncrementalChangesCheck() : 30);
    // Comes first because it writes the state read below: it can move a source into or out of
    // hasBeenMovedOrDeleted. It may block for the length of the online time-out.
    refreshOnlineStatus(source);
    // The delay applies to user sources only; the other subtypes are computed on every call.
    if (source.sourceSubType != Persistence::SourceSubType::UserSource)
        return true;
    auto current = storage_.state(source.id);
    if (!current)
        return true;
    const auto c = current->sourceRefreshState.caseType();
    // A connected source gets its changes from monitoring, and a moved one has nothing at its
    // recorded place to compare.
    if (c == Case::connected || c == Case::hasBeenMovedOrDeleted)
        return false;
    // A source never computed counts as 100 seconds old, so with a delay of 30 it is due at once.
    // The comparison is strict: an age of exactly 30 is not yet due.
    const double age =
        current->lastRefreshComputation ? secondsBetween(*current->lastRefreshComputation, now()) : 100.0;
    const bool due = age > delay;
    logDebug("SourceNeedSyncStateService | CheckIncremental |  Delay:" + decimalText(delay) + " - check " +
             source.name + ", last check on " +
             (current->lastRefreshComputation ? Platform::iso8601String(*current->lastRefreshComputation, true)
                                              : std::string()) +
             " -> " + (due ? "true" : "false"));
    return due;
}

bool SourceNeedSyncStateService::initializeSourceStates(const std::vector<Source>& sources) {
    bool created = false;
    // The call stands to the left of ||, so it runs for every source even after one has been
    // created.
    for (const auto& source : sources)
        created = initializeSourceStateIfNeeded(source) || created;
    return created;
}

// Leaves an existing state alone and returns true only when this call created one.
bool SourceNeedSyncStateService::initializeSourceStateIfNeeded(const Source& source) {
    if (!source.id || storage_.state(source.id))
        return false;
    initializeSourceState(source);
    return true;
}

// Replaces whatever state the source had; initializeSourceStateIfNeeded is the variant that
// preserves it.
void SourceNeedSyncStateService::initializeSourceState(const Source& source) {
    if (!source.id)
        return;
    SourceState state = SourceState::initial();
    // A cancelled source starts as needing a sync, and the flag is set as well so that a busy
    // phase does not lose this.
    if (source.status == Persistence::SourceStatus::cancelled) {
        state.sourceRefreshState = SourceRefreshState::needSync();
        state.wasSyncNeeded = true;
    }
    auto online = processOnlineStatus(source);
    state.isOnline = online.isOnline;
    if (online.movedToUrl)
        state.sourceRefreshState = SourceRefreshState::hasBeenMovedOrDeleted(*online.movedToUrl);
    storage_.store(source, state);
}

std::optional<SourceState> SourceNeedSyncStateService::sourceState(SourceId sourceId) const {
    return storage_.state(sourceId);
}

void SourceNeedSyncStateService::removeSourceState(SourceId sourceId) { storage_.remove(sourceId); }

bool SourceNeedSyncStateService::changeSourceRefreshState(const Source& source, const SourceRefreshState& to) {
    logChangeRequest(source, to);
    return storage_.changeSourceRefreshState(source, to);
}

// Probes and stores the online value without touching the computation time, so looking at a source
// does not postpone its next check. Once no new location is reported, a moved source goes to
// needSync, since the state it had before the move is not kept.
std::optional<bool> SourceNeedSyncStateService::refreshOnlineStatus(const Source& source) {
    auto online = processOnlineStatus(source);
    SourceState state = storage_.state(source.id).value_or(SourceState::initial());
    state.isOnline = online.isOnline;
    if (online.movedToUrl)
        state.sourceRefreshState = SourceRefreshState::hasBeenMovedOrDeleted(*online.movedToUrl);
    else if (state.sourceRefreshState.caseType() == Case::hasBeenMovedOrDeleted)
        state.sourceRefreshState = SourceRefreshState::needSync();
    storage_.store(source, state);
    return state.isOnline;
}

// Cloud and demo sources pass without a probe. An offline source still counts as available if the
// bookmark found it elsewhere, because refreshOnlineStatus has just stored the moved state.
bool SourceNeedSyncStateService::isSourceAvailable(const Source& source) {
    if (source.isCloudSource() || source.isDemo.value_or(false))
        return true;
    auto online = refreshOnlineStatus(source);
    if (!online || *online)
        return true;
    auto state = storage_.state(source.id);
    return state && state->sourceRefreshState.caseType() == Case::hasBeenMovedOrDeleted;
}

bool SourceNeedSyncStateService::setOnlineStatus(const Source& source, bool isOnline) {
    if (!source.id)
        return false;
    auto current = storage_.state(source.id);
    const bool connected = current && current->sourceRefreshState.caseType() == Case::connected;
    // An unchanged value is skipped, with one exception: going offline must still end a connected
    // state, even if the stored value is already false.
    if (current && current->isOnline && *current->isOnline == isOnline && !(!isOnline && connected))
        return false;
    SourceState next = current.value_or(SourceState::initial());
    next.isOnline = isOnline;
    // Connected cannot outlast the location. This path sets noChange directly, without the probe
    // and new time stamp that changeSourceRefreshState would add, so it opens no new connect
    // window.
    if (!isOnline && connected)
        next.sourceRefreshState = SourceRefreshState::noChange();
    storage_.store(source, next);
    return true;
}

SourceNeedSyncStateService::States SourceNeedSyncStateService::allSourceStates() const { return storage_.all(); }

// Reads the stored value without probing. An empty result means either an unknown source or an
// undetermined one.
std::optional<bool> SourceNeedSyncStateService::isOnline(const Source& source) const {
    auto state = storage_.state(source.id);
    return state ? state->isOnline : std::nullopt;
}

void SourceNeedSyncStateService::setInAutomaticSyncing(bool value) { storage_.setInAutomaticSyncing(value); }

bool SourceNeedSyncStateService::isInAutomaticSyncing() const { return storage_.inAutomaticSyncing(); }

// Monitoring may attach only shortly after a confirmed noChange on a source known to be online, so
// that few changes can fall between the check and the start of watching. With the default delay of
// 2 seconds, an age of 1.5 passes and an age of 2.0 does not.
bool SourceNeedSyncStateService::canConnect(const Source& source) const {
    auto state = storage_.state(source.id);
    if (!state || state->isOnline != std::optional<bool>(true) ||
        state->sourceRefreshState.caseType() != Case::noChange || !state->lastRefreshComputation)
        return false;
    const double seconds = secondsBetween(*state->lastRefreshComputation, now());
    if (!(seconds < options_.connectDelay))
        return false;
    logDebug("SourceNeedSyncStateService | RealTime | canConnect | Source " + source.name +
             " delay=" + decimalText(seconds));
    return true;
}

// Busy does not touch wasSyncNeeded, so releasing it restores the matching state: a source that
// was in needSync returns there, others go to noChange. Connected and notChecked are not
// overwritten by a release.
bool SourceNeedSyncStateService::setBusy(const Source& source, bool isBusy) {
    if (isBusy)
        return changeSourceRefreshState(source, SourceRefreshState::isBusy());
    auto state = storage_.state(source.id);
    if (!state || state->sourceRefreshState.caseType() == Case::connected ||
        state->sourceRefreshState.caseType() == Case::notChecked)
        return false;
    return changeSourceRefreshState(source, state->wasSyncNeeded ? SourceRefreshState::needSync()
                                                                 : SourceRefreshState::noChange());
}

bool SourceNeedSyncStateService::markSyncNeededDuringSync(const Source& source) {
    return storage_.markSyncNeededIfSyncing(source.id);
}

bool SourceNeedSyncStateService::setSyncing(const Source& source) {
    return changeSourceRefreshState(source, SourceRefreshState::syncing());
}

// An up-to-date result goes through the noChange path, so it also probes the location and starts
// the window in which canConnect allows monitoring.
bool SourceNeedSyncStateService::setCheckResult(const Source& source, bool isUpToDate) {
    return changeSourceRefreshState(source, isUpToDate ? SourceRefreshState::noChange()
                                                       : SourceRefreshState::needSync());
}

bool SourceNeedSyncStateService::setConnected(const Source& source) {
    return changeSourceRefreshState(source, SourceRefreshState::connected());
}

bool SourceNeedSyncStateService::setNoChange(const Source& source) {
    return changeSourceRefreshState(source, SourceRefreshState::noChange());
}

} // namespace SourceIngestion
