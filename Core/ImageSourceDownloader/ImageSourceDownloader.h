#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Core/ImageIO/ImageSource.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Data.h"
#include "Platform/URLSession/URLSession.h"

namespace Core {

// Loads images from URLs into incremental image sources while the bytes
// arrive (observers of ImageSource::didUpdateData see them grow). Requests
// equal to one in flight share its transfer; file and data URLs are opened
// without the network; completely downloaded images are remembered.
//
// Transfer state lives on the serial queue "ImageSourceDownloader", where the
// session's events and the completion handlers of network transfers run.
// Cached and local answers call the handler on the caller's thread before
// task() returns. Every call may be made from the queue itself, so a
// completion handler can ask for another image or cancel a task.
class ImageSourceDownloader : public std::enable_shared_from_this<ImageSourceDownloader> {
public:
    using CompletionHandler = std::function<void(
        const ImageSource& imageSource, const std::optional<Platform::Data>& data,
        const std::optional<Platform::HTTPURLResponse>& response, std::exception_ptr error)>;

    class DownloadTask;

    // One requester's handle; its handler is called at most once.
    class Task : public std::enable_shared_from_this<Task> {
    public:
        Task(std::weak_ptr<DownloadTask> downloadTask, ImageSource imageSource, CompletionHandler handler)
            : downloadTask_(std::move(downloadTask)), imageSource_(std::move(imageSource)),
              completionHandler_(std::move(handler)) {}

        const ImageSource& imageSource() const { return imageSource_; }
        // The transfer's session task while the transfer exists.
        std::shared_ptr<Platform::URLSessionDataTask> sessionTask() const;
        // Detaches from the transfer (asynchronously); the handler gets
        // CocoaError userCancelled. The last task leaving cancels the transfer.
        // Tasks answered without the network ignore it.
        void cancel();

    private:
        friend class ImageSourceDownloader;
        std::weak_ptr<DownloadTask> downloadTask_;
        ImageSource imageSource_;
        CompletionHandler completionHandler_;
    };

    // One network transfer.
    class DownloadTask {
    public:
        DownloadTask(Platform::DispatchQueue queue, std::shared_ptr<Platform::URLSessionDataTask> sessionTask,
                     ImageSource imageSource)
            : queue(std::move(queue)), sessionTask(std::move(sessionTask)),
              imageSource(std::move(imageSource)) {}

        Platform::DispatchQueue queue;
        std::shared_ptr<Platform::URLSessionDataTask> sessionTask;
        ImageSource imageSource;
        Platform::Data data;
        std::exception_ptr error;
        std::vector<std::shared_ptr<Task>> tasks;
    };

    static std::shared_ptr<ImageSourceDownloader> make(Platform::URLSessionConfiguration configuration);
    // The process's downloader, made on first use with the default configuration.
    static const std::shared_ptr<ImageSourceDownloader>& shared();
    ~ImageSourceDownloader();

    // A GET with a 60-second time-out.
    std::shared_ptr<Task> task(const Platform::URL& url, CompletionHandler completionHandler = {});
    std::shared_ptr<Task> task(const Platform::URLRequest& request, CompletionHandler completionHandler = {});

    const Platform::DispatchQueue& queue() const { return queue_; }

    // Answered requests kept at most (oldest dropped first).
    static constexpr std::size_t cachedTasksLimit = 256;

private:
    class SessionEvents;
    explicit ImageSourceDownloader(Platform::URLSessionConfiguration configuration);

    std::shared_ptr<Task> attach(const Platform::URLRequest& request, CompletionHandler handler);
    void didReceiveData(Platform::URLSessionTask& task, const Platform::Data& data);
    void didComplete(Platform::URLSessionTask& task, const std::optional<Platform::HTTPURLResponse>& response,
                     std::exception_ptr error);
    void complete(DownloadTask& transfer, const std::optional<Platform::HTTPURLResponse>& response,
                  std::exception_ptr error);
    static void remove(const std::shared_ptr<Task>& task, const std::shared_ptr<DownloadTask>& transfer);

    std::shared_ptr<Task> cachedTask(const Platform::URLRequest& request);
    void cache(const Platform::URLRequest& request, std::shared_ptr<Task> task);
    std::shared_ptr<DownloadTask> transfer(const Platform::URLRequest& request) const;

    Platform::URLSessionConfiguration configuration_;
    Platform::DispatchQueue queue_;
    // Touched only on queue_.
    std::vector<std::pair<Platform::URLRequest, std::shared_ptr<DownloadTask>>> tasks_;
    std::mutex cacheMutex_;
    std::vector<std::pair<Platform::URLRequest, std::shared_ptr<Task>>> cachedTasks_;
    std::shared_ptr<SessionEvents> events_;
    // Declared last: destroyed first, cancelling what still runs.
    std::unique_ptr<Platform::URLSession> session_;
};

} // namespace Core
