/*
 * Tracks one model download at a time and turns clicks, progress ticks and results into row
 * states. A download enters through choose, beginDownload or a first progress tick, and leaves
 * through cancel or finish; both record the model in ended, so later ticks for it are dropped
 * until start clears that mark. What finish returns depends on activatesOnDownload, which start
 * sets and a click on a usable model clears.
 */
#include "Shared/Transcription/TranscriptionModelDownloads.h"

#include <algorithm>

namespace Shared {

void TranscriptionModelDownloads::start(TranscriptionModel m) {
    downloading = std::make_pair(m, 0.0);
    ended.reset();
    failed.reset();
    activatesOnDownload = m;
}

TranscriptionModelDownloads::Choice TranscriptionModelDownloads::choose(TranscriptionModel m) {
    // Picking a usable model also drops the pending activation, so a download still running no
    // longer takes over the selection when it finishes.
    if (usable(m)) {
        activatesOnDownload.reset();
        return Choice::activate;
    }
    if (downloading)
        return Choice::refused;
    start(m);
    return Choice::download;
}

bool TranscriptionModelDownloads::beginDownload(TranscriptionModel m) {
    if (downloading)
        return false;
    start(m);
    return true;
}

void TranscriptionModelDownloads::progress(TranscriptionModel m, double x) {
    // A tick arriving after cancel or finish would otherwise bring the download back to life.
    if (ended == m)
        return;
    if (!downloading) {
        downloading = std::make_pair(m, x);
        activatesOnDownload = m;
    } else if (runningFor(m)) {
        // The fraction never moves backwards: after 0.6, a report of 0.4 leaves 0.6.
        downloading->second = std::max(downloading->second, x);
    }
}

void TranscriptionModelDownloads::cancel(TranscriptionModel m) {
    if (!runningFor(m))
        return;
    downloading.reset();
    ended = m;
    activatesOnDownload.reset();
}

bool TranscriptionModelDownloads::finish(TranscriptionModel m, Outcome outcome) {
    if (!runningFor(m) || outcome == Outcome::cancelled)
        return false;
    downloading.reset();
    ended = m;
    if (outcome == Outcome::failed) {
        failed = m;
        activatesOnDownload.reset();
        return false;
    }
    installed.insert(m);
    unloadable.erase(m);
    // Read before the reset below, which would make the comparison false.
    bool activate = activatesOnDownload == m;
    activatesOnDownload.reset();
    return activate;
}

void TranscriptionModelDownloads::markUnloadable(TranscriptionModel m) {
    if (m != TranscriptionModel::base)
        unloadable.insert(m);
}

TranscriptionModelDownloads::RowState TranscriptionModelDownloads::rowState(TranscriptionModel m) const {
    if (runningFor(m))
        return {RowState::Kind::downloading, downloading->second};
    // Tested before failed, so a usable model shows as installed even if a later download of it
    // failed.
    if (usable(m))
        return {m == selected ? RowState::Kind::active : RowState::Kind::installed, 0};
    if (failed == m)
        return {RowState::Kind::failed, 0};
    return {RowState::Kind::notInstalled, 0};
}

std::optional<TranscriptionModelDownloads::Notice> TranscriptionModelDownloads::notice() const {
    if (selected == TranscriptionModel::base)
        return std::nullopt;
    if (runningFor(selected))
        return std::nullopt;
    // Must precede the installed check, since a model can be in both sets.
    if (unloadable.count(selected))
        return Notice{Notice::Kind::failedToLoad, selected};
    if (installed.count(selected))
        return std::nullopt;
    return Notice{Notice::Kind::notInstalled, selected};
}

bool TranscriptionModelDownloads::canRemove(TranscriptionModel m) const {
    return !TranscriptionModels::onDemandResource(m).isCritical && installed.count(m) && m != selected &&
           !runningFor(m);
}

} // namespace Shared
