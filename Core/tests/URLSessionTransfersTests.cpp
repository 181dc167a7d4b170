/*
 * Exercises the blocking data and download calls against an HTTP server inside the test process.
 * Each call starts a transfer on the given session, waits for it and either returns payload and
 * response or throws the session's error. The tests also cover when a cancellation token takes
 * effect and whether a call may be made from inside a completion of the same session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "Core/URLSessionTransfers/URLSessionTransfers.h"
#include "Core/tests/LocalHTTPServer.h"

using namespace Platform;

namespace {

// Reads in binary so that the bytes compare unchanged. A missing file gives an empty string, so
// the caller checks that it exists first.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text must be a valid URL, because the result is dereferenced without a check.
URL url(const std::string& text) {
    return *URL::make(text);
}

} // namespace

TEST(URLSessionTransfers, DataAndDownloadReturnPayloadAndResponse) {
    CoreTest::LocalHTTPServer server;
    server.route("/a", {200, "hello"});
    URLSession session;
    auto [bytes, response] = Core::data(session, url(server.url("/a")));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    EXPECT_EQ(response.statusCode, 200);

    auto [file, downloadResponse] = Core::download(session, url(server.url("/a")));
    EXPECT_EQ(downloadResponse.statusCode, 200);
    // The file is the caller's: still there after the call returned.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readFile(file), "hello");
    std::filesystem::remove(file);
}

TEST(URLSessionTransfers, TransferErrorsPassThrough) {
    URLSession session;
    // A port nobody listens on.
    int port;
    {
        // The server exists only to obtain a port number. It is gone at the end of this block,
        // before the request is made.
        CoreTest::LocalHTTPServer gone;
        port = std::stoi(gone.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    try {
        Core::data(session, url("http://127.0.0.1:" + std::to_string(port) + "/x"));
        FAIL() << "expected an error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
    }
}

TEST(URLSessionTransfers, CancellationBeforeTheStartDoesNotStopTheTransfer) {
    CoreTest::LocalHTTPServer server;
    server.route("/a", {200, "body"});
    URLSession session;
    CancellationToken token;
    token.cancel();
    // The token was cancelled before the call, and that earlier cancel is not applied to the new
    // transfer: all 4 bytes of "body" arrive.
    auto [bytes, response] = Core::data(session, URLRequest(url(server.url("/a"))), token);
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(response.statusCode, 200);
}

TEST(URLSessionTransfers, CancellationDuringTheTransferGivesTheSessionsError) {
    CoreTest::LocalHTTPServer server;
    server.route("/slow", {200, std::string(1000, 'x'), 10, true});
    URLSession session;
    CancellationToken token;
    // The call blocks until the transfer ends, so it runs on another thread and leaves this one
    // free to cancel.
    auto call = std::async(std::launch::async,
                           [&] { return Core::data(session, URLRequest(url(server.url("/slow"))), token); });
    // Makes sure the transfer is under way. Without this wait the cancel could come before the
    // start, where it has no effect.
    ASSERT_TRUE(server.waitForRequests("/slow", 1));
    token.cancel();
    try {
        // Rethrows on this thread what the call threw on the other one.
        call.get();
        FAIL() << "expected cancellation";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cancelled);
    }
    server.openGate();
}

TEST(URLSessionTransfers, SafeToCallFromACompletionOfTheSameSession) {
    CoreTest::LocalHTTPServer server;
    server.route("/a", {200, "one"});
    server.route("/b", {200, "two"});
    URLSession session;
    std::promise<std::string> inner;
    auto task = session.dataTask(
        URLRequest(url(server.url("/a"))),
        [&](const std::optional<Data>&, const std::optional<HTTPURLResponse>&, std::exception_ptr) {
            try {
                // Blocks inside a completion handler. If the session needed this handler to return
                // before it could finish another transfer, the call would never end.
                auto [bytes, response] = Core::data(session, url(server.url("/b")));
                inner.set_value(std::string(bytes.begin(), bytes.end()));
            } catch (...) {
                // Hands an error to the test through the promise, so that it doesn't escape from
                // the completion handler.
                inner.set_exception(std::current_exception());
            }
        });
    task->resume();
    auto future = inner.get_future();
    // The time limit turns a deadlock into a failed assertion. Taking the future after resume
    // loses nothing, since the promise keeps a value that was set earlier.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "two");
}
