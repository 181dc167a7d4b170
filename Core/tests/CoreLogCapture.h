#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "Core/TavikCore/TavikCoreModule.h"

namespace CoreTest {

// Hands the Core module a host logger that records every message while the
// capture lives.
class CoreLogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };

    CoreLogCapture() : sink_(std::make_shared<Sink>()) {
        auto backend = std::make_shared<spdlog::logger>("CoreLogCapture", sink_);
        backend->set_level(spdlog::level::trace);
        logger_ = std::make_shared<Platform::Logger>("CoreLogCapture", backend, Platform::LogLevel::verbose);
        Core::TavikCoreModule::resetForTesting();
        Core::TavikCoreModule::setup(Platform::LogLevel::verbose, logger_);
    }
    ~CoreLogCapture() { Core::TavikCoreModule::resetForTesting(); }

    std::vector<Line> lines() const {
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }
    bool contains(const std::string& text) const {
        for (const auto& l : lines())
            if (l.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.text.find(text) != std::string::npos)
                ++n;
        return n;
    }
    const std::shared_ptr<Platform::Logger>& logger() const { return logger_; }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::vector<Line> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace CoreTest
