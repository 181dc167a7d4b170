/*
 * Runs HTTP transfers on one thread per session and offers them as resumable tasks and as blocking
 * calls. A task handle changes the state in its shared TaskState, then queues a start or cancel
 * command in SessionCore, whose loop hands it to the TransferDriver between pumps. Blocking calls
 * take the same path with a completion that fills a promise, except on the transfer thread itself,
 * where they pump a private driver. Tasks refer to the session weakly while the thread holds the
 * core strongly, so a task handle or the core may outlive the URLSession object.
 */
#include "Platform/URLSession/URLSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "Platform/Dispatch/ThreadJoiner.h"
#include "Platform/Folders/Folders.h"
#include "Platform/URLSession/TransferDriver.h"

namespace Platform {

namespace detail {

struct SessionCore {
    enum class Command { start, cancel };

    URLSessionConfiguration configuration;
    std::filesystem::path downloadsFolder;
    std::weak_ptr<URLSessionDelegate> delegate;
    std::function<void(std::function<void()>)> deliver; // empty: on the transfer thread
    std::atomic<std::uint64_t> nextIdentifier{1};

    // Guards commands, stopping and closed, and also the use of driver from other threads: they
    // may call wakeup() only under this lock and while closed is false.
    std::mutex mutex;
    std::vector<std::pair<Command, std::shared_ptr<TaskState>>> commands;
    // Set by stop(): from here on post() refuses commands. closed follows later, when the loop has
    // finished its last round and is about to destroy the driver.
    bool stopping = false;
    bool closed = false;
    std::unique_ptr<TransferDriver> driver;
    std::thread thread;

    // False once the transfer thread is gone.
    bool post(Command command, const std::shared_ptr<TaskState>& task) {
        std::lock_guard lock(mutex);
        // The caller must complete the task itself on false, because no loop will pick it up.
        if (closed || stopping)
            return false;
        commands.emplace_back(command, task);
        driver->wakeup();
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex);
        stopping = true;
        if (!closed)
            driver->wakeup();
    }

    // Body of the transfer thread. Each round takes the queued commands, applies them, then pumps
    // the driver once, so a command takes effect between pumps and not during one.
    void run() {
        for (;;) {
            std::vector<std::pair<Command, std::shared_ptr<TaskState>>> batch;
            bool stop;
            {
                // Commands and the stop flag are read under one lock. As post() refuses once
                // stopping is set, a round that sees stop also holds the last commands. The lock
                // is dropped before the batch is handled, so a completion run from there can post
                // new commands without deadlock.
                std::lock_guard lock(mutex);
                batch.swap(commands);
                stop = stopping;
            }
            for (auto& [command, task] : batch) {
                URLSessionTask::State state;
                {
                    std::lock_guard lock(task->mutex);
                    state = task->state;
                }
                // A task can have two commands queued. After resume() and a quick cancel(), the
                // start command finds the state canceling and completes the task, and the cancel
                // command then finds it completed and is skipped here.
                if (state == URLSessionTask::State::completed)
                    continue;
                // When the driver does not take the cancel, as for a task that was never started,
                // control falls through to the completion below, so the task still gets its end.
                if (command == Command::cancel && driver->cancel(task))
                    continue;
                if (command == Command::start && !stop && state == URLSessionTask::State::running)
                    driver->start(task);
                else
                    completeTask(task, std::nullopt,
                                 std::make_exception_ptr(
                                     URLError(URLError::Code::cancelled, "The request was cancelled.")));
            }
            if (stop) {
                // Ends the transfers already in the driver. Start commands in the last batch were
                // not handed to it but completed as cancelled above.
                driver->cancelAll();
                std::lock_guard lock(mutex);
                if (commands.empty()) {
                    closed = true;
                    break;
                }
                continue;
            }
            driver->pump(std::chrono::milliseconds(1000));
        }
        // Destroyed on the thread that used it, and only after closed was set under the lock, so
        // post() and stop() can no longer reach it.
        driver.reset();
    }
};

namespace {

// Without a cache folder the name carries the user id, which keeps users of one temporary folder
// apart: user 1000 gets "quillo-downloads-1000" there.
std::filesystem::path defaultDownloadsFolder() {
    if (auto cache = BaseFolders().cacheHome())
        return *cache / "quillo" / "Downloads";
    return std::filesystem::temp_directory_path() / ("quillo-downloads-" + std::to_string(::getuid()));
}

// Used when the session is gone or refuses the command. It calls completeTask() on the thread that
// called resume() or cancel(), as the transfer thread will not take the task.
void completeCancelledHere(const std::shared_ptr<TaskState>& task) {
    completeTask(task, std::nullopt,
                 std::make_exception_ptr(URLError(URLError::Code::cancelled, "The session is gone.")));
}

} // namespace

} // namespace detail

using detail::SessionCore;
using detail::TaskState;

void URLSessionTask::resume() {
    {
        std::lock_guard lock(state_->mutex);
        // Only the first resume() gets past this test, so a task is started at most once, and one
        // cancelled while suspended cannot be started afterwards. The task's lock is released
        // before post() takes the session's, so the two are not held together here.
        if (state_->state != State::suspended)
            return;
        state_->state = State::running;
    }
    auto core = state_->session.lock();
    if (!core || !core->post(SessionCore::Command::start, state_))
        detail::completeCancelledHere(state_);
}

