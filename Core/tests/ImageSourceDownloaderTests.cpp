/*
 * Runs ImageSourceDownloader against a local HTTP server, local files and data URLs, and checks
 * what the completion handlers are given. A Recorder collects the calls in order of arrival, and
 * tests with a transfer wait on it, since those handlers run on the downloader's queue. Gated
 * routes hold a response until openGate(), which leaves time to join, observe or cancel a running
 * transfer. Local files, data URLs and remembered results are answered before task() returns, so
 * those calls are checked without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include "Core/ImageSourceDownloader/ImageSourceDownloader.h"
#include "Core/tests/ImageTestSupport.h"
#include "Core/tests/LocalHTTPServer.h"
#include "Platform/Foundation/CocoaError.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

using namespace Core;
using Platform::URL;

namespace {

// Encodes a picture through a file and returns its bytes, so the tests can serve them and compare
// them with what arrives.
std::string jpegBytes(int w = 64, int h = 48) {
    ImageTest::Folder folder;
    ImageTest::writeJPEG(folder / "a.jpg", w, h);
    std::ifstream in(folder / "a.jpg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds copies of the handler's arguments, since the references passed to a handler cannot be
// relied on after it returns.
struct Outcome {
    ImageSource source;
    std::optional<Platform::Data> data;
    std::optional<Platform::HTTPURLResponse> response;
    std::exception_ptr error;
};

// Collects handler calls in order.
struct Recorder {
    // Guards calls, which handlers may fill from the downloader's queue while the test thread
    // waits.
    std::mutex mutex;
    std::vector<std::pair<int, Outcome>> calls;
    std::condition_variable cv;

    // The id tells which request a call belongs to. The returned handler keeps a pointer to this
    // recorder, so the recorder has to outlive each request that may still call it.
    ImageSourceDownloader::CompletionHandler handler(int id) {
        return
            [this, id](const ImageSource& source, const std::optional<Platform::Data>& data,
                       const std::optional<Platform::HTTPURLResponse>& response, std::exception_ptr error) {
                std::lock_guard lock(mutex);
                calls.push_back({id, Outcome{source, data, response, error}});
                cv.notify_all();
            };
    }
    // Returns true as soon as at least n calls are in, and false after ten seconds, so a lost
    // handler fails the test instead of hanging it. Since more than n also passes, tests that care
    // about extra calls check the size as well. The lock is gone on return, so calls may be read
    // freely just when no further handler is due.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
};

// True when the error is an E and passes the test, if one is given. No error at all, or one of
// another type, gives false.
template <typename E>
bool holds(std::exception_ptr error, const std::function<bool(const E&)>& test = nullptr) {
    // Rethrowing a null exception pointer is undefined, so it has to be caught here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return !test || test(e);
    } catch (...) {
        return false;
    }
}

// For addresses known to be well formed: the result is dereferenced without a check.
URL url(const std::string& text) {
    return *URL::make(text);
}

} // namespace

TEST(ImageSourceDownloader, EqualRequestsShareOneTransfer) {
    const std::string jpeg = jpegBytes();
    CoreTest::LocalHTTPServer server;
    server.route("/a.jpg", {200, jpeg, jpeg.size() / 2, true});
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;
    auto first = downloader->task(url(server.url("/a.jpg")), recorder.handler(1));
    // Makes sure the first transfer has reached the server before the second request is made. The
    // closed gate keeps it unfinished, so the second task has to join it.
    ASSERT_TRUE(server.waitForRequests("/a.jpg", 1));
    auto second = downloader->task(url(server.url("/a.jpg")), recorder.handler(2));
    EXPECT_EQ(first->sessionTask(), second->sessionTask());
    EXPECT_EQ(first->imageSource(), second->imageSource());
    server.openGate();
    ASSERT_TRUE(recorder.waitFor(2));
    ASSERT_EQ(recorder.calls.size(), 2u);
    // Handlers are called in the order in which their tasks joined.
    EXPECT_EQ(recorder.calls[0].first, 1);
    EXPECT_EQ(recorder.calls[1].first, 2);
    for (auto& [id, outcome] : recorder.calls) {
        EXPECT_EQ(outcome.source, first->imageSource());
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(std::string(outcome.data->begin(), outcome.data->end()), jpeg);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        EXPECT_FALSE(outcome.error);
    }
    EXPECT_EQ(server.requests("/a.jpg"), 1);
    EXPECT_EQ(first->imageSource().status(), ImageSource::Error::complete);
    ASSERT_TRUE(first->imageSource().image(0));
    EXPECT_EQ(first->imageSource().image(0)->width(), 64u);
    // The transfer is let go once it completed: the handlers run inside the
    // queue's completion work and the session drops its task on its own
    // thread afterwards, so wait for both rather than for one of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The empty sync waits for the work already on the queue, and the short sleep gives the
    // session's thread time to let go. The deadline turns a task that is held forever into a
    // failed check below.
    while (first->sessionTask() != nullptr && std::chrono::steady_clock::now() < deadline) {
        downloader->queue().sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(first->sessionTask(), nullptr);
}

TEST(ImageSourceDownloader, BytesFeedTheSourceProgressively) {
    const std::string jpeg = jpegBytes();
    CoreTest::LocalHTTPServer server;
    server.route("/p.jpg", {200, jpeg, jpeg.size() / 3, true});
    auto downloader = ImageSourceDownloader::make({});
    // Atomic because the observers may be called from another thread than the one that reads the
    // counts.
    std::atomic<int> updates{0}, finals{0};
    Recorder recorder;
    auto task = downloader->task(url(server.url("/p.jpg")), recorder.handler(1));
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Notifications are posted for the underlying CGImageSource, so its address is what selects
    // this one download. The task keeps that source alive while the observers are in use.
    const void* sender = task->imageSource().cgImageSource().get();
    auto updated = center.addObserver(ImageSource::didUpdateData(), sender, [&](const auto&) { ++updates; });
    auto finalised =
        center.addObserver(ImageSource::didFinalizeData(), sender, [&](const auto&) { ++finals; });
    // The gate opens after both observers are registered, so the final update and the finalising
    // cannot be missed.
    server.openGate();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_GE(updates.load(), 2); // at least one partial update and the final one
    EXPECT_EQ(finals.load(), 1);
}

TEST(ImageSourceDownloader, IncompleteBeforeTheFinalUpdateIsNotCached) {
    const std::string jpeg = jpegBytes();
    // Whether our incremental sources call complete data complete before the final update.
    auto probe = ImageSource::incremental();
    // The probe gets the whole picture but is told that more may follow. Its status decides which
    // of the two outcomes below is expected, so the test holds for either behaviour of the
    // decoder.
    probe.update(Platform::Data(jpeg.begin(), jpeg.end()), false);
    const bool completeBeforeFinal = probe.status() == ImageSource::Error::complete;

    CoreTest::LocalHTTPServer server;
    server.route("/c.jpg", {200, jpeg});
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;
    downloader->task(url(server.url("/c.jpg")), recorder.handler(1));
    ASSERT_TRUE(recorder.waitFor(1));
    auto again = downloader->task(url(server.url("/c.jpg")), recorder.handler(2));
    if (completeBeforeFinal) {
        // Answered at once from the cache: no bytes, no response, no error, no new transfer.
        ASSERT_EQ(recorder.calls.size(), 2u);
        EXPECT_FALSE(recorder.calls[1].second.data);
        EXPECT_FALSE(recorder.calls[1].second.response);
        EXPECT_FALSE(recorder.calls[1].second.error);
        EXPECT_EQ(server.requests("/c.jpg"), 1);
    } else {
        // A result that was not kept needs a second transfer, which brings its own bytes and
        // raises the request count to 2.
        ASSERT_TRUE(recorder.waitFor(2));
        EXPECT_TRUE(recorder.calls[1].second.data);
        EXPECT_EQ(server.requests("/c.jpg"), 2);
    }
}

TEST(ImageSourceDownloader, CancellingOneTaskLeavesTheTransferAndTheLastCancelsIt) {
    const std::string jpeg = jpegBytes();
    CoreTest::LocalHTTPServer server;
    server.route("/x.jpg", {200, jpeg, 100, true});
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;
    auto first = downloader->task(url(server.url("/x.jpg")), recorder.handler(1));
    auto second = downloader->task(url(server.url("/x.jpg")), recorder.handler(2));
    // Taken now because a Task gives up its session task once the transfer ends, while the state
    // is still looked at further down.
    auto sessionTask = first->sessionTask();
    // Cancelling is a matter of one handler at first: it gets userCancelled and no data, and the
    // transfer carries on for the other.
    first->cancel();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.calls[0].first, 1);
    EXPECT_TRUE(
        holds<Platform::CocoaError>(recorder.calls[0].second.error, [](const Platform::CocoaError& e) {
            return e.code() == Platform::CocoaError::Code::userCancelled;
        }));
    EXPECT_FALSE(recorder.calls[0].second.data);
    EXPECT_NE(sessionTask->state(), Platform::URLSessionTask::State::canceling);
    EXPECT_NE(sessionTask->state(), Platform::URLSessionTask::State::completed);

    // With the last handler gone nobody waits for the bytes, so the transfer itself is given up.
    second->cancel();
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.calls[1].first, 2);
    EXPECT_TRUE(holds<Platform::CocoaError>(recorder.calls[1].second.error));
    // The session's own completion finds no handlers left.
    server.openGate();
    // Lets completion work that is already queued run first, so that an extra handler call would
    // show in the count.
    downloader->queue().sync([] {});
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_NE(sessionTask->state(), Platform::URLSessionTask::State::running);
}

TEST(ImageSourceDownloader, FailuresReachEveryHandler) {
    CoreTest::LocalHTTPServer server;
    // The request succeeds with status 200 but the body is no image. The handler then gets both
    // the unknownType error and the bytes that arrived.
    server.route("/text", {200, "this is not an image at all, just words"});
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;
    downloader->task(url(server.url("/text")), recorder.handler(1));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_TRUE(holds<ImageSource::Error>(recorder.calls[0].second.error, [](const ImageSource::Error& e) {
        return e.status() == ImageSource::Error::unknownType;
    }));
    EXPECT_TRUE(recorder.calls[0].second.data);

    // The server picks a port and is destroyed at the end of the block, so nothing listens there
    // any more. Connecting to it fails in the network layer, which has to surface as a URLError
    // instead of an image error.
    int port;
    {
        CoreTest::LocalHTTPServer gone;
        port = std::stoi(gone.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    downloader->task(url("http://127.0.0.1:" + std::to_string(port) + "/a.jpg"), recorder.handler(2));
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_TRUE(holds<Platform::URLError>(recorder.calls[1].second.error));
}

TEST(ImageSourceDownloader, LocalFilesAndDataURLsAreAnsweredAtOnce) {
    ImageTest::Folder folder;
    ImageTest::writeJPEG(folder / "local.jpg", 30, 20);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // downloader looks at it.
    std::ofstream(folder / "broken.jpg") << "not a picture";
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;

    auto local = downloader->task(url("file://" + (folder / "local.jpg").string()), recorder.handler(1));
    ASSERT_EQ(recorder.calls.size(), 1u); // before task() returned
    EXPECT_FALSE(recorder.calls[0].second.error);
    EXPECT_FALSE(recorder.calls[0].second.data);
    EXPECT_EQ(local->sessionTask(), nullptr);
    ASSERT_TRUE(local->imageSource().image(0));
    EXPECT_EQ(local->imageSource().image(0)->width(), 30u);

    // A file that is there but holds no image opens with a failing status.
    downloader->task(url("file://" + (folder / "broken.jpg").string()), recorder.handler(2));
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(holds<ImageSource::Error>(recorder.calls[1].second.error));

    // One that cannot be opened: an empty, finalised incremental source.
    std::atomic<int> finals{0};
    // A null sender takes the notification from any source, which is needed because the source for
    // the missing file does not exist yet. The observer is added just before that request, so the
    // count of 1 belongs to it.
    auto observer = Platform::NotificationCenter::defaultCenter().addObserver(
        ImageSource::didFinalizeData(), nullptr, [&](const auto&) { ++finals; });
    // The ids do not follow the order of the calls: this request has id 5 but is the third call,
    // so the checks go by position.
    auto missing = downloader->task(url("file://" + (folder / "missing.jpg").string()), recorder.handler(5));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_TRUE(holds<ImageSource::Error>(recorder.calls[2].second.error, [](const ImageSource::Error& e) {
        return e.status() == ImageSource::Error::unknownType;
    }));
    EXPECT_EQ(finals.load(), 1);
    missing->cancel(); // ignored: no transfer
    EXPECT_EQ(recorder.calls.size(), 3u);

    const std::string jpeg = jpegBytes(12, 8);
    // The bytes travel inside the URL, so no server or file takes part. The height of 8 sets the
    // picture apart from the local one, which is 20 high.
    auto inline_ = downloader->task(
        url("data:image/jpeg;base64," + Platform::base64Encoded(Platform::Data(jpeg.begin(), jpeg.end()))),
        recorder.handler(3));
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_FALSE(recorder.calls[3].second.error);
    ASSERT_TRUE(inline_->imageSource().image(0));
    EXPECT_EQ(inline_->imageSource().image(0)->height(), 8u);

    // Asked again: the remembered task, its own handler untouched.
    auto again = downloader->task(url("file://" + (folder / "local.jpg").string()), recorder.handler(4));
    EXPECT_EQ(again, local);
    ASSERT_EQ(recorder.calls.size(), 5u);
    EXPECT_EQ(recorder.calls[4].second.source, local->imageSource());
}

// A handler runs on the downloader's queue and may start another download from there. If task()
// simply waited for that queue it would wait for itself, and the test would end in the timeout.
TEST(ImageSourceDownloader, HandlersMayRequestFromTheQueue) {
    const std::string jpeg = jpegBytes();
    CoreTest::LocalHTTPServer server;
    server.route("/one.jpg", {200, jpeg});
    server.route("/two.jpg", {200, jpeg});
    auto downloader = ImageSourceDownloader::make({});
    Recorder recorder;
    std::shared_ptr<ImageSourceDownloader::Task> nested;
    // This handler does not record itself, so the one recorded call has id 2. It captures the
    // locals by reference, and waiting for the nested call keeps them alive until it has started
    // that request.
    downloader->task(url(server.url("/one.jpg")), [&](const ImageSource&, const auto&, const auto&, auto) {
        // Runs on the downloader's queue.
        nested = downloader->task(url(server.url("/two.jpg")), recorder.handler(2));
    });
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.calls[0].first, 2);
    EXPECT_FALSE(recorder.calls[0].second.error);
}
