#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFraming.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCServiceLauncher.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using QuilloTest::eventually;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json echoHandler(const json& message) {
    if (message.value("op", "") == "fail")
        throw std::runtime_error("asked to fail");
    return {{"value", message.value("value", json())}};
}

XPCServiceLocation locationIn(const QuilloTest::TempDir& dir) {
    return {"io.tavik.EchoService", dir / "echo.sock", QUILLO_XPC_ECHO_SERVICE, {}};
}

XPCError::Code errorOf(XPCConnection& connection, const json& message) {
    try {
        connection.sendMessageWithReplySync(message, 5s);
    } catch (const XPCError& error) {
        return error.code();
    }
    ADD_FAILURE() << "the message got a reply";
    return XPCError::Code::timedOut;
}

bool processEnded(pid_t pid) {
    return eventually([pid] { return ::kill(pid, 0) != 0; });
}

struct SocketPair {
    int fds[2];
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

} // namespace

TEST(XPCFramingTests, FramesCarryTheirLengthAndBadFramesAreRefused) {
    {
        SocketPair pair;
        XPCFraming::writeFrame(pair.fds[0], R"({"a":1})");
        XPCFraming::writeFrame(pair.fds[0], "");
        ::shutdown(pair.fds[0], SHUT_WR);
        EXPECT_EQ(XPCFraming::readFrame(pair.fds[1]), R"({"a":1})");
        EXPECT_EQ(XPCFraming::readFrame(pair.fds[1]), "");
        EXPECT_EQ(XPCFraming::readFrame(pair.fds[1]), std::nullopt);
    }
    const std::pair<std::string, const char*> bad[] = {
        {std::string("\x7f\xff\xff\xff", 4), "oversized"},
        {std::string("\x00\x00\x00\x08{\"a\"", 8), "cut body"},
        {std::string("\x00\x00", 2), "cut header"},
    };
    for (const auto& [bytes, what] : bad) {
        SocketPair pair;
        ::send(pair.fds[0], bytes.data(), bytes.size(), 0);
        ::shutdown(pair.fds[0], SHUT_WR);
        try {
            XPCFraming::readFrame(pair.fds[1]);
            ADD_FAILURE() << what;
        } catch (const XPCError& error) {
            EXPECT_EQ(error.code(), XPCError::Code::malformedMessage) << what;
        }
    }
}

TEST(XPCTests, MessagesGetTheirOwnRepliesAcrossThreads) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    XPCListener listener(dir / "echo.sock", echoHandler);
    listener.resume();
    XPCConnection connection(locationIn(dir));

    std::vector<std::future<json>> replies;
    for (int i = 0; i < 40; ++i)
        replies.push_back(std::async(std::launch::async, [&connection, i] {
            return connection.sendMessageWithReplySync({{"op", "echo"}, {"value", i}}, 5s);
        }));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(replies[i].get(), (json{{"value", i}}));

    EXPECT_EQ(errorOf(connection, {{"op", "fail"}}), XPCError::Code::remoteError);
    EXPECT_EQ(connection.sendMessageWithReplySync({{"op", "echo"}, {"value", "still here"}}, 5s)["value"],
              "still here");
}

TEST(XPCTests, TheSocketIsPrivateAndOneServiceOwnsIt) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    XPCListener listener(dir / "echo.sock", echoHandler);
    listener.resume();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "echo.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    XPCListener second(dir / "echo.sock", echoHandler);
    EXPECT_THROW(second.resume(), XPCError);
    XPCConnection connection(locationIn(dir));
    EXPECT_EQ(connection.sendMessageWithReplySync({{"op", "echo"}, {"value", 1}}, 5s)["value"], 1);
}

TEST(XPCTests, AStaleSocketFileIsReplaced) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    // A socket file nobody listens on, as a service that crashed leaves behind.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir / "echo.sock").c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(fs::is_socket(dir / "echo.sock"));

    XPCListener listener(dir / "echo.sock", echoHandler);
    ASSERT_NO_THROW(listener.resume());
    XPCConnection connection(locationIn(dir));
    EXPECT_EQ(connection.sendMessageWithReplySync({{"op", "echo"}, {"value", 2}}, 5s)["value"], 2);
}

TEST(XPCTests, PeersOfAnotherUserAreTurnedAway) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    std::atomic<int> handled{0};
    XPCListener listener(
        dir / "echo.sock",
        [&](const json& message) {
            ++handled;
            return message;
        },
        [](uid_t peer) { return peer != ::geteuid(); });
    listener.resume();
    XPCConnection connection(locationIn(dir));
    std::promise<void> interrupted;
    connection.setInterruptionHandler([&] { interrupted.set_value(); });

    EXPECT_EQ(errorOf(connection, {{"op", "echo"}}), XPCError::Code::connectionInterrupted);
    EXPECT_EQ(interrupted.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(handled.load(), 0);
}

