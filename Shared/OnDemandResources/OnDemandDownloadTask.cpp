/*
 * Decides whether a resource needs a download, fetches it and refuses a file that does not check
 * out. start() asks for the headers of the resource when an installed copy exists, compares that
 * copy on the global queue and then either completes or calls download(). Both routes end in
 * onComplete on the resource queue, which the caller's completion relies on. The entity tag
 * helpers and the MD5 digest serve both the check before and the check after the transfer. mutex_
 * guards the two request handles, while the cancel flag is atomic and is read again after each
 * wait.
 */
#include "Shared/OnDemandResources/OnDemandDownloadTask.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <vector>

#include "Shared/OnDemandResources/OnDemandResourcesModule.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

// The cast to unsigned char matters: tolower is undefined for negative char values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads a whole decimal number with an optional sign, so "+12" gives 12 and "12 " gives none.
// Empty text, a lone sign and a number beyond 64 bits also give none, which callers take as no
// length to compare.
std::optional<std::int64_t> parseContentLength(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    // from_chars does not accept a leading plus, so the sign is stepped over here and applied at
    // the end.
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    auto first = text.data() + start, last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return text[0] == '-' ? -value : value;
}

} // namespace

// Looks up the lower-case name, so headers must be stored under lower-case keys for a lookup such
// as "ETag" to find them.
std::optional<std::string> OnDemandHTTPResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

// These are the methods HTTP defines as idempotent, so sending one twice has the same effect as
// sending it once. The comparison is case-sensitive, and POST and PATCH are not retried.
bool OnDemandRetryPolicy::isRetryableMethod(const std::string& method) {
    static const char* methods[] = {"DELETE", "GET", "HEAD", "OPTIONS", "PUT", "TRACE"};
    return std::any_of(std::begin(methods), std::end(methods), [&](const char* m) { return method == m; });
}

bool OnDemandRetryPolicy::isRetryableStatus(int s) {
    return s == 408 || s == 500 || s == 502 || s == 503 || s == 504;
}

// The limit and the method are tested before the error, so a temporary failure is not retried once
// retries reaches retryLimit. A status error without a code, or an error of another kind, ends the
// attempts.
bool OnDemandRetryPolicy::shouldRetry(const std::string& method, const OnDemandTransportError& error,
                                      int retries) const {
    if (retries >= retryLimit || !isRetryableMethod(method))
        return false;
    if (error.kind == OnDemandTransportError::Kind::status)
        return error.statusCode && isRetryableStatus(*error.statusCode);
    if (error.kind == OnDemandTransportError::Kind::transport)
        return error.isRetryableTransportFailure;
    return false;
}

// Doubles the wait with each retry: 0 gives 1 second, 1 gives 2 and 3 gives 8. The clamp keeps the
// shift count valid for negative or very large counts.
std::chrono::milliseconds OnDemandRetryPolicy::delay(int retries) {
    return std::chrono::milliseconds(1000LL << std::clamp(retries, 0, 30));
}

OnDemandDownloadTask::OnDemandDownloadTask(OnDemandResource resource, fs::path destinationUrl)
    : resource_(std::move(resource)), destinationUrl_(std::move(destinationUrl)) {}

