#pragma once

// A logger that keeps every line written to it, for tests that check what a
// module logs. Thread-safe: pools and queues may log from their own threads.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "Platform/Log/Logger.h"

namespace QuilloTest {

struct LoggedLine {
    spdlog::level::level_enum level;
    std::string text;
};

class RecordingLogger {
public:
    explicit RecordingLogger(const std::string& name = "capture",
                             Platform::LogLevel level = Platform::LogLevel::verbose)
        : sink_(std::make_shared<Sink>()) {
        auto backend = std::make_shared<spdlog::logger>(name, sink_);
        backend->set_level(spdlog::level::trace);
        logger_ = std::make_shared<Platform::Logger>(name, backend, level);
    }

    const std::shared_ptr<Platform::Logger>& logger() const { return logger_; }

    std::vector<LoggedLine> lines() const {
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& line : lines())
            out.push_back(line.text);
        return out;
    }
    std::vector<std::string> linesContaining(const std::string& text) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.text.find(text) != std::string::npos)
                found.push_back(line.text);
        return found;
    }
    bool contains(const std::string& text) const { return !linesContaining(text).empty(); }
    std::size_t count(const std::string& text) const { return linesContaining(text).size(); }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::vector<LoggedLine> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace QuilloTest
