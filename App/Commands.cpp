/*
 * Carries out the user's commands on an opened data folder: adding, listing, inspecting, syncing
 * and watching sources. A command that runs work builds an IngestionHost, then either picks up an
 * unfinished session or schedules a new entry command, and waits until nothing of that session is
 * left to run. The session id ties the steps together: progress, failures and the thumbnail pass
 * are looked up by it. Sources and folders are matched by location, so a path goes through
 * normalFolder or locationOf before it is compared. Exit statuses are returned, not thrown.
 */
#include "App/Commands.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "App/FrontEnd.h"
#include "App/IngestionHost.h"
#include "App/ProgressLine.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/RecordLayer.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Persistence/ConnectionName.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Process/TerminationSignals.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"

namespace App {

namespace fs = std::filesystem;
using MessageQueue::MessageStatus;
using Persistence::Source;
using SourceIngestion::ProcessCatalogCommand;

namespace {

// Handed to waitForEndOfSession with the progress callback; without a terminal, ProgressReport
// thins the lines out further by itself.
constexpr auto kReportInterval = std::chrono::milliseconds(200);
// Far beyond any folder's ingestion; a session still running then is stuck.
constexpr auto kSessionTimeout = std::chrono::hours(48);
const MessageQueue::StatusSet kActive = {MessageStatus::pending, MessageStatus::ready, MessageStatus::locked};

// Resolves the connection from the container on each call. It must be registered under this name,
// which withDataFolder does before it hands out a DataFolder.
std::shared_ptr<CorePersistence::GRDBConnection> catalog(const DataFolder& data) {
    return data.container->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::app);
}

std::vector<Source> storedSources(const DataFolder& data) {
    return catalog(data)->dbPool().read(
        [](CorePersistence::Database& db) { return CorePersistence::fetchAll<Source>(db); });
}

// A source without an id has not been stored, so no master row can refer to it and the answer is 0
// without a query.
std::int64_t masterCount(const DataFolder& data, const Source& source) {
    if (!source.id)
        return 0;
    return catalog(data)->dbPool().read([&](CorePersistence::Database& db) {
        return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM \"master\" WHERE \"sourceId\" = ?",
                                           CorePersistence::arguments(*source.id))
            .value_or(0);
    });
}

fs::path locationOf(const std::string& url) { return sourceLocation(url); }

// Compares locations rather than URL text, so the folder must come in the form locationOf gives.
// The first match wins and is returned as a copy, which does not follow later changes in the
// catalog.
std::optional<Source> sourceAt(const DataFolder& data, const fs::path& folder) {
    for (auto& source : storedSources(data))
        if (locationOf(source.url) == folder)
            return source;
    return std::nullopt;
}

const char* kindName(Persistence::SourceType type) {
    using T = Persistence::SourceType;
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a type is added. Unknown, and a value outside the enumeration, reach the return below.
    switch (type) {
    case T::Finder: return "folder";
    case T::Lightroom: return "Lightroom Classic";
    case T::LightroomCloud: return "Lightroom";
    case T::Aperture: return "Aperture";
    case T::Luminar: return "Luminar";
    case T::LuminarAI: return "Luminar AI";
    case T::LuminarNeo: return "Luminar Neo";
    case T::CaptureOne: return "Capture One";
    case T::CaptureOneSession: return "Capture One session";
    case T::Instagram: return "Instagram";
    case T::GooglePhotos: return "Google Photos export";
    case T::iViewMedia: return "iView MediaPro";
    case T::MediaPro: return "MediaPro";
    case T::ApplePhotos: return "Photos (older)";
    case T::NewApplePhotos: return "Photos";
    case T::FinalCutPro: return "Final Cut Pro";
    case T::iMovie: return "iMovie";
    case T::AdobePremierePro: return "Premiere Pro";
    case T::Unknown: break;
    }
    return "unknown";
}

