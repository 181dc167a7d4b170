/*
 * Answers image requests by URL from one of three places: a bounded cache, a local file or data
 * URL opened on the spot, or a network transfer shared by equal requests. A network request
 * becomes a Task attached to a DownloadTask on the serial queue; session events arrive through
 * SessionEvents, grow the transfer's buffer and image source, and finally call the waiting
 * handlers. The transfer list is touched on the queue, while the cache has its own mutex because
 * callers read it from their own threads.
 */
#include "Core/ImageSourceDownloader/ImageSourceDownloader.h"

#include <algorithm>

#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/Foundation/CocoaError.h"
#include "Platform/URLSession/URLSessionDelegate.h"

namespace Core {

namespace {

std::exception_ptr statusError(const ImageSource& source) {
    if (auto error = ImageSource::Error::make(source.status()))
        return std::make_exception_ptr(*error);
    return nullptr;
}

// The bytes of a "data:" URL, or none when it is malformed.
std::optional<Platform::Data> dataURLPayload(const Platform::URL& url) {
    const std::string& text = url.absoluteString();
    const auto comma = text.find(',');
    if (text.size() < 5 || comma == std::string::npos)
        return std::nullopt;
    // Five is the length of "data:". In "data:image/png;base64,AAAA" the comma is at index 21, so
    // the header is the 16 characters "image/png;base64" and the payload is "AAAA".
    const std::string header = text.substr(5, comma - 5);
    // Percent escapes are undone before base64 decoding, so padding written as %3D reaches the
    // decoder as "=".
    const std::string payload = Platform::URL::percentDecoded(text.substr(comma + 1));
    const std::string base64Suffix = ";base64";
    // The length test must come first: with a shorter header the subtraction would wrap and
    // compare would throw out_of_range. The marker counts only at the very end of the header and
    // in lower case.
    if (header.size() >= base64Suffix.size() &&
        header.compare(header.size() - base64Suffix.size(), base64Suffix.size(), base64Suffix) == 0) {
        try {
            return Platform::base64Decoded(payload);
        } catch (const Platform::QuilloError&) {
            return std::nullopt;
        }
    }
    return Platform::Data(payload.begin(), payload.end());
}

// Exceptions stop here and are logged, so one throwing handler neither keeps complete() from
// reaching the other requesters nor unwinds into task() or the queue.
void callHandler(const ImageSourceDownloader::CompletionHandler& handler, const ImageSource& source,
                 const std::optional<Platform::Data>& data,
                 const std::optional<Platform::HTTPURLResponse>& response, std::exception_ptr error) {
    try {
        handler(source, data, response, error);
    } catch (const std::exception& e) {
        coreLogger()->logMessage(Platform::LogLevel::error,
                                 std::string("ImageSourceDownloader | a completion handler threw: ") +
                                     e.what());
    } catch (...) {
        coreLogger()->logMessage(Platform::LogLevel::error,
                                 "ImageSourceDownloader | a completion handler threw");
    }
}

} // namespace

// Forwards the session's events; the session holds it weakly.
class ImageSourceDownloader::SessionEvents : public Platform::URLSessionDelegate {
public:
    explicit SessionEvents(std::weak_ptr<ImageSourceDownloader> owner) : owner_(std::move(owner)) {}

