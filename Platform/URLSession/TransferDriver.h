#pragma once

// The libcurl side of URLSession; used only by URLSession.cpp.

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/URLSession/URLSession.h"
#include "Platform/URLSession/URLSessionDelegate.h"

namespace Platform::detail {

struct TaskState : std::enable_shared_from_this<TaskState> {
    std::uint64_t identifier = 0;
    bool isDownload = false;
    URLRequest request;
    DataTaskCompletion dataCompletion;
    DownloadTaskCompletion downloadCompletion;
    DownloadProgressHandler progress;
    std::weak_ptr<SessionCore> session;
    // Events go to the delegate when the task has no completion handler.
    std::weak_ptr<URLSessionDelegate> delegate;
    // Runs the task's handlers: on the session's delegate queue, or here when empty.
    std::function<void(std::function<void()>)> deliver;

    mutable std::mutex mutex;
    URLSessionTask::State state = URLSessionTask::State::suspended;

    // Used only by the thread that runs the transfer.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Data body;
    int fileFd = -1;
    std::filesystem::path file;
    HTTPHeaderFields responseHeaders;
    bool writeFailed = false;
    std::int64_t lastDownloaded = -1, lastUploaded = -1;
    std::chrono::steady_clock::time_point lastActivity;

    explicit TaskState(URLRequest r) : request(std::move(r)) {}

    bool usesDelegate() const { return !dataCompletion && !downloadCompletion; }
    void post(std::function<void()> work) const {
        if (deliver)
            deliver(std::move(work));
        else
            work();
    }
};

// Marks the task completed and calls its completion (once; later calls do
// nothing). Exceptions from the completion are logged and dropped.
void completeTask(const std::shared_ptr<TaskState>& task, std::optional<HTTPURLResponse> response,
                  std::exception_ptr error);

// One curl multi handle and the transfers on it. Not thread-safe except wakeup().
class TransferDriver {
public:
    TransferDriver(URLSessionConfiguration configuration, std::filesystem::path downloadsFolder);
    ~TransferDriver();
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    // Sets the transfer up and adds it; a task that cannot start completes with its error.
    void start(const std::shared_ptr<TaskState>& task);
    // Completes an active task with URLError(cancelled); false when it was not active here.
    bool cancel(const std::shared_ptr<TaskState>& task);
    void cancelAll();
    // Moves the transfers on, completes the finished and idle ones, and waits
    // up to maxWait for activity or a wakeup().
    void pump(std::chrono::milliseconds maxWait);
    void wakeup();
    bool empty() const { return active_.empty(); }

private:
    void detach(const std::shared_ptr<TaskState>& task);
    void finish(const std::shared_ptr<TaskState>& task, CURLcode code);

    URLSessionConfiguration configuration_;
    std::filesystem::path downloadsFolder_;
    CURLM* multi_ = nullptr;
    std::map<CURL*, std::shared_ptr<TaskState>> active_;
};

} // namespace Platform::detail
