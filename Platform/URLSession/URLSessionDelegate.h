#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "Platform/Foundation/Data.h"
#include "Platform/URLSession/URLRequest.h"

namespace Platform {

class URLSessionTask;

// Events of the tasks a session made without a completion handler. They
// arrive on the session's delegate queue (or its transfer thread when it has
// none), in order for each task; didCompleteWithError comes last.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    // A piece of a data task's body, as it arrives.
    virtual void didReceiveData(URLSessionTask& /*task*/, const Data& /*data*/) {}
    // A download task's file; it is removed when this returns unless moved.
    virtual void didFinishDownloading(URLSessionTask& /*task*/, const std::filesystem::path& /*location*/) {}
    // The end of a task: its response, or the error (a URLError).
    virtual void didCompleteWithError(URLSessionTask& /*task*/,
                                      const std::optional<HTTPURLResponse>& /*response*/,
                                      std::exception_ptr /*error*/) {}
};

} // namespace Platform
