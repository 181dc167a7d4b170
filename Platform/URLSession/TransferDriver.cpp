#include "Platform/URLSession/TransferDriver.h"
#include "Platform/Log/Log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Platform::detail {

namespace {

template <typename F> void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Platform::Log::logger("URLSession")->error("{} threw: {}", what, e.what());
    } catch (...) {
        Platform::Log::logger("URLSession")->error("{} threw", what);
    }
}

using Clock = std::chrono::steady_clock;

void ensureCurlInitialised() {
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

std::exception_ptr urlError(URLError::Code code, const std::string& text) {
    return std::make_exception_ptr(URLError(code, text));
}

std::exception_ptr errorFromCurl(CURLcode code, const TaskState& task) {
    using C = URLError::Code;
    C mapped = C::unknown;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        mapped = C::cannotConnectToHost;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        mapped = C::cannotFindHost;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        mapped = C::timedOut;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        mapped = C::unsupportedURL;
        break;
    case CURLE_URL_MALFORMAT:
        mapped = C::badURL;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        mapped = C::httpTooManyRedirects;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        mapped = C::badServerResponse;
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        mapped = C::networkConnectionLost;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        mapped = C::serverCertificateUntrusted;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        mapped = C::secureConnectionFailed;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        mapped = C::cancelled;
        break;
    case CURLE_WRITE_ERROR:
        mapped = task.isDownload ? C::cannotWriteToFile : C::unknown;
        break;
    default:
        break;
    }
    return urlError(mapped,
                    std::string(curl_easy_strerror(code)) + " (" + task.request.url.absoluteString() + ")");
}

bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* task = static_cast<TaskState*>(user);
    size_t n = size * count;
    task->lastActivity = Clock::now();
    if (task->isDownload) {
        size_t offset = 0;
        while (offset < n) {
            ssize_t w = ::write(task->fileFd, data + offset, n - offset);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                task->writeFailed = true;
                return 0;
            }
            offset += static_cast<size_t>(w);
        }
    } else if (task->usesDelegate()) {
        auto chunk = std::make_shared<Data>(data, data + n);
        std::weak_ptr<TaskState> weak = task->weak_from_this();
        task->post([weak, chunk] {
            auto state = weak.lock();
            if (!state)
                return;
            if (auto delegate = state->delegate.lock()) {
                URLSessionTask handle(state);
                guarded("delegate", [&] { delegate->didReceiveData(handle, *chunk); });
            }
        });
    } else {
        task->body.insert(task->body.end(), data, data + n);
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* task = static_cast<TaskState*>(user);
    size_t n = size * count;
    task->lastActivity = Clock::now();
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or an interim 1xx) starts a new set of fields.
        task->responseHeaders = HTTPHeaderFields();
    } else if (auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
        std::string value = line.substr(colon + 1);
        auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? "" : value.substr(first);
        task->responseHeaders.addValue(value, line.substr(0, colon));
    }
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* task = static_cast<TaskState*>(user);
    {
        std::lock_guard lock(task->mutex);
        if (task->state == URLSessionTask::State::canceling)
            return 1;
    }
    if (ulnow != task->lastUploaded) {
        task->lastUploaded = ulnow;
        task->lastActivity = Clock::now();
    }
    if (dlnow != task->lastDownloaded) {
        task->lastDownloaded = dlnow;
        task->lastActivity = Clock::now();
        if (task->progress && (dlnow > 0 || dltotal > 0)) {
            std::int64_t received = dlnow, expected = dltotal > 0 ? dltotal : -1;
            auto progress = task->progress;
            task->post([progress, received, expected] {
                guarded("progress handler", [&] { progress(received, expected); });
            });
        }
    }
    return 0;
}

} // namespace

