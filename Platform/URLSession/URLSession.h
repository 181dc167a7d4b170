#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/URLSession/URLError.h"
#include "Platform/URLSession/URLRequest.h"
#include "Platform/URLSession/URLSessionDelegate.h"

namespace Platform {

namespace detail {
struct SessionCore;
struct TaskState;
} // namespace detail

struct URLSessionConfiguration {
    // Where download tasks write their files; created with mode 0700.
    // Empty: $XDG_CACHE_HOME/quillo/Downloads (or ~/.cache/quillo/Downloads).
    std::filesystem::path downloadsFolder;
    // Redirects followed per request (http and https only).
    long maximumRedirects = 10;
};

// The data task's completion: data and response, or the error (a URLError).
using DataTaskCompletion =
    std::function<void(const std::optional<Data>& data, const std::optional<HTTPURLResponse>& response,
                       std::exception_ptr error)>;
// The download task's completion: the file, which is deleted when the
// completion returns unless it moved it, and the response; or the error.
using DownloadTaskCompletion =
    std::function<void(const std::optional<std::filesystem::path>& location,
                       const std::optional<HTTPURLResponse>& response, std::exception_ptr error)>;
// Bytes received so far and bytes expected (-1 when unknown).
using DownloadProgressHandler = std::function<void(std::int64_t received, std::int64_t expected)>;

// One transfer. Created suspended; resume() starts it. Its completion runs
// exactly once on the session's transfer thread, also after cancel() (with
// URLError cancelled). Dropping the last handle of a running task does not
// stop it.
class URLSessionTask {
public:
    enum class State { suspended, running, canceling, completed };

    void resume();
    // Stops the transfer; the completion gets URLError(cancelled). No effect once completed.
    void cancel();
    State state() const;
    std::uint64_t taskIdentifier() const;
    const URLRequest& originalRequest() const;

    // Made by URLSession only (its state type is internal).
    explicit URLSessionTask(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<detail::TaskState> state_;
};
using URLSessionDataTask = URLSessionTask;
using URLSessionDownloadTask = URLSessionTask;

// An HTTP client over libcurl. One transfer thread per session runs every
// task and, without a delegate queue, the handlers; destroying the session cancels what still runs
// (each completion is called) and joins the thread. A completion may start
// tasks, drop its task or destroy the session.
class URLSession {
public:
    explicit URLSession(URLSessionConfiguration configuration = {});
    // Tasks made without a completion handler report to `delegate` (held
    // weakly: its owner keeps it alive). With a delegate queue, delegate
    // events, completion handlers and progress handlers run there.
    URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
               std::optional<DispatchQueue> delegateQueue = std::nullopt);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process's shared session, made on first use. Its owner (the
    // application's runtime) installs it; throws SharedInstanceError while none is.
    static URLSession& shared();
    [[nodiscard]] static SharedInstance<URLSession>::Installation installShared();

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);
    // Reports to the session's delegate.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request,
                                                         DownloadTaskCompletion completion,
                                                         DownloadProgressHandler progress = {});

    // One request as a blocking call. Throws the transfer's URLError, or
    // CancellationError when the token was cancelled. Safe to call from a
    // completion of this session (the transfer then runs on the calling thread).
    std::pair<Data, HTTPURLResponse> data(const URLRequest& request,
                                          const std::optional<CancellationToken>& token = std::nullopt);
    // A GET with a 60-second time-out.
    std::pair<Data, HTTPURLResponse> data(const URL& url,
                                          const std::optional<CancellationToken>& token = std::nullopt);
    // The downloaded file is the caller's: it stays in the downloads folder until the caller moves or deletes
    // it.
    std::pair<std::filesystem::path, HTTPURLResponse>
    download(const URLRequest& request, const std::optional<CancellationToken>& token = std::nullopt,
             DownloadProgressHandler progress = {});
    std::pair<std::filesystem::path, HTTPURLResponse>
    download(const URL& url, const std::optional<CancellationToken>& token = std::nullopt);

    const std::filesystem::path& downloadsFolder() const;

private:
    std::shared_ptr<detail::TaskState> makeTask(URLRequest request, bool isDownload);
    std::shared_ptr<detail::SessionCore> core_;
};

} // namespace Platform
