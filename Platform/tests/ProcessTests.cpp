#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Process/CurrentProcess.h"
#include "Platform/Process/PipedProcess.h"
#include "Platform/Process/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

ProcessConfiguration config(std::string executable, std::vector<std::string> arguments) {
    ProcessConfiguration c;
    c.executable = std::move(executable);
    c.arguments = std::move(arguments);
    return c;
}

// A joined thread may still be listed for a moment while the kernel releases it.
bool threadCountBecomes(std::size_t expected) {
    return QuilloTest::eventually([&] { return CurrentProcess::threadCount() == expected; });
}

bool isOpen(const std::filesystem::path& file) {
    auto open = CurrentProcess::openFiles();
    return std::find(open.begin(), open.end(), file) != open.end();
}

// True when pid is gone entirely (reaped), not merely a zombie.
bool isReaped(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

using TempDir = QuilloTest::TempDir;

} // namespace

TEST(ProcessTest, RunsWithArgumentVectorNotShell) {
    // Shell metacharacters reach the child as plain text.
    auto result = Process::run(config("printf", {"%s|%s", "a b; echo no", "$(x)"}));
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "a b; echo no|$(x)");
    EXPECT_EQ(result.standardError, "");
}

TEST(ProcessTest, ExitStatusAndSignalAreReported) {
    auto exitCode = Process::run(config("sh", {"-c", "echo oops >&2; exit 3"}));
    EXPECT_FALSE(exitCode.succeeded());
    EXPECT_EQ(exitCode.terminationReason, TerminationReason::exit);
    EXPECT_EQ(exitCode.terminationStatus, 3);
    EXPECT_EQ(exitCode.standardError, "oops\n");
    EXPECT_FALSE(exitCode.terminatingSignal());

    auto killed = Process::run(config("sh", {"-c", "kill -KILL $$"}));
    EXPECT_EQ(killed.terminationReason, TerminationReason::uncaughtSignal);
    EXPECT_EQ(killed.terminatingSignal(), SIGKILL);
}

TEST(ProcessTest, MissingExecutableThrows) {
    for (auto name : {"/nonexistent/tool", "quillo-no-such-tool-anywhere", "", "/tmp"}) {
        try {
            Process::run(config(name, {}));
            ADD_FAILURE() << name;
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.code(), ProcessError::Code::executableNotFound) << name;
        }
    }
}

TEST(ProcessTest, PathLookupUsesTheGivenEnvironment) {
    TempDir dir;
    auto tool = dir.path() / "quillo-test-tool";
    { std::ofstream(tool) << "#!/bin/sh\necho \"tool $1 $QUILLO_X\"\n"; }
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    auto c = config("quillo-test-tool", {"arg"});
    c.environment = ProcessEnvironment{{"PATH", dir.path().string() + ":/usr/bin:/bin"}, {"QUILLO_X", "y"}};
    auto result = Process::run(c);
    EXPECT_EQ(result.standardOutput, "tool arg y\n");
}

TEST(ProcessTest, WorkingFolderAndStandardInput) {
    TempDir dir;
    auto c = config("sh", {"-c", "pwd; cat"});
    c.currentDirectory = dir.path();
    c.standardInput = "from stdin";
    auto result = Process::run(c);
    EXPECT_EQ(result.standardOutput, std::filesystem::canonical(dir.path()).string() + "\nfrom stdin");

    c.currentDirectory = dir.path() / "missing";
    EXPECT_THROW(Process::run(c), ProcessError);
}

TEST(ProcessTest, LargeOutputsOnBothStreamsDoNotDeadlock) {
    // Far more than a pipe buffer, on both streams, while input is also large.
    std::string input(1 << 20, 'x');
    auto c =
        config("sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a; head -c 2000000 /dev/zero >&2; wc -c"});
    c.standardInput = input;
    auto result = Process::run(c);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), 3000000u + std::to_string(input.size()).size() + 1);
    EXPECT_EQ(result.standardError.size(), 2000000u);
}

TEST(ProcessTest, ChildThatIgnoresInputDoesNotBlock) {
    auto c = config("true", {});
    c.standardInput = std::string(4 << 20, 'z');
    auto result = Process::run(c);
    EXPECT_TRUE(result.succeeded());
}

TEST(ProcessTest, TimeoutSendsTermThenKill) {
    auto c = config("sh", {"-c", "exec sleep 30"});
    c.timeout = 50ms;
    c.terminationGracePeriod = 50ms;
    auto result = Process::run(c);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal(), SIGTERM);
}