void URLSessionTask::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->state == State::completed || state_->state == State::canceling)
            return;
        // Marked before the command is posted, so a start command still in the queue sees
        // canceling and does not begin the transfer.
        state_->state = State::canceling;
    }
    auto core = state_->session.lock();
    if (!core || !core->post(SessionCore::Command::cancel, state_))
        detail::completeCancelledHere(state_);
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(state_->mutex);
    return state_->state;
}

std::uint64_t URLSessionTask::taskIdentifier() const {
    return state_->identifier;
}
const URLRequest& URLSessionTask::originalRequest() const {
    return state_->request;
}

URLSession::URLSession(URLSessionConfiguration configuration) : URLSession(std::move(configuration), {}) {}

URLSession::URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
                       std::optional<DispatchQueue> delegateQueue)
    : core_(std::make_shared<SessionCore>()) {
    core_->delegate = std::move(delegate);
    // The queue is copied into the function, which therefore does not depend on the caller's queue
    // object.
    if (delegateQueue)
        core_->deliver = [queue = *delegateQueue](std::function<void()> work) {
            queue.async(std::move(work));
        };
    // Has to be read before the configuration is moved from on a later line.
    core_->downloadsFolder = configuration.downloadsFolder.empty() ? detail::defaultDownloadsFolder()
                                                                   : configuration.downloadsFolder;
    core_->configuration = std::move(configuration);
    // The driver must exist before the thread starts, because run() uses it at once and post()
    // calls it without a null check.
    core_->driver = std::make_unique<detail::TransferDriver>(core_->configuration, core_->downloadsFolder);
    // The thread keeps its own reference to the core. The destructor may return before the thread
    // has ended, when it runs inside a completion, and run() still needs the core then.
    auto core = core_;
    core_->thread = std::thread([core] { core->run(); });
}

URLSession::~URLSession() {
    // Only asks the loop to end. It has to come before the join, which would otherwise wait for a
    // loop that has no reason to stop.
    core_->stop();
    // From one of its own completions the thread is handed to the joiner and ends after it returns.
    detail::joinOrHandOff(core_->thread);
}

namespace {
// constinit guarantees constant initialization, so code that runs during static initialization
// elsewhere finds the object already set up.
constinit SharedInstance<URLSession> sharedSession("URLSession");
}

URLSession& URLSession::shared() {
    return sharedSession.get();
}

SharedInstance<URLSession>::Installation URLSession::installShared() {
    return sharedSession.install([] { return std::make_unique<URLSession>(); });
}

const std::filesystem::path& URLSession::downloadsFolder() const {
    return core_->downloadsFolder;
}

// Copies the delegate and the delivery function into the task, so handing out its events needs no
// access to the session. The task is still suspended when returned, which lets the callers add
// their handlers before a transfer can begin.
std::shared_ptr<TaskState> URLSession::makeTask(URLRequest request, bool isDownload) {
    auto state = std::make_shared<TaskState>(std::move(request));
    state->identifier = core_->nextIdentifier++;
    state->isDownload = isDownload;
    state->session = core_;
    state->delegate = core_->delegate;
    state->deliver = core_->deliver;
    return state;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    auto state = makeTask(std::move(request), false);
    state->dataCompletion = std::move(completion);
    return std::make_shared<URLSessionTask>(state);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return std::make_shared<URLSessionTask>(makeTask(std::move(request), false));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request,
                                                                 DownloadTaskCompletion completion,
                                                                 DownloadProgressHandler progress) {
    auto state = makeTask(std::move(request), true);
    state->downloadCompletion = std::move(completion);
    state->progress = std::move(progress);
    return std::make_shared<URLSessionTask>(state);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) {
    return std::make_shared<URLSessionTask>(makeTask(std::move(request), true));
}

