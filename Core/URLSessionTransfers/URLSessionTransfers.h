#pragma once

// One data request or one download as a single blocking call, with the
// caller's cancellation passed on to the session task.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Data.h"
#include "Platform/URLSession/URLSession.h"
#include "Platform/URLSession/URLSessionDelegate.h"

namespace Core {

// A GET of `url` with a 60-second time-out.
std::pair<Platform::Data, Platform::HTTPURLResponse>
data(Platform::URLSession& session, const Platform::URL& url,
     const std::optional<Platform::CancellationToken>& token = std::nullopt);

// Throws the session's error (URLError; URLError cancelled when `token` was
// cancelled while the transfer ran), or URLError badServerResponse when the
// session gave no payload and no error. A token already cancelled before the
// transfer started does not stop it. Safe to call from a completion of `session`.
std::pair<Platform::Data, Platform::HTTPURLResponse>
data(Platform::URLSession& session, const Platform::URLRequest& request,
     const std::optional<Platform::CancellationToken>& token = std::nullopt);

std::pair<std::filesystem::path, Platform::HTTPURLResponse>
download(Platform::URLSession& session, const Platform::URL& url,
         const std::optional<Platform::CancellationToken>& token = std::nullopt);

// As data(session, request); the file is the caller's to move or delete.
// `delegate` is accepted for the call's shape and not used.
std::pair<std::filesystem::path, Platform::HTTPURLResponse>
download(Platform::URLSession& session, const Platform::URLRequest& request,
         const std::shared_ptr<Platform::URLSessionDelegate>& delegate,
         const std::optional<Platform::CancellationToken>& token = std::nullopt);

} // namespace Core