TEST(ProcessTest, TimeoutKillsAChildThatIgnoresTerm) {
    // Ignores SIGTERM: only SIGKILL after the grace period ends it. The child
    // says when its trap is set; a time-out that beat a slow start on a busy
    // machine proves nothing, so that run is repeated with a longer time-out.
    bool armed = false;
    for (auto timeout : {50ms, 250ms, 1000ms, 5000ms}) {
        auto c = config("sh", {"-c", "trap '' TERM; echo armed; while :; do :; done"});
        c.timeout = timeout;
        c.terminationGracePeriod = 50ms;
        auto result = Process::run(c);
        EXPECT_TRUE(result.timedOut);
        if (result.standardOutput != "armed\n")
            continue;
        armed = true;
        EXPECT_EQ(result.terminatingSignal(), SIGKILL);
        break;
    }
    EXPECT_TRUE(armed) << "the child never got to set its trap";
}

TEST(ProcessTest, CancellationStopsTheChildAndThrows) {
    CancellationToken token;
    auto c = config("sleep", {"30"});
    c.cancellationToken = token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Process::run(c), CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Already cancelled: nothing is started.
    EXPECT_THROW(Process::run(c), CancellationError);
}

TEST(ProcessTest, AsynchronousLaunchCallsCompletionAndReaps) {
    std::promise<ProcessResult> done;
    Process process(config("sh", {"-c", "echo hi; exit 2"}));
    process.launch([&](const ProcessResult& r) { done.set_value(r); });
    auto pid = process.processIdentifier();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto result = future.get();
    EXPECT_EQ(result.standardOutput, "hi\n");
    EXPECT_EQ(result.terminationStatus, 2);
    auto waited = process.waitUntilExit(10s);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->terminationStatus, 2);
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(isReaped(pid));
    EXPECT_THROW(process.launch(), ProcessError);
}

TEST(ProcessTest, TerminateAndDestructionReapTheChild) {
    pid_t pid;
    {
        Process process(config("sleep", {"30"}));
        process.launch();
        pid = process.processIdentifier();
        EXPECT_TRUE(process.isRunning());
        EXPECT_FALSE(process.waitUntilExit(1ms));
        process.terminate();
        auto result = process.waitUntilExit(10s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->terminatingSignal(), SIGTERM);
    }
    EXPECT_TRUE(isReaped(pid));
    {
        Process running(config("sleep", {"30"}));
        running.launch();
        pid = running.processIdentifier();
    }
    EXPECT_TRUE(isReaped(pid));
}

TEST(ProcessTest, CompletionMayDestroyTheProcess) {
    std::promise<void> done;
    auto process = std::make_shared<Process>(config("true", {}));
    std::shared_ptr<Process> keep = process;
    process->launch([&keep, &done](const ProcessResult&) {
        keep.reset(); // the last reference, dropped on the process's own thread
        done.set_value();
    });
    process.reset();
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(ProcessTest, AProcessDestroyedInItsCompletionLeavesNoThreadOnceDispatchShutsDown) {
    // Its thread is joined by the one joiner of orphaned threads, which shutdown joins in turn.
    shutdownDispatch();
    const auto before = CurrentProcess::threadCount();
    std::promise<void> done;
    auto process = std::make_shared<Process>(config("true", {}));
    std::shared_ptr<Process> keep = process;
    process->launch([&keep, &done](const ProcessResult&) {
        keep.reset();
        done.set_value();
    });
    process.reset();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    shutdownDispatch();
    EXPECT_TRUE(threadCountBecomes(before))
        << CurrentProcess::threadCount() << " threads, " << before << " before";
}

TEST(PipedProcessTest, LineProtocolRoundTrip) {
    // A tiny echo server that answers each request line and a ready marker.
    PipedProcess child(
        config("sh", {"-c", "while read -r line; do echo \"got $line\"; echo '{ready}'; done"}));
    for (std::string request : {"one", "two words", "three"}) {
        child.write(request + "\n");
        EXPECT_EQ(child.readLine(10s), "got " + request);
        EXPECT_EQ(child.readLine(10s), "{ready}");
    }
    // Nothing more comes: the read times out instead of blocking.
    EXPECT_FALSE(child.readLine(20ms));
    child.closeStandardInput();
    EXPECT_THROW(child.readLine(10s), ProcessError);
    auto result = child.waitUntilExit(10s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded());
}

TEST(PipedProcessTest, LastLineWithoutLineEndAndCrLf) {
    PipedProcess child(config("printf", {"a\r\nb"}));
    EXPECT_EQ(child.readLine(10s), "a");
    EXPECT_EQ(child.readLine(10s), "b");
    try {
        child.readLine(10s);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.code(), ProcessError::Code::endOfStream);
    }
}

