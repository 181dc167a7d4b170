#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Shared/OnDemandResources/OnDemandProgress.h"
#include "Shared/OnDemandResources/OnDemandResource.h"
#include "Shared/OnDemandResources/OnDemandTransport.h"

namespace Shared {

// Fetches one resource: checks an installed plain-file copy against the
// server's entity tag first, downloads only when it is not current, and
// refuses a download whose size or digest does not match.
class OnDemandDownloadTask : public std::enable_shared_from_this<OnDemandDownloadTask> {
public:
    using ProgressCallback = std::function<void()>;
    using CompletionCallback = std::function<void(const OnDemandResource&, OnDemandDownloadStatus)>;

    OnDemandDownloadTask(OnDemandResource resource, std::filesystem::path destinationUrl);

    // Returns at once; onComplete runs exactly once on resourceQueue.
    void start(std::shared_ptr<OnDemandTransport> transport, std::optional<OnDemandRetryPolicy> retrier,
               std::optional<std::filesystem::path> installedCopy, ProgressCallback onProgress,
               CompletionCallback onComplete, Platform::DispatchQueue resourceQueue);
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool installedCopyIsCurrent() const { return installedCopyIsCurrent_.load(); }
    std::shared_ptr<OnDemandProgress> progress() const { return progress_; }
    const OnDemandResource& resource() const { return resource_; }
    const std::filesystem::path& destinationUrl() const { return destinationUrl_; }

    static bool isInstalledCopyCurrent(const std::filesystem::path& copy,
                                       const std::optional<OnDemandHTTPResponse>& response);
    // 32 lower-case hexadecimal digits, none when the file cannot be read.
    static std::optional<std::string> md5Digest(const std::filesystem::path& file);
    // The MD5 of a strong entity tag, none for weak or other tags.
    static std::optional<std::string> md5EntityTag(const std::optional<OnDemandHTTPResponse>& response);

private:
    void download(std::shared_ptr<OnDemandTransport> transport, std::optional<OnDemandRetryPolicy> retrier,
                  ProgressCallback onProgress, CompletionCallback onComplete,
                  Platform::DispatchQueue resourceQueue);
    // Why the downloaded file is refused, none when it is fine.
    std::optional<std::string> validateDownload(const std::optional<OnDemandHTTPResponse>& response) const;

    OnDemandResource resource_;
    std::filesystem::path destinationUrl_;
    std::shared_ptr<OnDemandProgress> progress_;
    std::atomic<bool> installedCopyIsCurrent_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<OnDemandTransport::Request> checkRequest_;
    std::shared_ptr<OnDemandTransport::Request> downloadRequest_;
};

} // namespace Shared