// What a failed message says about its failure: the event's error when its
// output is one, else the output itself.
std::string reasonOf(const MessageQueue::Message& message) {
    if (!message.output || message.output->empty())
        return "no reason recorded";
    // Exceptions are turned off: text that is not JSON gives a discarded value, which is not an
    // object, so the search finds nothing and the raw output becomes the reason.
    auto json = nlohmann::json::parse(*message.output, nullptr, false);
    std::string reason;
    // A std::function, so that the lambda can call itself. It looks at an object's own keys first,
    // in the listed order, then into its values, and stops at the first non-empty string. For
    // {"failed":{"error":"disk full"}} the outer object has none of the keys, so the inner one is
    // searched and gives "disk full". Arrays are not searched.
    std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& j) {
        if (!reason.empty() || !j.is_object())
            return;
        for (const char* key : {"error", "errorReason", "reason", "failedReason"})
            if (auto it = j.find(key); it != j.end() && it->is_string() && !it->get<std::string>().empty()) {
                reason = it->get<std::string>();
                return;
            }
        for (const auto& [key, value] : j.items())
            find(value);
    };
    find(json);
    if (reason.empty())
        reason = *message.output;
    // Callers print one line per message, so a reason of several lines is folded into one.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

// Serves both as the stop condition of a wait and, after the wait, to tell an interruption from a
// timeout.
bool interrupted() { return Platform::CurrentProcess::terminationRequested(); }

