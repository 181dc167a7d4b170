/*
 * Runs a data request or a download on a session as one blocking call. The URL overloads build a
 * request with a 60-second time-out and pass it to the request overloads. Those drop a token that
 * is already cancelled, make the call, and turn a CancellationError into a URLError, so callers
 * see cancellation as the same error type as other session failures.
 */
#include "Core/URLSessionTransfers/URLSessionTransfers.h"

namespace Core {

namespace {

// The session task is only cancelled by a cancellation that comes after it
// started; the caller then sees the session's own cancellation error.
std::optional<Platform::CancellationToken>
liveToken(const std::optional<Platform::CancellationToken>& token) {
    if (token && token->isCancelled())
        return std::nullopt;
    return token;
}

// Passes the call's result through unchanged. Only CancellationError is translated; other
// exceptions, URLError included, reach the caller as thrown.
template <typename Call> auto withSessionCancellation(Call&& call) {
    try {
        return call();
    } catch (const Platform::CancellationError&) {
        throw Platform::URLError(Platform::URLError::Code::cancelled, "cancelled");
    }
}

} // namespace

std::pair<Platform::Data, Platform::HTTPURLResponse>
data(Platform::URLSession& session, const Platform::URL& url,
     const std::optional<Platform::CancellationToken>& token) {
    return data(session, Platform::URLRequest(url, 60.0), token);
}

std::pair<Platform::Data, Platform::HTTPURLResponse>
data(Platform::URLSession& session, const Platform::URLRequest& request,
     const std::optional<Platform::CancellationToken>& token) {
    // The token is checked once, here; a cancellation after this point is left to the session.
    auto live = liveToken(token);
    return withSessionCancellation([&] { return session.data(request, live); });
}

std::pair<std::filesystem::path, Platform::HTTPURLResponse>
download(Platform::URLSession& session, const Platform::URL& url,
         const std::optional<Platform::CancellationToken>& token) {
    return download(session, Platform::URLRequest(url, 60.0), nullptr, token);
}

std::pair<std::filesystem::path, Platform::HTTPURLResponse>
download(Platform::URLSession& session, const Platform::URLRequest& request,
         const std::shared_ptr<Platform::URLSessionDelegate>&,
         const std::optional<Platform::CancellationToken>& token) {
    auto live = liveToken(token);
    return withSessionCancellation([&] { return session.download(request, live); });
}

} // namespace Core
