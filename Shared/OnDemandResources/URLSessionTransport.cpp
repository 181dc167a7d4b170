/*
 * Runs HEAD and download requests over a URL session and answers each one through a single
 * completion, however many tries it takes. Each request has an Attempt that lives across its
 * tries. run starts one task for it, and the task's handler turns the outcome into a response or
 * an error; then either another run is queued after a delay or finish delivers the answer.
 * Cancelling can come at any point between these steps, so the Attempt's mutex guards its task,
 * its two flags and the handing over of the completion.
 */
#include "Shared/OnDemandResources/URLSessionTransport.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Platform/URLSession/URLError.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

// Header names are lower-cased, so "ETag" is stored as "etag" and has to be looked up that way.
// Names that differ only in case share one entry, and the last one read wins.
OnDemandHTTPResponse convert(const Platform::HTTPURLResponse& r) {
    OnDemandHTTPResponse out;
    out.statusCode = r.statusCode;
    for (const auto& [name, value] : r.allHeaderFields.all()) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        out.headers[lower] = value;
    }
    return out;
}

// The answer only marks the error as a retryable transport failure; whether a retry takes place is
// left to the request's policy.
bool retryableURLError(Platform::URLError::Code code) {
    using C = Platform::URLError::Code;
    switch (code) {
    case C::timedOut:
    case C::cannotFindHost:
    case C::cannotConnectToHost:
    case C::networkConnectionLost:
    case C::badServerResponse:
    case C::secureConnectionFailed:
        return true;
    default:
        return false;
    }
}

// Replaces whatever is at the destination, even a directory. Errors from remove_all are passed
// over because the rename or the copy after it reports the real obstacle. create_directories and
// copy_file throw, and the download handler in run turns that into a transport error.
void moveInto(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::rename(from, to, ec);
    if (ec) { // another file system
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // The copy is complete by now, so failing to delete the source does not fail the download.
        fs::remove(from, ec);
    }
}

} // namespace

// The state of one request, shared by the caller's handle, the running task's handler and a queued
// retry.
struct URLSessionTransport::Attempt : OnDemandTransport::Request {
    // Weak, so that a handle kept by the caller does not keep the transport alive.
    std::weak_ptr<URLSessionTransport> transport;
    std::string method;
    Platform::URL url;
    // Empty for a HEAD request; run picks a data task or a download task by it.
    std::optional<fs::path> destination;
    std::optional<OnDemandRetryPolicy> retry;
    Progress progress;
    Completion completion;
    std::mutex mutex;
    // Set only while a try is in flight. It is null during a back-off delay, and cancel uses that
    // to decide who reports the cancellation.
    std::shared_ptr<Platform::URLSessionTask> task;
    int retries = 0;
    bool cancelled = false;
    bool finished = false;

    explicit Attempt(Platform::URL u) : url(std::move(u)) {}

    // The first call wins and later ones do nothing, so the completion runs at most once. It is
    // moved out under the lock but called after the lock is released, because it may call cancel,
    // which takes the same mutex.
    void finish(const std::optional<OnDemandHTTPResponse>& response,
                const std::optional<OnDemandTransportError>& error) {
        Completion c;
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            finished = true;
            c = std::move(completion);
            task.reset();
        }
        if (c)
            c(response, error);
    }

    // With a task in flight, only the task is cancelled, and its handler reports the outcome after
    // seeing the flag. Without one, as during a back-off, no handler is due, so the cancellation
    // is reported here; the queued retry later finds the flag set and its own finish has no
    // effect.
    void cancel() override {
        std::shared_ptr<Platform::URLSessionTask> t;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            t = task;
        }
        if (t)
            t->cancel();
        else
            finish(std::nullopt,
                   OnDemandTransportError{OnDemandTransportError::Kind::cancelled, "cancelled", false, {}});
    }
};