// Feeds the file to the digest in pieces of 1 MiB, so memory use does not grow with the file. An
// empty file still has a digest; a failure to open, read or hash gives none.
std::optional<std::string> OnDemandDownloadTask::md5Digest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::nullopt;
    std::vector<char> chunk(1 << 20);
    while (true) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        auto n = in.gcount();
        // The final short read still holds data, so the bytes are hashed before the stream state
        // is looked at.
        if (n > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        // A short read at the end sets both the end and the fail state. Testing the end first
        // keeps a normal finish from being taken for a read error.
        if (in.eof())
            break;
        if (!in)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    std::string hex;
    // Two digits and the terminating null. MD5 yields 16 bytes, hence 32 digits.
    char buf[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

// Accepts a tag only if it has the form of an MD5 digest: 32 hexadecimal digits once the quotes
// are off. A tag of 32 digits followed by "-5" has 34 characters and gives none, so no digest is
// compared for it.
std::optional<std::string>
OnDemandDownloadTask::md5EntityTag(const std::optional<OnDemandHTTPResponse>& response) {
    if (!response)
        return std::nullopt;
    auto tag = response->header("ETag");
    if (!tag)
        return std::nullopt;
    // Lower case lets one test catch both spellings of the weak prefix, and makes the digits
    // comparable with those of md5Digest.
    auto t = lower(*tag);
    if (t.rfind("w/", 0) == 0)
        return std::nullopt;
    auto b = t.find_first_not_of('"');
    if (b == std::string::npos)
        return std::nullopt;
    auto e = t.find_last_not_of('"');
    t = t.substr(b, e - b + 1);
    if (t.size() != 32 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return t;
}

// True only when the digests agree. Without a usable tag the answer is false, so doubt leads to a
// download and not to keeping an old copy.
bool OnDemandDownloadTask::isInstalledCopyCurrent(const fs::path& copy,
                                                  const std::optional<OnDemandHTTPResponse>& response) {
    auto tag = md5EntityTag(response);
    if (!tag)
        return false;
    std::error_code ec;
    auto resolved = fs::weakly_canonical(copy, ec);
    if (ec)
        resolved = copy;
    // Comparing sizes is cheap and spares the digest of a large file that has clearly changed. If
    // either size is unknown, the digest alone decides.
    if (auto lengthText = response->header("Content-Length")) {
        if (auto length = parseContentLength(*lengthText)) {
            auto size = fs::file_size(resolved, ec);
            if (!ec && static_cast<std::int64_t>(size) != *length)
                return false;
        }
    }
    auto digest = md5Digest(resolved);
    return digest && *digest == *tag;
}

void OnDemandDownloadTask::start(std::shared_ptr<OnDemandTransport> transport,
                                 std::optional<OnDemandRetryPolicy> retrier,
                                 std::optional<fs::path> installedCopy, ProgressCallback onProgress,
                                 CompletionCallback onComplete, Platform::DispatchQueue resourceQueue) {
    // One unit stands for the whole task: a current copy completes it directly, and a download
    // fills it through a child. It is created before any request because the manager reads
    // progress() as soon as start() returns.
    progress_ = std::make_shared<OnDemandProgress>(1);
    if (!installedCopy) {
        download(transport, retrier, onProgress, onComplete, resourceQueue);
        return;
    }
    // The callbacks hold this reference, so the task outlives a caller that drops its own.
    auto self = shared_from_this();
    auto request = transport->head(
        resource_.url, retrier,
        [self, transport, retrier, onProgress, onComplete, resourceQueue,
         copy = *installedCopy](const std::optional<OnDemandHTTPResponse>& response,
                                const std::optional<OnDemandTransportError>& error) {
            // The digest reads the whole file: off the resource queue.
            Platform::DispatchQueue::global().async([=] {
                {
                    std::lock_guard lock(self->mutex_);
                    self->checkRequest_.reset();
                }
                bool current = !error && !self->isCancelled() && isInstalledCopyCurrent(copy, response);
                resourceQueue.async([=] {
                    // Asked again because cancel() may have come while the digest was being
                    // computed.
                    if (self->isCancelled()) {
                        onComplete(self->resource_, OnDemandDownloadStatus::failed);
                    } else if (!current) {
                        self->download(transport, retrier, onProgress, onComplete, resourceQueue);
                    } else {
                        self->installedCopyIsCurrent_ = true;
                        self->progress_->setCompletedUnitCount(1);
                        onProgress();
                        onComplete(self->resource_, OnDemandDownloadStatus::completed);
                    }
                });
            });
        });
    std::lock_guard lock(mutex_);
    checkRequest_ = request;
}

// Runs the cheap size tests first and the digest last. A declared size of 0 or less means unknown
// and is not compared. Without a response, or without an MD5 tag, only the tests that remain
// apply.
std::optional<std::string>
OnDemandDownloadTask::validateDownload(const std::optional<OnDemandHTTPResponse>& response) const {
    std::error_code ec;
    auto size = fs::file_size(destinationUrl_, ec);
    if (ec)
        return "the downloaded file is missing";
    if (resource_.size > 0 && static_cast<std::int64_t>(size) != resource_.size)
        return "the downloaded size " + std::to_string(size) + " differs from the declared size " +
               std::to_string(resource_.size);
    if (response)
        if (auto lengthText = response->header("Content-Length"))
            if (auto length = parseContentLength(*lengthText);
                length && *length != static_cast<std::int64_t>(size))
                return "the downloaded size " + std::to_string(size) + " differs from Content-Length " +
                       *lengthText;
    if (auto tag = md5EntityTag(response)) {
        auto digest = md5Digest(destinationUrl_);
        if (!digest || *digest != *tag)
            return "the downloaded file's MD5 digest does not match its entity tag";
    }
    return std::nullopt;
}

void OnDemandDownloadTask::download(std::shared_ptr<OnDemandTransport> transport,
                                    std::optional<OnDemandRetryPolicy> retrier, ProgressCallback onProgress,
                                    CompletionCallback onComplete, Platform::DispatchQueue resourceQueue) {
    auto self = shared_from_this();
    // The total starts at 0 because the length is not known yet; such a node reports 0.0 until the
    // transport gives a length. After 50 of 200 bytes it reports 0.25, and so does the task.
    auto child = std::make_shared<OnDemandProgress>(0);
    progress_->addChild(child, 1);
    auto request = transport->download(
        resource_.url, destinationUrl_, retrier,
        [child, onProgress, resourceQueue](std::int64_t received, std::int64_t expected) {
            child->setTotalUnitCount(expected > 0 ? expected : 0);
            child->setCompletedUnitCount(received);
            resourceQueue.async([onProgress] { onProgress(); });
        },
        [self, onComplete, resourceQueue](const std::optional<OnDemandHTTPResponse>& response,
                                          const std::optional<OnDemandTransportError>& error) {
            resourceQueue.async([=] {
                {
                    std::lock_guard lock(self->mutex_);
                    self->downloadRequest_.reset();
                }
                std::optional<std::string> problem;
                // The transport's own error comes first, then a cancel, and only a transfer free
                // of both is checked on disk.
                if (error)
                    problem = error->description;
                else if (self->isCancelled())
                    problem = "cancelled";
                else
                    problem = self->validateDownload(response);
                if (problem) {
                    OnDemandResourcesModule::log(Platform::LogLevel::error, *problem);
                    std::error_code ec;
                    if (!error)
                        fs::remove(self->destinationUrl_, ec); // never install a refused file
                    onComplete(self->resource_, OnDemandDownloadStatus::failed);
                } else {
                    onComplete(self->resource_, OnDemandDownloadStatus::completed);
                }
            });
        });
    {
        std::lock_guard lock(mutex_);
        downloadRequest_ = request;
    }
    // A cancel() that ran before the handle was stored found nothing to stop. It set the flag
    // first, though, so this test catches it.
    if (isCancelled())
        request->cancel();
}

// The flag is set before the handles are read, which download() depends on. The handles are copied
// under the lock and cancelled outside it, so no transport code runs while mutex_ is held.
void OnDemandDownloadTask::cancel() {
    cancelled_ = true;
    std::shared_ptr<OnDemandTransport::Request> check, dl;
    {
        std::lock_guard lock(mutex_);
        check = checkRequest_;
        dl = downloadRequest_;
    }
    if (check)
        check->cancel();
    if (dl)
        dl->cancel();
}

} // namespace Shared
