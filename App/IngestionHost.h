#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace MessageQueue {
class MessageQueue;
struct Message;
} // namespace MessageQueue
namespace Platform {
class Container;
}
namespace Persistence {
class Source;
}
namespace Shared {
class CommandScheduler;
class Worker;
} // namespace Shared
namespace SourceIngestion {
class SourceIngestionModule;
}
namespace MediaIO {
class MediaIOModule;
}

namespace App {

struct DataFolder;

// The folder a source's location names, without a trailing separator.
std::filesystem::path sourceLocation(const std::string& url);

// How a queue session stands: its master commands by outcome, and whether
// anything of it is still to run.
struct SessionProgress {
    std::int64_t mastersDone = 0;
    std::int64_t mastersFailed = 0;
    std::int64_t mastersTotal = 0;
    std::int64_t active = 0;
};

// The ingestion's modules and one worker pool over an open data folder: the
// same handlers the application runs, on the real message queue. The pool
// runs from start() until stop() or destruction; both wait for the handlers
// that are running. Used from one thread.
class IngestionHost {
public:
    IngestionHost(const DataFolder& folder, int runningLimit);
    ~IngestionHost();
    IngestionHost(const IngestionHost&) = delete;
    IngestionHost& operator=(const IngestionHost&) = delete;

    // Before the pool starts: a catalog ingestion cut off by a crash starts
    // over from its first command, so the other messages of its session are
    // cancelled (they would run twice), and what it had stored of a new
    // source at its location goes first: its masters would otherwise be
    // made a second time under new identities. Answers whether any was repaired.
    bool recoverInterruptedIngestions();

    void start();
    void stop();

    // Where the modules are registered.
    Platform::Container& container();
    MessageQueue::MessageQueue& queue();
    Shared::CommandScheduler& scheduler();
    // The command names the pool runs.
    const std::set<std::string>& commandNames() const;

    SessionProgress progress(const std::string& sessionUuid);

    // Runs until nothing of the session is left to run, `interrupted`
    // answers true, or the time-out passes; `report` is called about every
    // `interval`. Answers whether the session finished.
    bool waitForEndOfSession(const std::string& sessionUuid, const std::function<bool()>& interrupted,
                             const std::function<void(const SessionProgress&)>& report,
                             std::chrono::milliseconds interval, std::chrono::hours timeout);

private:
    void removeLeftoversOf(const MessageQueue::Message& catalogCommand);

    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace App