TEST(PipedProcessTest, StandardErrorIsDrainedWhileReadingStdout) {
    // Much more on stderr than a pipe holds before the stdout line appears.
    PipedProcess child(config("sh", {"-c", "head -c 1000000 /dev/zero >&2; echo done; cat"}));
    EXPECT_EQ(child.readLine(10s), "done");
    EXPECT_EQ(child.takeStandardError().size(), 1000000u);
}

TEST(PipedProcessTest, WriteAfterExitFailsCleanly) {
    PipedProcess child(config("true", {}));
    ASSERT_TRUE(child.waitUntilExit(10s));
    try {
        for (int i = 0; i < 100; ++i)
            child.write(std::string(65536, 'x'));
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.code(), ProcessError::Code::endOfStream);
    }
}

TEST(PipedProcessTest, CancelledReadAndTokenTerminates) {
    CancellationToken token;
    auto c = config("sleep", {"30"});
    c.terminationGracePeriod = 50ms;
    c.cancellationToken = token;
    PipedProcess child(c);
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    EXPECT_THROW(child.readLine(30s, token), CancellationError);
    canceller.join();
    auto result = child.waitUntilExit(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->terminatingSignal(), SIGTERM);
}

TEST(PipedProcessTest, DestructionEndsAStubbornChild) {
    pid_t pid;
    {
        auto c = config("sh", {"-c", "trap '' TERM; echo armed; while :; do sleep 0.01; done"});
        c.terminationGracePeriod = 50ms;
        PipedProcess child(c);
        pid = child.processIdentifier();
        // Only once the trap is set does the child really ignore SIGTERM.
        ASSERT_EQ(child.readLine(10s), "armed");
    }
    EXPECT_TRUE(isReaped(pid));
}

TEST(PipedProcessTest, WriteToAChildThatDoesNotReadTimesOut) {
    auto c = config("sleep", {"30"});
    c.terminationGracePeriod = 20ms;
    PipedProcess child(c);
    try {
        child.write(std::string(4 << 20, 'x'), 20ms);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.code(), ProcessError::Code::timedOut);
    }
    EXPECT_TRUE(child.isRunning());
}

TEST(PipedProcessTest, MarkersOnStandardErrorAndInterrupt) {
    // Answers on stdout, then a marker on stderr, as a stay-open tool does.
    PipedProcess child(
        config("sh", {"-c", "while read -r l; do echo \"out $l\"; echo \"{ready$l}\" >&2; done"}));
    child.write("7\n");
    EXPECT_EQ(child.readLine(10s), "out 7");
    EXPECT_EQ(child.readErrorLine(10s), "{ready7}");
    EXPECT_FALSE(child.readErrorLine(10ms));
    child.interrupt();
    auto result = child.waitUntilExit(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->terminatingSignal(), SIGINT);
}

TEST(ProcessTest, InterruptSendsSigint) {
    Process process(config("sleep", {"30"}));
    process.launch();
    process.interrupt();
    auto result = process.waitUntilExit(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->terminatingSignal(), SIGINT);
    process.interrupt(); // after the end: nothing happens
}

TEST(CurrentProcess, CountsAThreadWhileItRunsAndNotOnceJoined) {
    const auto before = CurrentProcess::threadCount();
    ASSERT_GE(before, 1u);
    std::promise<void> release;
    std::thread waiting([done = release.get_future()]() mutable { done.wait(); });
    EXPECT_EQ(CurrentProcess::threadCount(), before + 1);
    release.set_value();
    waiting.join();
    EXPECT_TRUE(threadCountBecomes(before));
}

TEST(CurrentProcess, ListsAnOpenFileByItsPathUntilItIsClosed) {
    TempDir folder;
    const auto file = std::filesystem::canonical(folder.path()) / "held.sqlite";
    int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);

    EXPECT_TRUE(isOpen(file));
    for (const auto& path : CurrentProcess::openFiles())
        EXPECT_TRUE(path.is_absolute()) << path; // the pipe is not listed
    ::close(fd);
    EXPECT_FALSE(isOpen(file));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