TEST(XPCTests, AServiceThatGoesAwayInterruptsAndTheNextMessageReconnects) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    auto listener = std::make_unique<XPCListener>(dir / "echo.sock", echoHandler);
    listener->resume();
    XPCConnection connection(locationIn(dir));
    std::atomic<int> interruptions{0};
    connection.setInterruptionHandler([&] { ++interruptions; });
    ASSERT_EQ(connection.sendMessageWithReplySync({{"op", "echo"}, {"value", 1}}, 5s)["value"], 1);

    listener.reset();
    EXPECT_TRUE(eventually([&] { return interruptions.load() == 1; }));
    EXPECT_EQ(errorOf(connection, {{"op", "echo"}}), XPCError::Code::serviceUnavailable);
    EXPECT_FALSE(connection.isInvalidated());

    XPCListener again(dir / "echo.sock", echoHandler);
    again.resume();
    EXPECT_EQ(connection.sendMessageWithReplySync({{"op", "echo"}, {"value", 3}}, 5s)["value"], 3);
}

TEST(XPCTests, InvalidationFailsOutstandingAndLaterMessagesOnce) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    std::promise<void> release;
    auto released = release.get_future().share();
    XPCListener listener(dir / "echo.sock", [released](const json& message) {
        released.wait();
        return message;
    });
    listener.resume();
    XPCConnection connection(locationIn(dir));
    std::atomic<int> invalidations{0};
    connection.setInvalidationHandler([&] { ++invalidations; });
    std::promise<XPCError::Code> outstanding;
    connection.sendMessage(
        {{"op", "wait"}}, [&](const json&) { outstanding.set_value(XPCError::Code::timedOut); },
        [&](const XPCError& error) { outstanding.set_value(error.code()); });

    connection.invalidate();
    connection.invalidate();
    release.set_value();

    EXPECT_EQ(outstanding.get_future().get(), XPCError::Code::connectionInvalid);
    EXPECT_EQ(invalidations.load(), 1);
    EXPECT_EQ(errorOf(connection, {{"op", "echo"}}), XPCError::Code::connectionInvalid);
}

TEST(XPCTests, TheLauncherStartsTheServiceOnDemandAndEndsIt) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    auto launcher = std::make_shared<XPCServiceLauncher>();
    pid_t servicePid = 0;
    {
        XPCConnection first(locationIn(dir), launcher);
        XPCConnection second(locationIn(dir), launcher);
        servicePid = first.sendMessageWithReplySync({{"op", "pid"}}, 10s)["pid"].get<pid_t>();
        EXPECT_EQ(second.sendMessageWithReplySync({{"op", "pid"}}, 10s)["pid"].get<pid_t>(), servicePid);
        EXPECT_EQ(launcher->launchCount("io.tavik.EchoService"), 1);
        EXPECT_EQ(launcher->processIdentifier("io.tavik.EchoService"), servicePid);
        EXPECT_FALSE(launcher->processIdentifier("io.tavik.OtherService"));

        std::atomic<int> interruptions{0};
        first.setInterruptionHandler([&] { ++interruptions; });
        EXPECT_EQ(errorOf(first, {{"op", "exit"}}), XPCError::Code::connectionInterrupted);
        EXPECT_TRUE(eventually([&] { return interruptions.load() >= 1; }));

        // A message sent while the old process is still going down may reach
        // it and be interrupted as well; one of the next few reaches a new one.
        pid_t restarted = 0;
        for (int attempt = 0; attempt < 3 && !restarted; ++attempt) {
            try {
                restarted = first.sendMessageWithReplySync({{"op", "pid"}}, 10s)["pid"].get<pid_t>();
            } catch (const XPCError& error) {
                EXPECT_EQ(error.code(), XPCError::Code::connectionInterrupted);
            }
        }
        EXPECT_NE(restarted, servicePid);
        EXPECT_EQ(launcher->launchCount("io.tavik.EchoService"), 2);
        EXPECT_EQ(launcher->processIdentifier("io.tavik.EchoService"), restarted);
        servicePid = restarted;
    }
    launcher.reset();
    EXPECT_TRUE(processEnded(servicePid));
    EXPECT_FALSE(fs::exists(dir / "echo.sock"));
}

TEST(XPCTests, AMissingServiceIsUnavailable) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    auto launcher = std::make_shared<XPCServiceLauncher>(2s);
    XPCConnection connection({"io.tavik.Missing", dir / "missing.sock", dir / "no-such-program", {}},
                             launcher);
    EXPECT_FALSE(connection.resume());
    EXPECT_EQ(errorOf(connection, {{"op", "echo"}}), XPCError::Code::serviceUnavailable);
}

TEST(XPCTests, TheRuntimeFolderIsPrivate) {
    QuilloTest::TempDir dir{"quillo-xpc"};
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    auto location = XPCServiceLocation::standard("io.tavik.QuilloExifService", "QuilloExifService");
    previous ? ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");

    EXPECT_EQ(location.socketPath, dir / "quillo/io.tavik.QuilloExifService.sock");
    EXPECT_EQ(location.executable.filename(), "QuilloExifService");
    struct stat st {};
    ::stat((dir / "quillo").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