// Shows a session's masters as they are done: one line rewritten in place on
// a terminal, a plain line at most every few seconds otherwise.
class ProgressReport {
public:
    ProgressReport(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    // Ends the line rewritten in place even when an exception leaves the scope, so that the next
    // output starts on a line of its own.
    ~ProgressReport() { finish(); }

    void operator()(const SessionProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        const auto done = progress.mastersDone + progress.mastersFailed;
        // The first report sets the baseline. A resumed session may open with 400 of 1000 masters
        // done; progressLine gets that 400 next to the elapsed time, so earlier work can be told
        // from this run's.
        if (!doneAtStart_)
            doneAtStart_ = done;
        const auto line = progressLine(done, progress.mastersTotal, *doneAtStart_, now - begin_);
        if (terminal_) {
            if (progress.mastersTotal == 0)
                return; // still listing
            // A carriage return does not erase what was there, so a shorter line is padded to the
            // longest one shown: 30 characters after 42 get 12 spaces.
            out_ << '\r' << line << std::string(line.size() < width_ ? width_ - line.size() : 0, ' ') << std::flush;
            width_ = std::max(width_, line.size());
            shown_ = true;
            return;
        }
        // Compared with the last line printed, not with the last call, so a change held back by
        // the two-second limit is still pending at the next call. Once nothing is active the limit
        // is waived, which lets the final counts through.
        const bool changed = progress.mastersDone + progress.mastersFailed != lastDone_ ||
                             progress.mastersTotal != lastTotal_;
        if (changed && progress.mastersTotal > 0 && (now - lastLine_ >= std::chrono::seconds(2) || progress.active == 0)) {
            out_ << line << '\n' << std::flush;
            lastLine_ = now;
            lastDone_ = progress.mastersDone + progress.mastersFailed;
            lastTotal_ = progress.mastersTotal;
        }
    }

    // Clearing the flag makes a second call print nothing, so an explicit call and the
    // destructor's can both happen.
    void finish() {
        if (terminal_ && shown_)
            out_ << '\n' << std::flush;
        shown_ = false;
    }

private:
    std::ostream& out_;
    const bool terminal_;
    const std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastLine_{};
    // No real count is -1, so the first report with a total counts as a change.
    std::int64_t lastDone_ = -1, lastTotal_ = -1;
    std::optional<std::int64_t> doneAtStart_;
    std::size_t width_ = 0;
    bool shown_ = false;
};

// How a wait ended. Everything but finished goes through reportInterruption and ends the command's
// work on that source.
enum class RunEnd { finished, interrupted, timedOut };

// Runs the pool until the session ends; its masters' progress is shown when asked.
RunEnd runSession(IngestionHost& host, const std::string& session, const RunOptions& options, std::ostream& out,
                  bool showMasters = true) {
    // Reached more than once with the same host: ingestSession runs two passes, and syncing goes
    // from one source to the next.
    host.start();
    bool finished;
    {
        // The inner scope destroys the report before the function returns, which ends its line
        // before the caller prints anything.
        ProgressReport report(out, options.terminal);
        std::function<void(const SessionProgress&)> show;
        // Passed by reference because the report keeps state between calls. A copy would have its
        // own baseline and width, and its destructor would end the line a second time.
        if (showMasters)
            show = std::ref(report);
        finished = host.waitForEndOfSession(session, interrupted, show, kReportInterval, kSessionTimeout);
    }
    if (finished)
        return RunEnd::finished;
    // A session that finished is reported as finished even if a signal came at the same moment, so
    // loops over several sources test interrupted() themselves.
    return interrupted() ? RunEnd::interrupted : RunEnd::timedOut;
}

// Stops the host before it writes, since both messages say that the work has stopped. Call it only
// for an end other than finished, which would be reported as a timeout.
int reportInterruption(IngestionHost& host, RunEnd end, std::ostream& err) {
    host.stop();
    if (end == RunEnd::interrupted)
        err << "quillo: interrupted; the work stopped cleanly and the databases are closed. Run the same command "
               "again to finish it.\n";
    else
        err << "quillo: the work did not end within " << kSessionTimeout.count() << " hours; stopped.\n";
    return 1;
}

// For finding entry commands whatever became of them: one may be done already while messages of
// its session are still waiting to run.
const MessageQueue::StatusSet kAnyStatus = {MessageStatus::pending,   MessageStatus::ready,  MessageStatus::locked,
                                            MessageStatus::done,      MessageStatus::failed, MessageStatus::cancelled,
                                            MessageStatus::stop};

// The commands that start a session of work on a whole source.
std::vector<std::string> entryCommandNames() {
    // unfinishedSession and entryCommandOf both search by these names, in this order. A command
    // that starts a session but is not listed here could not be resumed, and its failure would not
    // be noticed in ingestSession.
    return {std::string(ProcessCatalogCommand::qualifiedTypeName),
            std::string(SourceIngestion::ProcessExistingSourceCommand::qualifiedTypeName),
            std::string(SourceIngestion::SyncCatalogCommand::qualifiedTypeName)};
}

// The location of the source an entry command works on: the source it
// carries, or the stored source its uuid names.
std::optional<fs::path> entryLocation(const DataFolder& data, const MessageQueue::Message& message) {
    // Input that cannot be parsed, or names no source, gives no location. An empty optional equals
    // no folder, so unfinishedSession passes such a message over.
    auto json = nlohmann::json::parse(message.input, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    // The carried source is tried first because a folder being added may have no row in the
    // catalog yet, and then its command's own data is the only place that names the location.
    if (auto source = json.find("source");
        source != json.end() && source->is_object() && source->contains("url") && (*source)["url"].is_string())
        return locationOf((*source)["url"].get<std::string>());
    if (auto uuid = json.find("sourceUuid"); uuid != json.end() && uuid->is_string())
        for (const auto& stored : storedSources(data))
            if (stored.internalUuid() == uuid->get<std::string>())
                return locationOf(stored.url);
    return std::nullopt;
}

// The session of unfinished work over the folder, if any: its entry command
// names the same location and something of it is still to run.
std::optional<std::string> unfinishedSession(const DataFolder& data, IngestionHost& host, const fs::path& folder) {
    for (const auto& name : entryCommandNames())
        for (const auto& message : host.queue().messagesName(name, kAnyStatus, std::nullopt)) {
            // Without a session id there is nothing to wait on or resume, so the message is
            // skipped before its input is parsed.
            if (!message.sessionUuid || entryLocation(data, message) != folder)
                continue;
            // A session whose messages have all ended, even in failure, is not taken up again; the
            // caller then goes on as if there were none.
            if (host.progress(*message.sessionUuid).active > 0)
                return message.sessionUuid;
        }
    return std::nullopt;
}

// The thumbnails of the source's masters that have none, made in the session.
void scheduleMissingThumbnails(IngestionHost& host, const std::string& sourceUuid, const std::string& session) {
    // The session is the caller's choice. With the ingestion's own id, the thumbnails are waited
    // for and their failures listed together with it; with a new id they stand alone. Scheduling
    // does not wait, so the host must be running, or be started afterwards, for the work to be
    // done.
    SourceIngestion::ComputeSourceMissingThumbnailsCommand command(sourceUuid);
    command.sessionUuid = session;
    host.scheduler().schedule(command, session);
}

// Failed messages of a session, one line each, on `err`.
std::int64_t reportFailures(IngestionHost& host, const std::string& session, std::ostream& err) {
    // The first argument is empty, so messages of every name are included, not just entry
    // commands. The count is for the caller to show or ignore.
    auto failed = host.queue().messagesName(std::nullopt, {MessageStatus::failed}, session);
    for (const auto& message : failed)
        err << "quillo: failed: " << message.name << " (" << message.uuid << "): " << reasonOf(message) << "\n";
    return static_cast<std::int64_t>(failed.size());
}

// The command that started a session, as it stands.
std::optional<MessageQueue::Message> entryCommandOf(IngestionHost& host, const std::string& session) {
    for (const auto& name : entryCommandNames()) {
        auto found = host.queue().messagesName(name, kAnyStatus, session);
        if (!found.empty())
            return found.front();
    }
    return std::nullopt;
}

// Ingests (or resumes) one source's session, then the thumbnails that are
// missing. Answers the exit status.
int ingestSession(const DataFolder& data, IngestionHost& host, const std::string& session, const fs::path& folder,
                  const RunOptions& options, std::ostream& out, std::ostream& err) {
    // Taken before the first pass, so the duration printed at the end covers the ingestion and the
    // thumbnails.
    const auto begin = std::chrono::steady_clock::now();
    auto end = runSession(host, session, options, out);
    if (end != RunEnd::finished)
        return reportInterruption(host, end, err);
    // The end of the wait says only that the session is over, not that it went well; the entry
    // command's own status tells that. If it is anything but done, the thumbnails are not
    // attempted.
    if (auto command = entryCommandOf(host, session); command && command->status != MessageStatus::done) {
        reportFailures(host, session, err);
        err << "quillo: the ingestion of " << folder.string()
            << " failed: Command end with status: " << MessageQueue::toString(command->status) << "\n";
        return 1;
    }
    // Read only now because, for a folder just added, it is the ingestion that stores the source.
    // The thumbnail command needs the stored source's uuid.
    auto source = sourceAt(data, folder);
    if (!source) {
        err << "quillo: the ingestion of " << folder.string() << " ended without a source\n";
        return 1;
    }
    out << "Thumbnails of " << folder.string() << "\n" << std::flush;
    // Reuses the session, so that the wait below covers this work and reportFailures lists the
    // failures of both passes.
    scheduleMissingThumbnails(host, source->internalUuid(), session);
    end = runSession(host, session, options, out, false);
    if (end != RunEnd::finished)
        return reportInterruption(host, end, err);
    const auto failures = reportFailures(host, session, err);
    // Read again for the final count; a source that has gone in the meantime counts as 0 masters.
    source = sourceAt(data, folder);
    out << "Done: " << folder.string() << " has " << (source ? masterCount(data, *source) : 0) << " masters";
    if (failures)
        out << "; " << failures << " item(s) failed, see above";
    out << " (" << durationText(std::chrono::steady_clock::now() - begin) << ")\n";
    // Single items that failed are listed above but do not change the status: the command fails
    // only when the entry command, the wait or the source itself did.
    return 0;
}

fs::path normalFolder(const fs::path& folder) {
    std::error_code ec;
    // Resolves symbolic links in the part of the path that exists and accepts a missing rest, so
    // two spellings of one folder compare equal. On an error the path is only tidied as text.
    auto path = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec)
        path = fs::absolute(folder).lexically_normal();
    auto text = path.string();
    // Paths compare element by element, and "/photos/" has an empty last element that "/photos"
    // lacks, so trailing slashes are removed. The size test keeps "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

int addFolder(const DataFolder& data, const fs::path& requested, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
    const auto folder = normalFolder(requested);
    std::error_code ec;
    // With an error code, a path that is missing or cannot be examined answers false instead of
    // throwing, and gets the same message.
    if (!fs::is_directory(folder, ec)) {
        err << "quillo: " << requested.string() << " is not a folder\n";
        return 1;
    }
    IngestionHost host(data, options.jobs);
    host.recoverInterruptedIngestions();
    // Checked before the stored sources: an ingestion cut off halfway may already have stored its
    // source, and the folder would then pass for one fully added.
    if (auto session = unfinishedSession(data, host, folder)) {
        out << "Resuming the ingestion of " << folder.string() << "\n" << std::flush;
        return ingestSession(data, host, *session, folder, options, out, err);
    }
    if (auto existing = sourceAt(data, folder)) {
        out << folder.string() << " is already a source with " << masterCount(data, *existing)
            << " masters; nothing added (`quillo sync` brings it up to date)\n";
        // Thumbnails an interrupted run left missing are made all the same.
        const std::string session = Platform::UUID().uuidString();
        // No unfinished session was found, so this work gets a new id, and the wait and the
        // failures below concern nothing else.
        scheduleMissingThumbnails(host, existing->internalUuid(), session);
        auto end = runSession(host, session, options, out, false);
        if (end != RunEnd::finished)
            return reportInterruption(host, end, err);
        reportFailures(host, session, err);
        return 0;
    }
    // normalFolder took the trailing slash off, so "/photos" becomes "/photos/" here, marking a
    // directory. After the ingestion, sourceAt has to find the source again by turning this URL
    // back into a location equal to the folder.
    auto source = SourceIngestion::SourceAggregate::makeSource(CatalogKit::fileURLText(folder.string() + "/"),
                                                               Persistence::SourceType::Finder);
    ProcessCatalogCommand command(Platform::UUID().uuidString(), source, std::nullopt);
    // The ingestion's uuid doubles as the session id, so it has to be read from the command and
    // not generated separately.
    const std::string session = command.ingestionUuid();
    host.scheduler().schedule(command, session);
    out << "Adding " << folder.string() << "\n" << std::flush;
    return ingestSession(data, host, session, folder, options, out, err);
}

int listSources(const DataFolder& data, std::ostream& out) {
    auto sources = storedSources(data);
    if (sources.empty()) {
        out << "No sources yet; `quillo --root DIR add PATH` adds a folder.\n";
        return 0;
    }
    // A width applies to the next item only, hence one before each column. Longer text is not cut
    // but pushes the rest along, and the location comes last with no width because paths have any
    // length.
    out << std::left << std::setw(6) << "ID" << std::setw(22) << "KIND" << std::setw(22) << "STATE" << std::setw(10)
        << "MASTERS" << std::setw(22) << "LAST SYNC" << "LOCATION\n";
    for (const auto& source : sources) {
        const std::string state =
            Persistence::SourceStatuses::text(source.status) + "/" +
            Persistence::SourceIngestionStatuses::text(source.lastIngestionStatus);
        out << std::left << std::setw(6) << (source.id ? std::to_string(*source.id) : "-") << std::setw(22)
            << kindName(source.type) << std::setw(22) << state << std::setw(10) << masterCount(data, source)
            << std::setw(22) << (source.lastIngestionDate ? Platform::iso8601String(*source.lastIngestionDate) : "never")
            << locationOf(source.url).string() << "\n";
    }
    return 0;
}

int showStatus(const DataFolder& data, std::ostream& out) {
    reportMessages(*data.container->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::message),
                   out);
    // Made for access to the queue; start is not called, so looking at the status runs none of the
    // waiting messages.
    IngestionHost host(data, 1);
    auto failed = host.queue().messages(MessageStatus::failed);
    if (failed.empty()) {
        out << "No failed messages.\n";
        return 0;
    }
    out << "Failed messages:\n";
    for (const auto& message : failed)
        out << "  " << message.name << " " << message.uuid << ": " << reasonOf(message) << "\n";
    return 0;
}

namespace {

// One source brought up to date, or its unfinished work finished.
int syncOne(const DataFolder& data, IngestionHost& host, const Source& source, const RunOptions& options,
            std::ostream& out, std::ostream& err) {
    const auto folder = locationOf(source.url);
    std::string session;
    // Work left over from an earlier run is finished instead of starting a second session on the
    // same source, and that counts as this source's sync.
    if (auto unfinished = unfinishedSession(data, host, folder)) {
        out << "Resuming the ingestion of " << folder.string() << "\n" << std::flush;
        session = *unfinished;
    } else {
        SourceIngestion::SyncCatalogCommand command(Platform::UUID().uuidString(), source.internalUuid(),
                                                    SourceIngestion::CatalogIncrementalTimeWindow::none);
        session = command.ingestionUuid();
        host.scheduler().schedule(command, session);
        out << "Syncing " << folder.string() << "\n" << std::flush;
    }
    return ingestSession(data, host, session, folder, options, out, err);
}

} // namespace

int syncSources(const DataFolder& data, const std::optional<std::string>& wanted, const RunOptions& options,
                std::ostream& out, std::ostream& err) {
    auto sources = storedSources(data);
    if (wanted) {
        // Keeps every source that matches in any of the four ways. "3" selects the source with id
        // 3 and also one displayed as "3", and both are then synced. A relative path works because
        // it is normalised before the comparison.
        std::erase_if(sources, [&](const Source& s) {
            return !((s.id && std::to_string(*s.id) == *wanted) || s.internalUuid() == *wanted ||
                     s.displayName() == *wanted || locationOf(s.url) == normalFolder(*wanted));
        });
        if (sources.empty()) {
            err << "quillo: no source is named " << *wanted << "; `quillo sources` lists them\n";
            return 1;
        }
    }
    // Reached with an empty list only when no source was asked for, so it is not an error.
    if (sources.empty()) {
        out << "No sources to sync.\n";
        return 0;
    }
    IngestionHost host(data, options.jobs);
    host.recoverInterruptedIngestions();
    int status = 0;
    for (const auto& source : sources) {
        // Keeps the worst result: 0, 1, 0 gives 1. A source that fails does not hold back the ones
        // after it; only an interruption ends the loop.
        status = std::max(status, syncOne(data, host, source, options, out, err));
        if (interrupted())
            break;
    }
    return status;
}

int watchSources(const DataFolder& data, const RunOptions& options, std::ostream& out, std::ostream& err) {
    auto sources = storedSources(data);
    std::erase_if(sources, [](const Source& s) { return !SourceIngestion::SourceRealTimeSyncService::isMonitored(s); });
    if (sources.empty()) {
        err << "quillo: there is no folder source to watch; `quillo --root DIR add PATH` adds one\n";
        return 1;
    }
    IngestionHost host(data, options.jobs);
    host.recoverInterruptedIngestions();
    // Changes made while nothing watched are not replayed: each source is
    // brought up to date first, and watched from the moment it is.
    auto needSync = host.container().resolve<SourceIngestion::SourceNeedSyncStateService>();
    needSync->initializeSourceStates(sources);
    for (const auto& source : sources) {
        // A source whose sync failed is still watched; only an interruption gives up here.
        if (syncOne(data, host, source, options, out, err) != 0 && interrupted())
            return 1;
        needSync->refreshOnlineStatus(source);
    }
    // A sync that timed out has stopped the host, and the work that watching brings needs the pool
    // running.
    host.start();
    auto monitoring = host.container().resolve<SourceIngestion::SourceRealTimeSyncService>();
    // The monitor takes a source only shortly after a check found it in step,
    // so each is marked so right before it is connected, not after every sync.
    for (const auto& source : sources) {
        needSync->setCheckResult(source, true);
        monitoring->connectSourcesIfPossible({source});
    }
    out << "Watching " << sources.size() << " folder source(s); Ctrl-C stops.\n";
    for (const auto& source : sources)
        out << "  " << locationOf(source.url).string() << (monitoring->monitoredSourceIds().count(source.id.value_or(-1))
                                                               ? ""
                                                               : " (offline: not watched)")
            << "\n";
    out << std::flush;
    // Each source's masters (their count and newest row), shown again whenever they change.
    auto state = [&](const Source& source) {
        // An aggregate without GROUP BY gives one row even when no master matches, so the first
        // row exists, and IFNULL turns the missing maximum into 0.
        return catalog(data)->dbPool().read([&](CorePersistence::Database& db) {
            auto row = db.fetchAll("SELECT COUNT(*), IFNULL(MAX(\"id\"), 0) FROM \"master\" WHERE \"sourceId\" = ?",
                                   CorePersistence::arguments(source.id.value_or(-1)));
            return std::make_pair(row.at(0).get<std::int64_t>(0), row.at(0).get<std::int64_t>(1));
        });
    };
    // Filled before the loop, so that only changes from here on are printed.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> shown;
    for (const auto& source : sources)
        shown[source.internalUuid()] = state(source);
    auto nextLook = std::chrono::steady_clock::now();
    while (!interrupted()) {
        // Looks at the catalog once a second, while the short sleep below lets an interruption be
        // noticed within about 50 milliseconds.
        if (std::chrono::steady_clock::now() >= nextLook) {
            for (const auto& source : sources) {
                auto now = state(source);
                auto& before = shown[source.internalUuid()];
                // Count and newest id are compared together: from (10, 57), one master removed and
                // one added within the same second gives (10, 58), which the count alone would
                // miss.
                if (now != before) {
                    out << locationOf(source.url).string() << ": " << now.first << " masters\n" << std::flush;
                    // New masters' thumbnails, made by the running pool.
                    if (now.second != before.second)
                        scheduleMissingThumbnails(host, source.internalUuid(), Platform::UUID().uuidString());
                    before = now;
                }
            }
            nextLook = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The monitoring stops first and is given up to a minute to settle, so that it does not hand
    // new work to a host that is already stopping.
    monitoring->stopAll();
    monitoring->waitUntilIdle(std::chrono::minutes(1));
    host.stop();
    out << "Stopped watching; the databases are closed.\n";
    return 0;
}

} // namespace App
