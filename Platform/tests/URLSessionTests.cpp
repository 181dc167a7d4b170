/*
 * Runs the URL type and the URL session against a small HTTP server inside the test process, so
 * results depend on real sockets but not on an outside network. Requests go from a test through
 * the session to a server thread that picks its answer by path; completions or delegate calls then
 * hand the outcome back through promises. Waiting on the promise's future also makes the plain
 * variables written by a callback visible to the test. Paths that never answer, together with a
 * count of such requests, let tests cancel or destroy things while a transfer is known to be
 * running.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Process/CurrentProcess.h"
#include "Platform/URLSession/URLSession.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A tiny HTTP/1.1 server on 127.0.0.1 for the tests: one thread per
// connection, every response closes its connection.
class TestServer {
public:
    // No port is set before bind, so the kernel picks a free one and getsockname reads it back.
    // The socket already listens when the constructor returns, so a client can connect before the
    // acceptor thread first runs.
    TestServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 64) != 0)
            throw std::runtime_error("test server cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~TestServer() {
        // The order matters. The flag comes first, so that acceptLoop returns instead of retrying
        // once shutdown makes accept4 fail. Joining the acceptor next means no connection can be
        // added while the loop below joins the others, which notice the flag in waitReadable.
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listenFd_);
        std::lock_guard lock(mutex_);
        for (auto& t : connections_)
            t.join();
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    URLRequest request(const std::string& target, double timeout = 10.0) const {
        return URLRequest(*URL::make(url(target)), timeout);
    }
    // Counts requests whose header arrived completely, even if the body never does.
    int requestCount() const { return requests_.load(); }
    // Requests to /hang that arrived.
    int hanging() const { return hanging_.load(); }

private:
    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is retried unless the server is stopping, so one aborted connection
            // does not end the loop.
            if (fd < 0) {
                if (stopping_)
                    return;
                continue;
            }
            std::lock_guard lock(mutex_);
            // The thread owns fd. Closing it here, outside serve, covers all of serve's early
            // returns. Finished threads stay in connections_ until the destructor joins them.
            connections_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Waits for readable data or the peer closing; false on stop or close.
    bool waitReadable(int fd) {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            // The 20 ms limit bounds how long a stop can go unnoticed. A peer that closes also
            // makes poll return above zero, so the caller learns of it when recv returns 0.
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Handles one request: reads up to the blank line, parses the header, reads the rest of the
    // body and answers by path. Returning without an answer just drops the connection.
    void serve(int fd) {
        std::string in;
        char buf[65536];
        std::size_t headerEnd;
        // The whole buffer is searched again after a read, because the four end bytes may be split
        // between two reads.
        while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
            if (!waitReadable(fd))
                return;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.append(buf, static_cast<std::size_t>(n));
        }
        ++requests_;
        std::string head = in.substr(0, headerEnd);
        std::string method = head.substr(0, head.find(' '));
        // In "GET /hello HTTP/1.1" the first space is at 3, so the target starts at 4 and runs to
        // the next space.
        auto targetStart = head.find(' ') + 1;
        std::string target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
        std::map<std::string, std::string> headers;
        std::size_t pos = head.find("\r\n");
        // pos points at the line break before the line to parse, so the request line is skipped.
        // head lacks the final line break; on the last line next is npos, which makes the line run
        // to the end and then ends the loop.
        while (pos != std::string::npos && pos < head.size()) {
            auto next = head.find("\r\n", pos + 2);
            auto line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Header names ignore case, so they are stored in lower case and looked up that
                // way below.
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            pos = next;
        }
        // Part of the body often arrives together with the header; only the missing bytes are read
        // below.
        std::string body = in.substr(headerEnd + 4);
        // Without a Content-Length the body counts as empty, so a POST without one is answered at
        // once instead of waiting for data.
        std::size_t length = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
        while (body.size() < length) {
            if (!waitReadable(fd))
                return;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            body.append(buf, static_cast<std::size_t>(n));
        }

        // HEAD gets the length the content would have, but not the content. Lines passed in extra
        // must bring their own line breaks, as the blank line that ends the header follows
        // directly.
        auto respond = [&](int status, const std::string& content, const std::string& extra = "") {
            std::string out = "HTTP/1.1 " + std::to_string(status) +
                              " Whatever\r\nContent-Length: " + std::to_string(content.size()) +
                              "\r\nConnection: close\r\n" + extra + "\r\n";
            if (method != "HEAD")
                out += content;
            sendAll(fd, out);
        };
        // Without a question mark find gives npos and substr keeps the whole target.
        std::string path = target.substr(0, target.find('?'));
        if (path == "/hello") {
            respond(200, "hello world", "Content-Type: text/plain\r\nX-Custom: yes\r\n");
        } else if (path.rfind("/status/", 0) == 0) {
            respond(std::stoi(path.substr(8)), "status " + path.substr(8));
        } else if (path == "/echo") {
            respond(200, method + "\n" + (headers.count("x-test") ? headers["x-test"] : "-") + "\n" + body);
        } else if (path == "/target") {
            respond(200, target);
        } else if (path == "/redirect") {
            respond(302, "", "Location: /hello\r\n");
        } else if (path == "/big") {
            // Byte i is the letter at i modulo 26, so lost or shifted pieces change the content
            // and not just its size.
            std::size_t n = std::stoul(target.substr(target.find("n=") + 2));
            std::string content(n, 'a');
            for (std::size_t i = 0; i < n; ++i)
                content[i] = static_cast<char>('a' + i % 26);
            respond(200, content);
        } else if (path == "/hang") {
            // Raised before the wait starts, so a test that sees the count knows its request is in
            // flight.
            ++hanging_;
            // Never answers; ends when the client goes away or the server stops.
            while (waitReadable(fd)) {
                if (::recv(fd, buf, sizeof buf, 0) <= 0)
                    return;
            }
        } else {
            respond(404, "not found");
        }
    }

    static void sendAll(int fd, const std::string& data) {
        std::size_t off = 0;
        while (off < data.size()) {
            // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed
            // peer into an error return; the default SIGPIPE would end the whole test process.
            ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += static_cast<std::size_t>(n);
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    // Read by the acceptor and the connection threads while the destructor sets it from the test's
    // thread.
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0}, hanging_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

// Holds copies of what a completion received, so the test can look at them after the callback has
// returned.
struct DataOutcome {
    std::optional<Data> data;
    std::optional<HTTPURLResponse> response;
    std::exception_ptr error;
    std::thread::id thread;

    // An exception_ptr can be inspected only by throwing it again. No error gives nullopt, and an
    // exception of another type gives unknown, so it cannot be mistaken for success.
    std::optional<URLError::Code> errorCode() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const URLError& e) {
            return e.code();
        } catch (...) {
            return URLError::Code::unknown;
        }
    }
    // Missing data and an empty body both give empty text, so tests that must tell them apart
    // check error or data as well.
    std::string text() const { return data ? stringFromData(*data) : ""; }
};

// Starts a data task and waits for its completion.
DataOutcome fetch(URLSession& session, URLRequest request) {
    // Shared between this function and the completion: if the wait below gives up, the completion
    // may still run later and needs a live promise.
    auto promise = std::make_shared<std::promise<DataOutcome>>();
    auto future = promise->get_future();
    auto task = session.dataTask(std::move(request), [promise](auto& data, auto& response, auto error) {
        promise->set_value(DataOutcome{data, response, error, std::this_thread::get_id()});
    });
    task->resume();
    if (future.wait_for(20s) != std::future_status::ready)
        throw std::runtime_error("no completion");
    return future.get();
}

using TempDir = QuilloTest::TempDir;

using QuilloTest::eventually;

} // namespace

TEST(URLTest, ParsesWebURLs) {
    auto url = URL::make("HTTPS://user@Example.org:8443/a%20b/c?x=1&y=%C3%A9#frag");
    ASSERT_TRUE(url);
    // The scheme is lowered but the host keeps its case. path() decodes escapes while
    // percentEncodedPath() and query() keep them; queryItems() splits the query first and then
    // decodes the parts.
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.org");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_EQ(url->percentEncodedPath(), "/a%20b/c");
    EXPECT_EQ(url->query(), "x=1&y=%C3%A9");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->queryItems(), (std::vector<URLQueryItem>{{"x", "1"}, {"y", "\xC3\xA9"}}));

    auto v6 = URL::make("http://[::1]:80");
    ASSERT_TRUE(v6);
    // The brackets only separate the address from the port and are not part of the host.
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->port(), 80);
    // A missing path stays empty instead of becoming a slash, and without a question mark there is
    // no query at all.
    EXPECT_EQ(v6->path(), "");
    EXPECT_FALSE(v6->query());

    // Covers a missing scheme, an empty host, a port above 65535 or with a letter in it, a scheme
    // starting with a digit, stray spaces and an unclosed bracket.
    for (auto bad : {"", "no scheme", "example.org/path", "http://", "http:///path", "http://host:99999/",
                     "http://host:12a/", "1http://x", "http://a b/", "http://[::1/", "ht tp://x"})
        EXPECT_FALSE(URL::make(bad)) << bad;
}

TEST(URLTest, QueryItemsArePercentEncoded) {
    auto base = *URL::make("http://h/p?keep=1");
    // An item without a value is written as its bare name, one with an empty value keeps the
    // equals sign. The separators & and = inside a value must be escaped, or reading the items
    // back would split it.
    auto url = base.appendingQueryItems({{"q", "a b&c=d+e/é"}, {"flag", std::nullopt}, {"ключ", ""}});
    EXPECT_EQ(url.absoluteString(),
              "http://h/p?keep=1&q=a%20b%26c%3Dd%2Be%2F%C3%A9&flag&%D0%BA%D0%BB%D1%8E%D1%87=");
    auto items = url.queryItems();
    // Stops before the indexing below could run past the end.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1], (URLQueryItem{"q", "a b&c=d+e/é"}));
    EXPECT_EQ(items[2], (URLQueryItem{"flag", std::nullopt}));
    EXPECT_EQ(items[3], (URLQueryItem{"ключ", ""}));

    // The slash inside the component is escaped, so it remains one component, and the path grows
    // in front of the existing query.
    auto withPath = URL::make("http://h/dir?x=1")->appendingPathComponent("a/b c");
    EXPECT_EQ(withPath.absoluteString(), "http://h/dir/a%2Fb%20c?x=1");
    // Escapes that are malformed or cut short are kept as text.
    EXPECT_EQ(URL::percentDecoded("%zz%4"), "%zz%4");
}

TEST(URLSessionTest, GetDeliversDataAndResponseOnTheSessionThread) {
    TestServer server;
    URLSession session;
    auto outcome = fetch(session, server.request("/hello"));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.text(), "hello world");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    // The server sends X-Custom; finding it as x-custom shows that lookup ignores case.
    EXPECT_EQ(outcome.response->value("x-custom"), "yes");
    EXPECT_EQ(outcome.response->value("Content-Type"), "text/plain");
    // "hello world" has 11 bytes.
    EXPECT_EQ(outcome.response->expectedContentLength, 11);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
}

TEST(URLSessionTest, TheSharedSessionLivesFromFirstUseUntilItsOwnerLetsItGo) {
    TestServer server;
    EXPECT_THROW(URLSession::shared(), SharedInstanceError);
    // Taken after the server has started, so its acceptor is included. The server's thread for the
    // connection also has to end before the count is back here, which is why the last check polls.
    const auto before = CurrentProcess::threadCount();
    {
        // Owns the shared session: shared() throws before this line and again once the block has
        // ended.
        auto installation = URLSession::installShared();
        EXPECT_EQ(CurrentProcess::threadCount(), before); // nothing made before first use
        auto outcome = fetch(URLSession::shared(), server.request("/hello"));
        EXPECT_EQ(outcome.text(), "hello world");
        EXPECT_EQ(&URLSession::shared(), &URLSession::shared());
    }
    EXPECT_THROW(URLSession::shared(), SharedInstanceError);
    // Its transfer thread is joined by the owner, not left to the end of the process.
    EXPECT_TRUE(eventually([&] { return CurrentProcess::threadCount() == before; }));
}

TEST(URLSessionTest, HttpErrorStatusesAreResponsesNotErrors) {
    TestServer server;
    URLSession session;
    // A status outside the 200 range still arrives with its body and no error; errors are kept for
    // transfers that fail.
    for (int status : {201, 404, 500, 503}) {
        auto outcome = fetch(session, server.request("/status/" + std::to_string(status)));
        ASSERT_FALSE(outcome.error) << status;
        EXPECT_EQ(outcome.response->statusCode, status);
        EXPECT_EQ(outcome.text(), "status " + std::to_string(status));
    }
}

TEST(URLSessionTest, MethodsHeadersBodiesAndRedirects) {
    TestServer server;
    URLSession session;
    // The 200000 byte body is larger than the server's 65536 byte buffer and so takes several
    // reads. The reply to HEAD is empty because the server leaves the content out.
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::string expected;
    } cases[] = {
        {"POST", "payload", "POST\nv1\npayload"},
        {"PUT", std::string(200000, 'p'), "PUT\nv1\n" + std::string(200000, 'p')},
        {"DELETE", std::nullopt, "DELETE\nv1\n"},
        {"POST", std::nullopt, "POST\nv1\n"},
        {"HEAD", std::nullopt, ""},
    };
    for (auto& k : cases) {
        auto request = server.request("/echo");
        request.httpMethod = k.method;
        request.setValue("v1", "X-Test");
        if (k.body)
            request.httpBody = dataFromString(*k.body);
        auto outcome = fetch(session, request);
        ASSERT_FALSE(outcome.error) << k.method;
        EXPECT_EQ(outcome.response->statusCode, 200);
        EXPECT_EQ(outcome.text(), k.expected) << k.method;
    }
    auto redirected = fetch(session, server.request("/redirect"));
    ASSERT_FALSE(redirected.error);
    EXPECT_EQ(redirected.text(), "hello world");
    // After a redirect the response carries the final address, not the one requested.
    EXPECT_EQ(redirected.response->url.path(), "/hello");

    auto query =
        fetch(session, URLRequest(URL::make(server.url("/target"))->appendingQueryItems({{"a", "1 2"}})));
    // The server returns the target as it arrived, so this shows the encoded form that was really
    // sent.
    EXPECT_EQ(query.text(), "/target?a=1%202");
}

TEST(URLSessionTest, TransportErrorsAreURLErrors) {
    // A port nobody listens on: bound but not listening refuses connections,
    // and holding it keeps other programs from taking the port meanwhile.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    // Keeps the port held for the rest of the test and releases it on an early return as well.
    struct CloseAtEnd {
        int fd;
        ~CloseAtEnd() { ::close(fd); }
    } closeAtEnd{fd};

    TestServer server;
    URLSession session;
    auto refused = fetch(session, URLRequest(*URL::make("http://127.0.0.1:" + std::to_string(port) + "/")));
    EXPECT_EQ(refused.errorCode(), URLError::Code::cannotConnectToHost);
    EXPECT_FALSE(refused.data);
    EXPECT_FALSE(refused.response);

    // The address parses as a URL; it is the session that turns down the scheme.
    EXPECT_EQ(fetch(session, URLRequest(*URL::make("ftp://127.0.0.1/x"))).errorCode(),
              URLError::Code::unsupportedURL);

    // Header injection never reaches the server.
    auto injected = server.request("/echo");
    // The line break would end the header line and start a second one, so the request has to fail
    // before anything is sent.
    injected.setValue("v\r\nX-Evil: 1", "X-Test");
    EXPECT_EQ(fetch(session, injected).errorCode(), URLError::Code::badURL);
    // Covers the whole test: neither the refused, the unsupported nor the malformed request may
    // reach this server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(URLSessionTest, IdleRequestTimesOut) {
    TestServer server;
    URLSession session;
    // The server accepts the request but stays silent, so the 0.1 s limit is what ends it.
    auto outcome = fetch(session, server.request("/hang", 0.1));
    EXPECT_EQ(outcome.errorCode(), URLError::Code::timedOut);
}

TEST(URLSessionTest, CancelledTasksStillCallTheirCompletionOnce) {
    TestServer server;
    URLSession session;
    std::atomic<int> calls{0};
    std::promise<DataOutcome> promise;
    auto task = session.dataTask(server.request("/hang"), [&](auto& data, auto& response, auto error) {
        // Setting a promise twice throws, so a second call is only counted here and reported by
        // the check at the end.
        if (calls++ == 0)
            promise.set_value(DataOutcome{data, response, error, {}});
    });
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    task->resume();
    // Makes sure the cancel below hits a running transfer and not one that is still starting.
    ASSERT_TRUE(eventually([&] { return server.hanging() == 1; }));
    task->cancel();
    auto future = promise.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get().errorCode(), URLError::Code::cancelled);
    // Once a task has completed, further calls must change nothing: the state stays completed and
    // calls stays at 1.
    task->cancel();
    task->resume();
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);

    // Cancelling a task that never ran also completes it.
    std::promise<DataOutcome> never;
    auto suspended = session.dataTask(server.request("/hello"), [&](auto& data, auto& response, auto error) {
        never.set_value(DataOutcome{data, response, error, {}});
    });
    suspended->cancel();
    auto f2 = never.get_future();
    ASSERT_EQ(f2.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f2.get().errorCode(), URLError::Code::cancelled);
    EXPECT_EQ(calls.load(), 1);
}

TEST(URLSessionTest, CompletionMayStartTasksAndDropItsOwn) {
    TestServer server;
    URLSession session;
    std::promise<std::string> second;
    std::shared_ptr<URLSessionTask> first;
    // first is captured by reference so that the lambda can drop the handle of its own task. The
    // lambda uses its captures after that, so something besides this handle must keep the task and
    // its callable alive.
    first = session.dataTask(server.request("/hello"), [&](auto&, auto&, auto) {
        first.reset(); // the task's last handle, dropped inside its completion
        auto next = session.dataTask(server.request("/status/404"), [&](auto& data, auto&, auto) {
            second.set_value(data ? stringFromData(*data) : "error");
        });
        // next goes out of scope right after this call, so a running task must also outlive its
        // local handle.
        next->resume();
    });
    first->resume();
    auto f = second.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "status 404");
}

TEST(URLSessionTest, DestroyingTheSessionCancelsRunningTasks) {
    TestServer server;
    auto session = std::make_unique<URLSession>();
    std::promise<DataOutcome> promise;
    auto task = session->dataTask(server.request("/hang"), [&](auto& data, auto& response, auto error) {
        promise.set_value(DataOutcome{data, response, error, {}});
    });
    task->resume();
    ASSERT_TRUE(eventually([&] { return server.hanging() == 1; }));
    // Destroys the session mid-transfer. The completion refers to promise on this stack, so a call
    // after the destructor returned could touch a dead object.
    session.reset();
    auto f = promise.get_future();
    ASSERT_EQ(f.wait_for(0s), std::future_status::ready); // called before the destructor returned
    EXPECT_EQ(f.get().errorCode(), URLError::Code::cancelled);

    // A task of a session that is gone completes at once with cancelled.
    std::optional<URLError::Code> late;
    // The task has already completed and its session is gone. Another completion would set the
    // promise twice, which throws.
    task->resume();
    auto orphan = std::make_unique<URLSession>();
    // late is a plain variable read straight after resume(), so the completion is expected to run
    // inside that call.
    auto t2 = orphan->dataTask(server.request("/hello"), [&](auto&, auto&, auto error) {
        late = DataOutcome{std::nullopt, std::nullopt, error, {}}.errorCode();
    });
    orphan.reset();
    t2->resume();
    EXPECT_EQ(late, URLError::Code::cancelled);
}

TEST(URLSessionTest, CompletionMayDestroyTheSession) {
    TestServer server;
    auto session = std::make_unique<URLSession>();
    std::promise<void> done;
    std::atomic<int> hangCompletions{0};
    // Keeps a second transfer running, to check that a session destroyed from a callback still
    // completes its other tasks.
    auto hang = session->dataTask(server.request("/hang"), [&](auto&, auto&, auto) { ++hangCompletions; });
    hang->resume();
    ASSERT_TRUE(eventually([&] { return server.hanging() == 1; }));
    auto task = session->dataTask(server.request("/hello"), [&](auto&, auto&, auto) {
        // The destructor runs on the thread that delivers this completion, and a thread cannot
        // join itself, so it may not simply wait for that thread here.
        session.reset();
        done.set_value();
    });
    task->resume();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    // Polled, because this completion may come after done has been set.
    EXPECT_TRUE(eventually([&] { return hangCompletions.load() == 1; }));
}

TEST(URLSessionTest, SynchronousDataAndCancellation) {
    TestServer server;
    URLSession session;
    auto [data, response] = session.data(*URL::make(server.url("/hello")));
    EXPECT_EQ(stringFromData(data), "hello world");
    EXPECT_EQ(response.statusCode, 200);

    try {
        // Relies on nothing listening on port 1 of the local machine.
        session.data(URLRequest(*URL::make("http://127.0.0.1:1/")));
        ADD_FAILURE();
    } catch (const URLError& e) {
        EXPECT_EQ(e.code(), URLError::Code::cannotConnectToHost);
    }

    CancellationToken token;
    // data() blocks this thread, so the cancel has to come from another one. Waiting for the
    // hanging request first means the call is interrupted midway and not before it starts.
    std::thread canceller([&] {
        eventually([&] { return server.hanging() == 1; });
        token.cancel();
    });
    EXPECT_THROW(session.data(server.request("/hang"), token), CancellationError);
    canceller.join();
    // The token stays cancelled, so a later call with it fails too, although the server would
    // answer this path.
    EXPECT_THROW(session.data(server.request("/hello"), token), CancellationError);
}

TEST(URLSessionTest, SynchronousCallFromACompletionDoesNotDeadlock) {
    TestServer server;
    URLSession session;
    std::promise<std::string> inner;
    auto task = session.dataTask(server.request("/hello"), [&](auto&, auto&, auto) {
        try {
            // Blocks inside a completion. If the thread running it were the only one able to move
            // the inner transfer along, both would wait forever.
            auto [data, response] = session.data(server.request("/status/404"));
            inner.set_value(std::to_string(response.statusCode) + " " + stringFromData(data));
        } catch (const std::exception& e) {
            // Passes a failure on as text, so the test reports the reason instead of running into
            // its time limit.
            inner.set_value(e.what());
        }
    });
    task->resume();
    auto f = inner.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "404 status 404");
}

TEST(URLSessionTest, DownloadWritesAPrivateTempFileWithProgress) {
    TestServer server;
    TempDir dir;
    URLSessionConfiguration configuration;
    // This folder does not exist yet; the permission check below covers how the session creates
    // it.
    configuration.downloadsFolder = dir.path() / "downloads";
    URLSession session(configuration);
    const std::int64_t size = 3000000;

    // Filled by progress calls without a lock and read after done is set, which counts on no
    // progress call coming later.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::promise<void> done;
    fs::path seen;
    std::string content;
    std::optional<int> status;
    auto task = session.downloadTask(
        server.request("/big?n=" + std::to_string(size)),
        [&](auto& location, auto& response, auto error) {
            EXPECT_FALSE(error);
            // The file lasts only until the completion returns, so its content has to be read
            // here.
            if (location) {
                seen = *location;
                std::ifstream in(*location, std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), {});
            }
            if (response)
                status = response->statusCode;
            // Must come last: the waiting test reads the variables above as soon as this is set.
            done.set_value();
        },
        [&](std::int64_t received, std::int64_t expected) { progress.emplace_back(received, expected); });
    task->resume();
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(status, 200);
    ASSERT_EQ(static_cast<std::int64_t>(content.size()), size);
    EXPECT_EQ(content.substr(0, 3), "abc");
    EXPECT_EQ(seen.parent_path(), dir.path() / "downloads");
    // The owner has full access, group and others have none.
    EXPECT_EQ(fs::status(dir.path() / "downloads").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(eventually([&] { return !fs::exists(seen); })); // removed once the completion returned
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first);
    // The final report must name the full size on both sides, here 3000000 of 3000000.
    EXPECT_EQ(progress.back(), std::make_pair(size, size));

    // The blocking form hands the file over to the caller.
    auto [file, response] = session.download(server.request("/big?n=1000"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(fs::file_size(file), 1000u);
    // The caller has to delete this file; left in place, it would trip the check for an empty
    // folder below.
    fs::remove(file);

    // A failed download leaves no file behind.
    EXPECT_THROW(session.download(URLRequest(*URL::make("http://127.0.0.1:1/"))), URLError);
    for (auto& e : fs::directory_iterator(dir.path() / "downloads"))
        ADD_FAILURE() << e.path();
}

namespace {

// Records delegate calls for the test to check later. The callbacks run on another thread and
// write the fields under mutex; done is set after the final call, and tests wait for it before
// they read.
class RecordingDelegate : public URLSessionDelegate {
public:
    void didReceiveData(URLSessionTask&, const Data& data) override {
        std::lock_guard lock(mutex);
        body.insert(body.end(), data.begin(), data.end());
        ++chunks;
        labels.push_back(DispatchQueue::currentLabel());
        // No data may arrive after the task was reported complete.
        EXPECT_FALSE(completed);
    }
    void didFinishDownloading(URLSessionTask&, const fs::path& location) override {
        std::lock_guard lock(mutex);
        // Measured during the call, because the file is removed afterwards.
        downloadedSize = fs::file_size(location);
        downloadedPath = location;
    }
    void didCompleteWithError(URLSessionTask& task, const std::optional<HTTPURLResponse>& r,
                              std::exception_ptr e) override {
        {
            std::lock_guard lock(mutex);
            completed = true;
            response = r;
            error = e;
            identifier = task.taskIdentifier();
            labels.push_back(DispatchQueue::currentLabel());
        }
        // Set after the lock is released, so the woken test can take the mutex at once. A second
        // completion would throw here.
        done.set_value();
    }

    std::mutex mutex;
    Data body;
    int chunks = 0;
    bool completed = false;
    std::optional<HTTPURLResponse> response;
    std::exception_ptr error;
    std::uint64_t identifier = 0;
    std::vector<std::string> labels;
    // Stays empty if no download was reported, which a size of 0 could not show.
    std::optional<std::uintmax_t> downloadedSize;
    fs::path downloadedPath;
    std::promise<void> done;
};

} // namespace

TEST(URLSessionDelegateTest, DataArrivesInPiecesOnTheDelegateQueue) {
    TestServer server;
    auto delegate = std::make_shared<RecordingDelegate>();
    DispatchQueue queue("io.tavik.test.urlsession");
    URLSession session(URLSessionConfiguration{}, delegate, queue);
    auto task = session.dataTask(server.request("/big?n=500000"));
    task->resume();
    ASSERT_EQ(delegate->done.get_future().wait_for(20s), std::future_status::ready);
    std::lock_guard lock(delegate->mutex);
    EXPECT_FALSE(delegate->error);
    ASSERT_TRUE(delegate->response);
    EXPECT_EQ(delegate->response->statusCode, 200);
    EXPECT_EQ(delegate->identifier, task->taskIdentifier());
    ASSERT_EQ(delegate->body.size(), 500000u);
    // 27 modulo 26 is 1, the second letter. A piece lost or repeated before this point would shift
    // it.
    EXPECT_EQ(delegate->body[27], 'b');
    // How the body is cut up depends on socket timing, so no exact number is expected.
    EXPECT_GE(delegate->chunks, 1);
    for (auto& l : delegate->labels)
        EXPECT_EQ(l, "io.tavik.test.urlsession");
}

TEST(URLSessionDelegateTest, DownloadsAndErrorsReachTheDelegate) {
    TestServer server;
    TempDir dir;
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{dir.path()}, delegate);
    // The returned handle is a temporary and is gone after this statement, so the running download
    // must not depend on it.
    session.downloadTask(server.request("/big?n=1234"))->resume();
    ASSERT_EQ(delegate->done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(delegate->downloadedSize, 1234u);
    EXPECT_TRUE(eventually([&] { return !fs::exists(delegate->downloadedPath); }));

    auto failing = std::make_shared<RecordingDelegate>();
    URLSession other(URLSessionConfiguration{dir.path()}, failing);
    other.dataTask(URLRequest(*URL::make("http://127.0.0.1:1/")))->resume();
    ASSERT_EQ(failing->done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(failing->error);
    // No connection was made, so the error comes without a response.
    EXPECT_FALSE(failing->response);
}

TEST(URLSessionDelegateTest, HandlersRunOnTheQueueAndMayWaitForAnotherRequest) {
    TestServer server;
    DispatchQueue queue("io.tavik.test.urlsession.serial");
    // The weak pointer is empty, so there is no delegate, yet the completion handler must still
    // run on the given queue.
    URLSession session(URLSessionConfiguration{}, std::weak_ptr<URLSessionDelegate>(), queue);
    std::promise<std::string> result;
    auto task = session.dataTask(server.request("/hello"), [&](auto&, auto&, auto) {
        // A blocking request from the (serial) delegate queue itself.
        auto [data, response] = session.data(server.request("/status/404"));
        // The label proves that the handler ran on the queue. Had the inner result needed this
        // serial queue for delivery, it would have waited behind the handler itself.
        result.set_value(DispatchQueue::currentLabel() + " " + std::to_string(response.statusCode));
    });
    task->resume();
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "io.tavik.test.urlsession.serial 404");

    // A delegate that is gone gets nothing, and nothing breaks.
    auto gone = std::make_shared<RecordingDelegate>();
    URLSession orphan(URLSessionConfiguration{}, gone);
    gone.reset();
    auto t = orphan.dataTask(server.request("/hello"));
    t->resume();
    // With the delegate gone there is no callback to wait for, so the task's state is polled
    // instead.
    EXPECT_TRUE(eventually([&] { return t->state() == URLSessionTask::State::completed; }));
}