void completeTask(const std::shared_ptr<TaskState>& task, std::optional<HTTPURLResponse> response,
                  std::exception_ptr error) {
    {
        std::lock_guard lock(task->mutex);
        if (task->state == URLSessionTask::State::completed)
            return;
        task->state = URLSessionTask::State::completed;
    }
    std::optional<std::filesystem::path> location;
    if (task->isDownload && !task->file.empty()) {
        if (!error)
            location = task->file;
        else
            ::unlink(task->file.c_str()); // before the handlers, one of which may be a waiter's
    }
    auto body = std::make_shared<Data>(std::move(task->body));
    task->body.clear();
    task->post([task, response = std::move(response), error, location, body] {
        if (task->usesDelegate()) {
            if (auto delegate = task->delegate.lock()) {
                URLSessionTask handle(task);
                if (location)
                    guarded("delegate", [&] { delegate->didFinishDownloading(handle, *location); });
                guarded("delegate", [&] { delegate->didCompleteWithError(handle, response, error); });
            }
        } else if (task->isDownload) {
            guarded("completion handler", [&] { task->downloadCompletion(location, response, error); });
        } else {
            std::optional<Data> data;
            if (!error)
                data = std::move(*body);
            guarded("completion handler", [&] { task->dataCompletion(data, response, error); });
        }
        // The file was the handler's to move; what is left is removed.
        if (location)
            ::unlink(location->c_str());
        // Release what the handlers hold (they may hold the task itself).
        task->dataCompletion = nullptr;
        task->downloadCompletion = nullptr;
        task->progress = nullptr;
        task->delegate.reset();
    });
}

TransferDriver::TransferDriver(URLSessionConfiguration configuration, std::filesystem::path downloadsFolder)
    : configuration_(std::move(configuration)), downloadsFolder_(std::move(downloadsFolder)) {
    ensureCurlInitialised();
    multi_ = curl_multi_init();
}

TransferDriver::~TransferDriver() {
    cancelAll();
    curl_multi_cleanup(multi_);
}

void TransferDriver::wakeup() {
    curl_multi_wakeup(multi_);
}

void TransferDriver::start(const std::shared_ptr<TaskState>& task) {
    auto fail = [&](URLError::Code code, const std::string& text) {
        detach(task);
        completeTask(task, std::nullopt, urlError(code, text));
    };
    const auto& request = task->request;
    const auto& scheme = request.url.scheme();
    if (scheme != "http" && scheme != "https")
        return fail(URLError::Code::unsupportedURL,
                    "Only http and https URLs are supported: " + request.url.absoluteString());
    if (request.httpMethod.empty() || hasLineBreak(request.httpMethod) ||
        request.httpMethod.find(' ') != std::string::npos)
        return fail(URLError::Code::badURL, "Invalid HTTP method \"" + request.httpMethod + "\".");
    for (auto& [name, value] : request.allHTTPHeaderFields.all())
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            return fail(URLError::Code::badURL, "Invalid HTTP header field \"" + name + "\".");

    if (task->isDownload) {
        std::error_code ec;
        std::filesystem::create_directories(downloadsFolder_, ec);
        ::chmod(downloadsFolder_.c_str(), 0700);
        std::string tmpl = (downloadsFolder_ / "download-XXXXXX").string();
        int fd = ec ? -1 : ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(URLError::Code::cannotCreateFile,
                        "Could not create a download file in " + downloadsFolder_.string() + ".");
        task->fileFd = fd;
        task->file = tmpl;
    }

    CURL* easy = curl_easy_init();
    task->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, configuration_.maximumRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    long timeoutMs = static_cast<long>(request.timeoutInterval * 1000.0);
    if (timeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);

    if (request.httpMethod == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.httpMethod != "GET" || request.httpBody) {
        if (request.httpMethod != "POST" || !request.httpBody)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        if (request.httpBody || request.httpMethod == "POST" || request.httpMethod == "PUT" ||
            request.httpMethod == "PATCH") {
            static const char empty = 0;
            const Data* body = request.httpBody ? &*request.httpBody : nullptr;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body ? body->size() : 0));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS,
                             body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : &empty);
        }
    }

    bool hasExpect = false;
    for (auto& [name, value] : request.allHTTPHeaderFields.all()) {
        if (strcasecmp(name.c_str(), "Expect") == 0)
            hasExpect = true;
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        task->headerList = curl_slist_append(task->headerList, line.c_str());
    }
    // No "100-continue" round trip: bodies are sent at once.
    if (!hasExpect)
        task->headerList = curl_slist_append(task->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, task->headerList);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, task.get());

    task->lastActivity = Clock::now();
    active_[easy] = task;
    curl_multi_add_handle(multi_, easy);
}

