#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Shared {

// What a request to the resource server answered.
struct OnDemandHTTPResponse {
    int statusCode = 0;
    std::map<std::string, std::string> headers; // names in lower case

    std::optional<std::string> header(const std::string& name) const;
};

// Why a request ended without a usable answer.
struct OnDemandTransportError {
    enum class Kind { transport, status, cancelled, validation };
    Kind kind = Kind::transport;
    std::string description;
    // The transport failure is one worth retrying (time-out, lost connection...).
    bool isRetryableTransportFailure = false;
    std::optional<int> statusCode;
};

// The retry policy of batch requests: up to 4 retries of idempotent methods
// for the listed statuses and transport failures, waiting 1, 2, 4, 8 s.
struct OnDemandRetryPolicy {
    int retryLimit = 4;
    static bool isRetryableMethod(const std::string& method);
    static bool isRetryableStatus(int status);
    bool shouldRetry(const std::string& method, const OnDemandTransportError& error, int retriesSoFar) const;
    // 1 s × 2^retriesSoFar.
    static std::chrono::milliseconds delay(int retriesSoFar);
};

// The HTTP client the downloads go through. Completions run on any thread,
// exactly once per request, also after cancel().
class OnDemandTransport {
public:
    class Request {
    public:
        virtual ~Request() = default;
        virtual void cancel() = 0;
    };
    using Completion = std::function<void(const std::optional<OnDemandHTTPResponse>&,
                                          const std::optional<OnDemandTransportError>&)>;
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;

    virtual ~OnDemandTransport() = default;
    // HEAD; only 2xx answers succeed.
    virtual std::shared_ptr<Request>
    head(const std::string& url, const std::optional<OnDemandRetryPolicy>& retry, Completion completion) = 0;
    // GET into destination (folders created, an old file replaced); only 2xx succeed.
    virtual std::shared_ptr<Request> download(const std::string& url,
                                              const std::filesystem::path& destination,
                                              const std::optional<OnDemandRetryPolicy>& retry,
                                              Progress progress, Completion completion) = 0;
};

} // namespace Shared