namespace {

// Result of a blocking call on its way from the completion to the waiting caller. A data task
// fills data and a download fills location; the error travels as an exception_ptr because it is
// rethrown on the caller's side.
struct Outcome {
    std::optional<Data> data;
    std::optional<std::filesystem::path> location;
    std::optional<HTTPURLResponse> response;
    std::exception_ptr error;
};

// Runs one task to its end: on the session's thread normally, or here on a
// private curl handle when called from that thread (waiting for it would
// wait for ourselves).
Outcome runToEnd(const std::shared_ptr<SessionCore>& core, const std::shared_ptr<TaskState>& state,
                 const std::optional<CancellationToken>& token) {
    if (token)
        token->throwIfCancelled();
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    if (state->isDownload) {
        auto folder = core->downloadsFolder;
        state->downloadCompletion = [promise, folder](const std::optional<std::filesystem::path>& location,
                                                      const std::optional<HTTPURLResponse>& response,
                                                      std::exception_ptr error) {
            Outcome outcome{std::nullopt, std::nullopt, response, error};
            if (location) {
                // Move the file out of the task's reach: the caller owns it now.
                std::string kept = (folder / "downloaded-XXXXXX").string();
                // Creates an empty file under a unique name, written back into kept. The rename
                // then replaces that file, so two downloads cannot claim the same name.
                int fd = ::mkostemp(kept.data(), O_CLOEXEC);
                if (fd >= 0 && ::rename(location->c_str(), kept.c_str()) == 0) {
                    outcome.location = kept;
                } else {
                    // The rename failed, so the empty placeholder would be left behind without
                    // this.
                    if (fd >= 0)
                        ::unlink(kept.c_str());
                    outcome.error = std::make_exception_ptr(
                        URLError(URLError::Code::cannotWriteToFile, "Could not keep the downloaded file."));
                }
                if (fd >= 0)
                    ::close(fd);
            }
            promise->set_value(std::move(outcome));
        };
    } else {
        state->dataCompletion = [promise](const std::optional<Data>& data,
                                          const std::optional<HTTPURLResponse>& response,
                                          std::exception_ptr error) {
            promise->set_value(Outcome{data, std::nullopt, response, error});
        };
    }
    URLSessionTask task(state);
    const bool onSessionThread = std::this_thread::get_id() == core->thread.get_id();
    CancellationToken::Registration hook = 0;
    // Registered before the transfer starts. If the token fires in between, the state is already
    // canceling: resume() then returns without starting, and on the session's thread the loop
    // below sees the mark.
    if (token)
        hook = token->onCancel([state, onSessionThread] {
            if (!onSessionThread)
                return URLSessionTask(state).cancel();
            // The loop below owns the transfer; it notices the mark.
            std::lock_guard lock(state->mutex);
            if (state->state != URLSessionTask::State::completed)
                state->state = URLSessionTask::State::canceling;
        });

    if (onSessionThread) {
        // The session's own loop is blocked beneath this call, so the task is cut off from it and
        // belongs to the private driver alone.
        state->session.reset();
        {
            std::lock_guard lock(state->mutex);
            // Only a suspended task becomes running, so a canceling mark set by the hook is not
            // overwritten.
            if (state->state == URLSessionTask::State::suspended)
                state->state = URLSessionTask::State::running;
        }
        detail::TransferDriver driver(core->configuration, core->downloadsFolder);
        driver.start(state);
        for (;;) {
            URLSessionTask::State now;
            {
                std::lock_guard lock(state->mutex);
                now = state->state;
            }
            if (now == URLSessionTask::State::completed)
                break;
            if (now == URLSessionTask::State::canceling) {
                driver.cancel(state);
                break;
            }
            // The hook only sets a mark and wakes nothing, so the pumps are kept short to check
            // the state often.
            driver.pump(std::chrono::milliseconds(20));
        }
    } else {
        task.resume();
    }
    auto outcome = future.get();
    // The callback holds the task's state, so leaving it registered would keep that alive with a
    // long-lived token.
    if (token)
        token->removeCallback(hook);
    return outcome;
}

// Turns an Outcome into a return value or an exception. A cancelled transfer becomes
// CancellationError only if the caller's token was cancelled; when the session was destroyed
// instead, the URLError passes through unchanged.
template <typename Payload>
std::pair<Payload, HTTPURLResponse> unwrap(std::optional<Payload> payload, const Outcome& outcome,
                                           const std::optional<CancellationToken>& token) {
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const URLError& e) {
            if (e.code() == URLError::Code::cancelled && token && token->isCancelled())
                throw CancellationError();
            throw;
        }
    }
    if (!payload || !outcome.response)
        throw URLError(URLError::Code::badServerResponse, "The server's response was incomplete.");
    return {std::move(*payload), *outcome.response};
}

} // namespace

std::pair<Data, HTTPURLResponse> URLSession::data(const URLRequest& request,
                                                  const std::optional<CancellationToken>& token) {
    // Built without makeTask(), so neither the delegate nor the delivery function is set. The
    // promise is then not filled by way of the delegate queue, which the blocked caller may itself
    // be occupying.
    auto state = std::make_shared<TaskState>(request);
    state->identifier = core_->nextIdentifier++;
    state->session = core_;
    auto outcome = runToEnd(core_, state, token);
    return unwrap(outcome.data, outcome, token);
}

std::pair<Data, HTTPURLResponse> URLSession::data(const URL& url,
                                                  const std::optional<CancellationToken>& token) {
    return data(URLRequest(url, 60.0), token);
}

std::pair<std::filesystem::path, HTTPURLResponse>
URLSession::download(const URLRequest& request, const std::optional<CancellationToken>& token,
                     DownloadProgressHandler progress) {
    auto state = std::make_shared<TaskState>(request);
    state->identifier = core_->nextIdentifier++;
    // Must be set before runToEnd(), which chooses the kind of completion by it.
    state->isDownload = true;
    state->progress = std::move(progress);
    state->session = core_;
    auto outcome = runToEnd(core_, state, token);
    return unwrap(outcome.location, outcome, token);
}

std::pair<std::filesystem::path, HTTPURLResponse>
URLSession::download(const URL& url, const std::optional<CancellationToken>& token) {
    return download(URLRequest(url, 60.0), token);
}

} // namespace Platform