// The constructor is private, which rules out std::make_shared. The object must be owned by a
// shared_ptr, or weak_from_this in makeAttempt would give an empty pointer and no retry would ever
// be queued.
std::shared_ptr<URLSessionTransport> URLSessionTransport::make(Platform::URLSession& session,
                                                               std::shared_ptr<Platform::Clock> clock) {
    return std::shared_ptr<URLSessionTransport>(new URLSessionTransport(session, std::move(clock)));
}

URLSessionTransport::URLSessionTransport(Platform::URLSession& session,
                                         std::shared_ptr<Platform::Clock> clock)
    : session_(session), retryQueue_("io.tavik.OnDemandResource.retry",
                                     Platform::DispatchQueue::Attributes::serial, std::move(clock)) {}

std::shared_ptr<URLSessionTransport::Attempt>
URLSessionTransport::makeAttempt(const std::string& url, const char* method,
                                 const std::optional<OnDemandRetryPolicy>& retry, Completion completion,
                                 bool& valid) {
    auto parsed = Platform::URL::make(url);
    valid = parsed.has_value();
    if (!valid) {
        // The completion runs here, before head or download has returned its handle to the caller.
        completion(std::nullopt, OnDemandTransportError{
                                     OnDemandTransportError::Kind::transport, "bad URL " + url, false, {}});
        // The placeholder gives the caller a handle that is not null. It holds no completion, so
        // cancelling it does not report a second time.
        return std::make_shared<Attempt>(*Platform::URL::make("about:blank"));
    }
    auto attempt = std::make_shared<Attempt>(*parsed);
    attempt->transport = weak_from_this();
    attempt->method = method;
    attempt->retry = retry;
    attempt->completion = std::move(completion);
    return attempt;
}

std::shared_ptr<OnDemandTransport::Request>
URLSessionTransport::head(const std::string& url, const std::optional<OnDemandRetryPolicy>& retry,
                          Completion completion) {
    bool valid = false;
    auto attempt = makeAttempt(url, "HEAD", retry, std::move(completion), valid);
    if (valid)
        run(attempt);
    return attempt;
}

std::shared_ptr<OnDemandTransport::Request>
URLSessionTransport::download(const std::string& url, const fs::path& destination,
                              const std::optional<OnDemandRetryPolicy>& retry, Progress progress,
                              Completion completion) {
    bool valid = false;
    auto attempt = makeAttempt(url, "GET", retry, std::move(completion), valid);
    if (!valid)
        return attempt;
    // Both fields must be set before run, which reads them when it creates the task.
    attempt->destination = destination;
    attempt->progress = std::move(progress);
    run(attempt);
    return attempt;
}

