/*
 * Holds plain state without locking, so callers must keep access to one thread or guard it
 * themselves. Nothing here transfers data: callers report progress and outcome, and read back rows
 * and notices.
 */
#pragma once

#include <optional>
#include <set>
#include <utility>

#include "Shared/Transcription/TranscriptionModel.h"

namespace Shared {

// The state behind the transcription-model rows of the preferences: what is
// installed, chosen, failing or downloading, and what a click does.
struct TranscriptionModelDownloads {
    struct RowState {
        enum class Kind { downloading, notInstalled, failed, installed, active };
        Kind kind = Kind::notInstalled;
        double fraction = 0;
        friend bool operator==(const RowState& a, const RowState& b) {
            // The fraction counts only while downloading, so two installed rows are equal whatever
            // their fractions.
            return a.kind == b.kind && (a.kind != Kind::downloading || a.fraction == b.fraction);
        }
    };
    enum class Outcome { downloaded, cancelled, failed };
    struct Notice {
        enum class Kind { notInstalled, failedToLoad };
        Kind kind;
        TranscriptionModel model;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    enum class Choice { activate, download, refused };

    std::set<TranscriptionModel> installed;
    TranscriptionModel selected = TranscriptionModel::base;
    // May overlap installed: a model can be present and still fail to load. A successful finish
    // takes it out again.
    std::set<TranscriptionModel> unloadable;
    std::optional<std::pair<TranscriptionModel, double>> downloading;
    // The last download to be cancelled, fail or succeed; empty again once a new one starts.
    std::optional<TranscriptionModel> ended;
    std::optional<TranscriptionModel> failed;
    // The model to activate when its download succeeds; empty if the user has since picked a
    // usable one.
    std::optional<TranscriptionModel> activatesOnDownload;

    bool isDownloading() const { return downloading.has_value(); }
    Choice choose(TranscriptionModel m);
    bool beginDownload(TranscriptionModel m);
    void progress(TranscriptionModel m, double fraction);
    void cancel(TranscriptionModel m);
    // True when the model should become active now.
    bool finish(TranscriptionModel m, Outcome outcome);
    void markUnloadable(TranscriptionModel m);
    RowState rowState(TranscriptionModel m) const;
    std::optional<Notice> notice() const;
    bool canRemove(TranscriptionModel m) const;

private:
    // Must be true before downloading->second is read.
    bool runningFor(TranscriptionModel m) const { return downloading && downloading->first == m; }
    bool usable(TranscriptionModel m) const { return installed.count(m) && !unloadable.count(m); }
    void start(TranscriptionModel m);
};

} // namespace Shared