void TransferDriver::detach(const std::shared_ptr<TaskState>& task) {
    if (task->easy) {
        curl_multi_remove_handle(multi_, task->easy);
        active_.erase(task->easy);
        curl_easy_cleanup(task->easy);
        task->easy = nullptr;
    }
    if (task->headerList) {
        curl_slist_free_all(task->headerList);
        task->headerList = nullptr;
    }
    if (task->fileFd >= 0) {
        ::close(task->fileFd);
        task->fileFd = -1;
    }
}

bool TransferDriver::cancel(const std::shared_ptr<TaskState>& task) {
    if (!task->easy || !active_.count(task->easy))
        return false;
    detach(task);
    completeTask(task, std::nullopt, urlError(URLError::Code::cancelled, "The request was cancelled."));
    return true;
}

void TransferDriver::cancelAll() {
    while (!active_.empty()) {
        auto task = active_.begin()->second;
        cancel(task);
    }
}

void TransferDriver::finish(const std::shared_ptr<TaskState>& task, CURLcode code) {
    if (code != CURLE_OK) {
        auto error = errorFromCurl(code, *task);
        detach(task);
        completeTask(task, std::nullopt, error);
        return;
    }
    HTTPURLResponse response{task->request.url, 0, {}, -1};
    long status = 0;
    curl_easy_getinfo(task->easy, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(task->easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        if (auto url = URL::make(effective))
            response.url = *url;
    curl_off_t length = -1;
    curl_easy_getinfo(task->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.expectedContentLength = length;
    response.allHeaderFields = task->responseHeaders;
    bool syncFailed = task->isDownload && ::fsync(task->fileFd) != 0;
    detach(task);
    if (syncFailed)
        completeTask(task, std::nullopt,
                     urlError(URLError::Code::cannotWriteToFile, "Could not write the downloaded file."));
    else
        completeTask(task, std::move(response), nullptr);
}

void TransferDriver::pump(std::chrono::milliseconds maxWait) {
    int running = 0;
    curl_multi_perform(multi_, &running);

    std::vector<std::pair<std::shared_ptr<TaskState>, CURLcode>> done;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        auto it = active_.find(message->easy_handle);
        if (it != active_.end())
            done.emplace_back(it->second, message->data.result);
    }
    for (auto& [task, code] : done)
        finish(task, code);

    // Requests that made no progress for their time-out interval fail.
    auto now = Clock::now();
    std::vector<std::shared_ptr<TaskState>> idle;
    auto wait = maxWait;
    for (auto& [easy, task] : active_) {
        auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(task->request.timeoutInterval));
        if (task->request.timeoutInterval <= 0)
            continue;
        auto dueIn = std::chrono::duration_cast<std::chrono::milliseconds>(task->lastActivity + limit - now);
        if (dueIn.count() <= 0)
            idle.push_back(task);
        else
            wait = std::min(wait, dueIn);
    }
    for (auto& task : idle) {
        detach(task);
        completeTask(task, std::nullopt, urlError(URLError::Code::timedOut, "The request timed out."));
    }
    if (!idle.empty() || !done.empty())
        return; // completions may have queued work: look again at once
    long curlWait = 0;
    curl_multi_timeout(multi_, &curlWait);
    int ms = static_cast<int>(wait.count());
    if (curlWait >= 0)
        ms = std::min(ms, static_cast<int>(curlWait));
    curl_multi_poll(multi_, nullptr, 0, ms, nullptr);
}

} // namespace Platform::detail
