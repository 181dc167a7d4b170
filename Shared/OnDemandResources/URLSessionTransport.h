#pragma once

#include <memory>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/URLSession/URLSession.h"
#include "Shared/OnDemandResources/OnDemandTransport.h"

namespace Shared {

// The on-demand downloads over Platform::URLSession, with the retry policy's
// back-off timed on an injectable clock.
class URLSessionTransport : public OnDemandTransport,
                            public std::enable_shared_from_this<URLSessionTransport> {
public:
    // The session must outlive the transport.
    static std::shared_ptr<URLSessionTransport> make(Platform::URLSession& session,
                                                     std::shared_ptr<Platform::Clock> clock = nullptr);

    std::shared_ptr<Request> head(const std::string& url, const std::optional<OnDemandRetryPolicy>& retry,
                                  Completion completion) override;
    std::shared_ptr<Request> download(const std::string& url, const std::filesystem::path& destination,
                                      const std::optional<OnDemandRetryPolicy>& retry, Progress progress,
                                      Completion completion) override;

private:
    URLSessionTransport(Platform::URLSession& session, std::shared_ptr<Platform::Clock> clock);
    struct Attempt;
    // An attempt at url; for a malformed URL, completion is answered with the
    // error at once and the attempt returned is one that never runs.
    std::shared_ptr<Attempt> makeAttempt(const std::string& url, const char* method,
                                         const std::optional<OnDemandRetryPolicy>& retry,
                                         Completion completion, bool& valid);
    void run(const std::shared_ptr<Attempt>& attempt);

    Platform::URLSession& session_;
    Platform::DispatchQueue retryQueue_;
};

} // namespace Shared