    void didReceiveData(Platform::URLSessionTask& task, const Platform::Data& data) override {
        if (auto owner = owner_.lock()) {
            owner->didReceiveData(task, data);
            release(std::move(owner));
        }
    }
    void didCompleteWithError(Platform::URLSessionTask& task,
                              const std::optional<Platform::HTTPURLResponse>& response,
                              std::exception_ptr error) override {
        if (auto owner = owner_.lock()) {
            owner->didComplete(task, response, error);
            release(std::move(owner));
        }
    }

private:
    // The last reference must not go away on the downloader's own queue,
    // whose threads its destructor joins.
    static void release(std::shared_ptr<ImageSourceDownloader> owner) {
        if (owner.use_count() > 1)
            return;
        // The closure takes over the last reference, so the downloader is destroyed on a global
        // queue thread and can join its own queue's threads without waiting for itself.
        Platform::DispatchQueue::global().async([keep = std::move(owner)] {});
    }
    std::weak_ptr<ImageSourceDownloader> owner_;
};

std::shared_ptr<ImageSourceDownloader>
ImageSourceDownloader::make(Platform::URLSessionConfiguration configuration) {
    std::shared_ptr<ImageSourceDownloader> downloader(new ImageSourceDownloader(std::move(configuration)));
    // The observer needs a weak pointer to a downloader that a shared_ptr already owns, so this
    // wiring cannot be done in the constructor. The session comes last since it takes both events_
    // and queue_.
    downloader->events_ = std::make_shared<SessionEvents>(downloader);
    downloader->session_ = std::make_unique<Platform::URLSession>(downloader->configuration_,
                                                                  downloader->events_, downloader->queue_);
    return downloader;
}

const std::shared_ptr<ImageSourceDownloader>& ImageSourceDownloader::shared() {
    static const auto* downloader = new std::shared_ptr<ImageSourceDownloader>(make({}));
    return *downloader;
}

ImageSourceDownloader::ImageSourceDownloader(Platform::URLSessionConfiguration configuration)
    : configuration_(std::move(configuration)), queue_("ImageSourceDownloader") {}

ImageSourceDownloader::~ImageSourceDownloader() = default;

std::shared_ptr<Platform::URLSessionDataTask> ImageSourceDownloader::Task::sessionTask() const {
    auto transfer = downloadTask_.lock();
    return transfer ? transfer->sessionTask : nullptr;
}

void ImageSourceDownloader::Task::cancel() {
    auto transfer = downloadTask_.lock();
    if (!transfer)
        return;
    transfer->queue.async(
        [self = shared_from_this(), transfer] { ImageSourceDownloader::remove(self, transfer); });
}

void ImageSourceDownloader::remove(const std::shared_ptr<Task>& task,
                                   const std::shared_ptr<DownloadTask>& transfer) {
    auto& tasks = transfer->tasks;
    auto it = std::find(tasks.begin(), tasks.end(), task);
    if (it == tasks.end())
        return;
    tasks.erase(it);
    if (task->completionHandler_) {
        // The handler is taken out and the member cleared before the call, because a moved-from
        // std::function has no specified state; a null member is how complete() sees that the
        // requester was already answered.
        auto handler = std::move(task->completionHandler_);
        task->completionHandler_ = nullptr;
        callHandler(handler, task->imageSource_, std::nullopt, std::nullopt,
                    std::make_exception_ptr(Platform::CocoaError(Platform::CocoaError::Code::userCancelled)));
    }
    // Tested after the handler has run: if it repeated a request whose transfer is still listed,
    // the new requester is already in this list and the transfer goes on.
    if (tasks.empty() && transfer->sessionTask)
        transfer->sessionTask->cancel();
}

std::shared_ptr<ImageSourceDownloader::Task>
ImageSourceDownloader::task(const Platform::URL& url, CompletionHandler completionHandler) {
    return task(Platform::URLRequest(url, 60.0), std::move(completionHandler));
}

std::shared_ptr<ImageSourceDownloader::Task>
ImageSourceDownloader::task(const Platform::URLRequest& request, CompletionHandler completionHandler) {
    if (auto cached = cachedTask(request)) {
        if (completionHandler)
            callHandler(completionHandler, cached->imageSource(), std::nullopt, std::nullopt, nullptr);
        return cached;
    }
    const std::string& scheme = request.url.scheme();
    if (scheme == "file" || scheme == "data") {
        std::optional<ImageSource> opened;
        if (scheme == "file") {
            opened = ImageSource::make(std::filesystem::path(request.url.path()));
        } else if (auto payload = dataURLPayload(request.url)) {
            opened = ImageSource::make(*payload);
        }
        if (!opened) {
            // A missing file or malformed data URL still yields a task: an empty source is closed
            // at once, and statusError() reads its status for the handler.
            opened = ImageSource::incremental();
            opened->update(Platform::Data{}, true);
        }
        // With an empty transfer pointer, cancel() does nothing and sessionTask() is null; the
        // handler is called directly below, so it is not stored.
        auto answered = std::make_shared<Task>(std::weak_ptr<DownloadTask>(), *opened, nullptr);
        cache(request, answered);
        if (completionHandler)
            callHandler(completionHandler, *opened, std::nullopt, std::nullopt, statusError(*opened));
        return answered;
    }
    // From the queue itself (a completion handler) a sync would wait for itself.
    if (queue_.isCurrent())
        return attach(request, std::move(completionHandler));
    return queue_.sync([&] { return attach(request, std::move(completionHandler)); });
}

std::shared_ptr<ImageSourceDownloader::DownloadTask>
ImageSourceDownloader::transfer(const Platform::URLRequest& request) const {
    auto it =
        std::find_if(tasks_.begin(), tasks_.end(), [&](const auto& entry) { return entry.first == request; });
    return it == tasks_.end() ? nullptr : it->second;
}

std::shared_ptr<ImageSourceDownloader::Task>
ImageSourceDownloader::attach(const Platform::URLRequest& request, CompletionHandler handler) {
    auto download = transfer(request);
    if (!download) {
        auto sessionTask = session_->dataTask(request);
        download = std::make_shared<DownloadTask>(queue_, sessionTask, ImageSource::incremental());
        // Registered before resume(), because events find their transfer only through this list.
        tasks_.emplace_back(request, download);
        sessionTask->resume();
    }
    auto requester = std::make_shared<Task>(download, download->imageSource, std::move(handler));
    // The transfer owns its requesters while each requester points back weakly: there is no cycle,
    // and a caller may drop the returned task and still have its handler called.
    download->tasks.push_back(requester);
    return requester;
}

void ImageSourceDownloader::didReceiveData(Platform::URLSessionTask& task, const Platform::Data& data) {
    auto download = transfer(task.originalRequest());
    if (!download)
        return;
    // The source is given all bytes so far, not just the new chunk: chunks of 1000 and 500 bytes
    // cause updates with 1000 and then 1500.
    download->data.insert(download->data.end(), data.begin(), data.end());
    download->imageSource.update(download->data, false);
}

void ImageSourceDownloader::didComplete(Platform::URLSessionTask& task,
                                        const std::optional<Platform::HTTPURLResponse>& response,
                                        std::exception_ptr error) {
    const Platform::URLRequest request = task.originalRequest();
    auto download = transfer(request);
    if (!download)
        return;
    // Failed or incomplete images are not remembered, so an equal request later starts a new
    // transfer. If the last requester has left there is no task to store.
    if (!error && download->imageSource.status() == ImageSource::Error::complete && !download->tasks.empty())
        cache(request, download->tasks.front());
    // Removed before the handlers run, so one that repeats the request gets the cached image or a
    // new transfer instead of joining this finished one. The local pointer keeps the transfer
    // alive until complete() returns.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                [&](const auto& entry) { return entry.second == download; }),
                 tasks_.end());
    complete(*download, response, error);
}

