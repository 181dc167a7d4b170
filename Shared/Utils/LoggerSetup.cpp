/*
 * Builds loggers that each write to a log file of their own. create makes the backend and the
 * logger first, then has prepareLogFile choose the path and makeFileDestination turn it into a
 * sink with a level and a line format. Two custom pattern flags supply the level and thread names
 * as each line is formatted. A std::exception thrown on the way to the file is caught, so the
 * caller still gets a logger.
 */
#include "Shared/Utils/LoggerSetup.h"

#include <sstream>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Log/LevelContext.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

// Prefers the level held in LevelContext, because spdlog has no level called "verbose". Without
// one it falls back to spdlog's own name, which is not capitalized here.
class DisplayLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        auto level = Platform::LevelContext::current();
        std::string name;
        if (level) {
            name = Logger::displayName(*level);
        } else {
            auto sv = spdlog::level::to_string_view(msg.level);
            name.assign(sv.data(), sv.size());
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<DisplayLevelFlag>();
    }
};

// "main" on the main thread, else the current queue's label, else the thread id.
class ThreadNameFlag final : public spdlog::custom_flag_formatter {
public:
    // The queue is looked up at formatting time, so the name is right only while lines are
    // formatted on the thread that logs. The plain spdlog::logger made in create does that; an
    // asynchronous one would report its worker thread.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string name;
        if (Platform::DispatchQueue::main().isCurrent()) {
            name = "main";
        } else {
            name = Platform::DispatchQueue::currentLabel();
            if (name.empty())
                name = std::to_string(msg.thread_id);
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<ThreadNameFlag>();
    }
};

} // namespace

std::string Logger::displayName(Platform::LogLevel level) {
    auto raw = std::string(Platform::toString(level));
    // "verbose" becomes "Verbose"; an empty name stays empty. The cast to unsigned char is needed
    // because toupper is undefined for negative char values.
    if (!raw.empty())
        raw[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(raw[0])));
    return raw;
}

// The match is exact and case-sensitive, so a displayName result such as "Debug" gives no level.
std::optional<Platform::LogLevel> Logger::logLevel(const std::string& name) {
    if (name == "verbose")
        return Platform::LogLevel::verbose;
    if (name == "debug")
        return Platform::LogLevel::debug;
    if (name == "error")
        return Platform::LogLevel::error;
    return std::nullopt;
}

std::optional<fs::path> Logger::logsFolder() {
    if (auto state = Platform::BaseFolders().stateHome())
        return *state / "Logs" / "TAVIK";
    return std::nullopt;
}

std::string Logger::prepareLogFile(const std::string& identifier) {
    auto folder = logsFolder();
    if (!folder)
        throw Errors();
    // Truncated, not rounded, to the millisecond: the stamp never runs ahead of the clock.
    auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    auto file = *folder / (identifier + "-" + Platform::iso8601String(now, true) + ".log");
    // With an error code these checks do not throw: a failed check counts as "not there", and the
    // creation step is then tried.
    std::error_code ec;
    if (!fs::is_directory(*folder, ec))
        fs::create_directories(*folder); // errors are thrown
    if (!fs::exists(file, ec))
        std::ofstream(file).close();
    return file.string();
}

spdlog::sink_ptr Logger::makeFileDestination(const std::string& identifier, Platform::LogLevel level,
                                             const std::string& path) {
    (void)identifier; // the destination's name is identifier + ".fileDestination"
    // The _mt sink locks internally, so several threads may log at once. Its constructor throws
    // when the file cannot be opened, which create catches.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, /*truncate=*/true);
    sink->set_level(Platform::toSpdlogLevel(level));
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // Both flags must be added before set_pattern, which compiles the pattern at once and would
    // treat unknown flags as plain text. A line ends up like "[Debug] [main] > text" after its
    // time stamp.
    formatter->add_flag<DisplayLevelFlag>('*').add_flag<ThreadNameFlag>('Q').set_pattern(
        "%Y-%m-%d %H:%M:%S.%e [%*] [%Q] > %v");
    sink->set_formatter(std::move(formatter));
    return sink;
}

std::shared_ptr<Platform::Logger> Logger::create(const std::string& identifier, Platform::LogLevel level) {
    auto backend = std::make_shared<spdlog::logger>(identifier + "Logger");
    // The backend lets everything through, leaving the filtering to the logger's level and the
    // sink's level.
    backend->set_level(spdlog::level::trace);
    auto logger = std::make_shared<Platform::Logger>(identifier + "Logger", backend, level);
    try {
        auto path = prepareLogFile(identifier);
        // The sink list has no lock of its own, so it is filled before the logger is handed out.
        backend->sinks().push_back(makeFileDestination(identifier, level, path));
    } catch (const std::exception& e) {
        logger->logMessage(Platform::LogLevel::severe,
                           std::string("Cannot create the log file for Apple Console. Error was ") +
                               e.what());
    }
    return logger;
}

} // namespace Shared