// Makes one try with a fresh request and task; a retry comes back here with the same attempt.
void URLSessionTransport::run(const std::shared_ptr<Attempt>& attempt) {
    Platform::URLRequest request(attempt->url);
    request.httpMethod = attempt->method;
    // One answer for every outcome: success, or an error that may be retried.
    auto conclude = [this, attempt](std::optional<OnDemandHTTPResponse> response,
                                    std::optional<OnDemandTransportError> error) {
        bool cancelled;
        {
            std::lock_guard lock(attempt->mutex);
            // From here on a cancel finds no task and reports by itself instead of cancelling one
            // that has ended.
            attempt->task.reset();
            cancelled = attempt->cancelled;
        }
        // A cancellation overrides even a transfer that succeeded.
        if (cancelled)
            error = OnDemandTransportError{OnDemandTransportError::Kind::cancelled, "cancelled", false, {}};
        if (error && attempt->retry &&
            attempt->retry->shouldRetry(attempt->method, *error, attempt->retries)) {
            // The delay is taken before the count goes up, so the first retry asks for delay(0)
            // and the second for delay(1).
            auto delay = OnDemandRetryPolicy::delay(attempt->retries);
            ++attempt->retries;
            // The lock comes before retryQueue_ is touched, since the handler holds only a plain
            // this. If the transport is gone, the error is delivered at once instead of being
            // retried; otherwise self keeps it alive until the delayed block has run.
            auto self = attempt->transport.lock();
            if (self) {
                retryQueue_.asyncAfter(
                    std::chrono::duration_cast<Platform::DispatchTimeInterval>(delay), [self, attempt] {
                        bool stop;
                        {
                            std::lock_guard lock(attempt->mutex);
                            stop = attempt->cancelled;
                        }
                        if (stop)
                            attempt->finish(
                                std::nullopt,
                                OnDemandTransportError{
                                    OnDemandTransportError::Kind::cancelled, "cancelled", false, {}});
                        else
                            self->run(attempt);
                    });
                return;
            }
        }
        attempt->finish(response, error);
    };
    // Rethrowing is the way to learn the type behind an exception_ptr. Only a URLError can be
    // marked retryable; other exceptions keep the false set here.
    auto errorFrom = [](std::exception_ptr e) {
        OnDemandTransportError err{OnDemandTransportError::Kind::transport, "transfer failed", false, {}};
        try {
            std::rethrow_exception(e);
        } catch (const Platform::URLError& u) {
            err.description = u.what();
            err.isRetryableTransportFailure = retryableURLError(u.code());
            if (u.code() == Platform::URLError::Code::cancelled)
                err.kind = OnDemandTransportError::Kind::cancelled;
        } catch (const std::exception& x) {
            err.description = x.what();
        }
        return err;
    };
    // Anything outside 200 to 299 is an error, 304 as much as 404. The code is carried in the
    // error, so the policy can judge it.
    auto statusError = [](const Platform::HTTPURLResponse& r) -> std::optional<OnDemandTransportError> {
        if (r.statusCode >= 200 && r.statusCode <= 299)
            return std::nullopt;
        return OnDemandTransportError{
            OnDemandTransportError::Kind::status,
            "Response status code was unacceptable: " + std::to_string(r.statusCode), false, r.statusCode};
    };
    std::shared_ptr<Platform::URLSessionTask> task;
    if (!attempt->destination) {
        task = session_.dataTask(request, [=](const std::optional<Platform::Data>&,
                                              const std::optional<Platform::HTTPURLResponse>& response,
                                              std::exception_ptr e) {
            if (e)
                return conclude(std::nullopt, errorFrom(e));
            if (!response)
                return conclude(std::nullopt, OnDemandTransportError{});
            // The response goes along even with a status error, so the completion can still read
            // its headers.
            conclude(convert(*response), statusError(*response));
        });
    } else {
        task = session_.downloadTask(
            request,
            [=](const std::optional<fs::path>& location,
                const std::optional<Platform::HTTPURLResponse>& response, std::exception_ptr e) {
                if (e)
                    return conclude(std::nullopt, errorFrom(e));
                if (!response || !location)
                    return conclude(std::nullopt, OnDemandTransportError{});
                // The status is checked before the move; otherwise the body of an error page would
                // replace a good file already at the destination.
                if (auto bad = statusError(*response))
                    return conclude(convert(*response), bad);
                try {
                    moveInto(*location, *attempt->destination);
                } catch (const std::exception& x) {
                    return conclude(
                        convert(*response),
                        OnDemandTransportError{OnDemandTransportError::Kind::transport, x.what(), false, {}});
                }
                conclude(convert(*response), std::nullopt);
            },
            attempt->progress);
    }
    bool cancelledEarly;
    {
        // The task is stored before it is resumed, so that cancel can reach it and the handler's
        // reset cannot be overwritten by a late store. If the flag is already set, cancel ran when
        // there was no task to stop and has answered the caller, so the task is cancelled below
        // and finish drops its outcome.
        std::lock_guard lock(attempt->mutex);
        attempt->task = task;
        cancelledEarly = attempt->cancelled;
    }
    task->resume();
    if (cancelledEarly)
        task->cancel();
}

} // namespace Shared