void ImageSourceDownloader::complete(DownloadTask& transfer,
                                     const std::optional<Platform::HTTPURLResponse>& response,
                                     std::exception_ptr error) {
    if (!transfer.queue.isCurrent()) {
        transfer.queue.sync([&] { complete(transfer, response, error); });
        return;
    }
    transfer.error = error ? error : statusError(transfer.imageSource);
    transfer.imageSource.update(transfer.data, true);
    // Handlers may cancel or add tasks: walk a copy.
    const auto tasks = transfer.tasks;
    for (const auto& requester : tasks) {
        if (!requester->completionHandler_)
            continue;
        auto handler = std::move(requester->completionHandler_);
        requester->completionHandler_ = nullptr;
        callHandler(handler, requester->imageSource_, transfer.data, response, transfer.error);
    }
}

std::shared_ptr<ImageSourceDownloader::Task>
ImageSourceDownloader::cachedTask(const Platform::URLRequest& request) {
    std::lock_guard lock(cacheMutex_);
    auto it = std::find_if(cachedTasks_.begin(), cachedTasks_.end(),
                           [&](const auto& entry) { return entry.first == request; });
    return it == cachedTasks_.end() ? nullptr : it->second;
}

void ImageSourceDownloader::cache(const Platform::URLRequest& request, std::shared_ptr<Task> task) {
    std::lock_guard lock(cacheMutex_);
    auto it = std::find_if(cachedTasks_.begin(), cachedTasks_.end(),
                           [&](const auto& entry) { return entry.first == request; });
    if (it != cachedTasks_.end()) {
        it->second = std::move(task);
        return;
    }
    // Lookups do not reorder entries, so this is first in, first out: with 256 stored, a new one
    // pushes out index 0 and the count stays 256.
    if (cachedTasks_.size() >= cachedTasksLimit)
        cachedTasks_.erase(cachedTasks_.begin());
    cachedTasks_.emplace_back(request, std::move(task));
}

} // namespace Core
