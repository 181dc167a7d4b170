/*
 * Launches a child process with posix_spawn and supplies the pieces for talking to it: pipes,
 * reaping, SIGPIPE handling, and waking and timing a poll loop. spawnChild() resolves the
 * executable, makes three pipes, wires one end of each to the child's standard streams and returns
 * the other ends. Those are set non-blocking, which readAvailable() relies on to stop once a pipe
 * is empty. UniqueFd holds the pipe ends, so a throw on the way closes those already opened.
 */
#include "Platform/Process/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Process/ProcessError.h"

extern char** environ;

namespace Platform::detail {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

struct Pipe {
    UniqueFd read, write;
};

Pipe makePipe() {
    int fds[2];
    // Close-on-exec is set as the pipe is made, so a child started by another thread at this
    // moment cannot keep an end across its exec and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessError(ProcessError::Code::launchFailed, "Could not create a pipe: " + errnoText(errno));
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

// A name with a slash is used as a path and not looked up in PATH. When an environment is given,
// its PATH is searched instead of this process's; if that has none, the built-in list applies.
std::filesystem::path resolveExecutable(const std::string& executable,
                                        const std::optional<ProcessEnvironment>& environment) {
    auto notFound = [&] {
        return ProcessError(ProcessError::Code::executableNotFound,
                            "The executable \"" + executable + "\" was not found.");
    };
    if (executable.empty())
        throw notFound();
    if (executable.find('/') != std::string::npos) {
        if (!isExecutableFile(executable))
            throw notFound();
        return executable;
    }
    std::string searchPath;
    if (environment) {
        auto it = environment->find("PATH");
        if (it != environment->end())
            searchPath = it->second;
    } else if (const char* path = std::getenv("PATH")) {
        searchPath = path;
    }
    if (searchPath.empty())
        searchPath = "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // For "/bin:" the first round takes 0 to 4 and sets start to 5, which equals the size; the
    // second finds an empty entry, sets start to 6 and the loop ends.
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        std::string folder = searchPath.substr(start, end - start);
        // An empty entry would mean the current folder: never search that implicitly.
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(folder) / executable;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    throw notFound();
}

SpawnedChild spawnChild(const ProcessConfiguration& configuration) {
    auto executable = resolveExecutable(configuration.executable, configuration.environment);
    if (configuration.currentDirectory && !std::filesystem::is_directory(*configuration.currentDirectory))
        throw ProcessError(ProcessError::Code::launchFailed, "The working folder \"" +
                                                                 configuration.currentDirectory->string() +
                                                                 "\" does not exist.");

    Pipe in = makePipe(), out = makePipe(), err = makePipe();

    SpawnSetup setup;
    // These run in the child in the order added: the pipe ends must be duplicated before
    // everything from 3 up is closed. The duplicates do not inherit close-on-exec, so they survive
    // into the new program.
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    // Descriptors this process opened without O_CLOEXEC stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (configuration.currentDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, configuration.currentDirectory->c_str());

    // The child starts with default signal handling and nothing blocked,
    // whatever this process (or the calling thread) changed.
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argStrings;
    argStrings.push_back(executable.string());
    argStrings.insert(argStrings.end(), configuration.arguments.begin(), configuration.arguments.end());
    // The pointers are taken only after argStrings is full, since a growing vector moves its
    // strings and would leave them dangling. The same holds for envStrings below.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** envArray = environ;
    if (configuration.environment) {
        for (auto& [key, value] : *configuration.environment)
            envStrings.push_back(key + "=" + value);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        envArray = envp.data();
    }

    pid_t pid = -1;
    int rc =
        ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envArray);
    // posix_spawn returns the error number instead of setting errno. ENOENT, EACCES and ENOEXEC
    // are reported as a bad executable, the rest as a failed launch.
    if (rc != 0) {
        if (rc == ENOENT || rc == EACCES || rc == ENOEXEC)
            throw ProcessError(ProcessError::Code::executableNotFound,
                               "The executable \"" + configuration.executable +
                                   "\" could not be started: " + errnoText(rc));
        throw ProcessError(ProcessError::Code::launchFailed,
                           "Could not start \"" + configuration.executable + "\": " + errnoText(rc));
    }

    SpawnedChild child;
    child.pid = pid;
    // Only our ends move out; the child's ends close when in, out and err go out of scope. A write
    // end kept open here would stop the output pipes from ever reporting end of file.
    child.standardInput = std::move(in.write);
    child.standardOutput = std::move(out.read);
    child.standardError = std::move(err.read);
    setNonBlocking(child.standardInput.get());
    setNonBlocking(child.standardOutput.get());
    setNonBlocking(child.standardError.get());
    int pidFd = openPidFd(pid);
    if (pidFd >= 0) {
        ::fcntl(pidFd, F_SETFD, FD_CLOEXEC);
        child.pidFd.reset(pidFd);
    }
    return child;
}

std::optional<ExitInfo> reapChild(pid_t pid, bool block) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid)
            break;
        if (r == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        // Someone else reaped it (SIGCHLD ignored process-wide): report a plain exit.
        return ExitInfo{};
    }
    if (WIFSIGNALED(status))
        return ExitInfo{WTERMSIG(status), TerminationReason::uncaughtSignal};
    return ExitInfo{WEXITSTATUS(status), TerminationReason::exit};
}

// Appends to into until the pipe is empty, so fd must be non-blocking or the loop would wait for
// more. Bytes that came before the end of file are in into even when the answer is false; read
// errors other than EINTR and EAGAIN also answer false.
bool readAvailable(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        return false;
    }
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.valid())
        throw ProcessError(ProcessError::Code::launchFailed,
                           "Could not create an eventfd: " + errnoText(errno));
}

// Adds one to the counter, which makes the descriptor readable. Should the counter be full, the
// write fails, but the descriptor is readable already, so the result can be ignored.
void WakeSignal::notify() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
}

// One read returns the whole count and resets it to zero: three notify() calls need a single
// drain(). With nothing pending it returns at once, because the eventfd is non-blocking.
void WakeSignal::drain() const {
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(fd_.get(), &value, sizeof value);
}

ScopedSigpipeBlock::ScopedSigpipeBlock() {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    // Remembers an outer block, so that nested scopes leave the mask to the outermost one.
    wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
}

ScopedSigpipeBlock::~ScopedSigpipeBlock() {
    if (wasBlocked_)
        return;
    // Must come before unblocking: a SIGPIPE still pending would be delivered then, and by default
    // end the process.
    consumePending();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ScopedSigpipeBlock::consumePending() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    struct timespec zero {};
    while (::sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

int openPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int sendSignal(int pidFd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidFd, sig, nullptr, 0));
}

int pollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline)
        return -1;
    // Rounding up turns 0.3 ms left into 1; rounding down would give 0 and make a polling loop
    // spin until the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    // The cap keeps the value within int. A deadline more than about 12 days off gets a shorter
    // timeout, so a timeout alone does not prove that it has passed.
    return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

} // namespace Platform::detail
