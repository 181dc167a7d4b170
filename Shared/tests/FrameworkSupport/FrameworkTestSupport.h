#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "Platform/Log/Logger.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "Shared/Modules/SharedModule.h"

namespace SharedTestSupport {

// Collects the lines written to the shared logger while it lives.
class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines_;
};

class LogCapture {
public:
    explicit LogCapture(Platform::LogLevel level = Platform::LogLevel::verbose)
        : sink_(std::make_shared<CapturingSink>()), previous_(Shared::SharedModule::logger()) {
        auto backend = std::make_shared<spdlog::logger>("capture", sink_);
        logger_ = std::make_shared<Platform::Logger>("capture", backend, level);
        Shared::SharedModule::setLogger(logger_);
    }
    ~LogCapture() { Shared::SharedModule::setLogger(previous_); }

    std::vector<std::string> linesContaining(const std::string& text) {
        std::vector<std::string> found;
        for (auto& [level, line] : sink_->lines())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() { return sink_->lines(); }
    const std::shared_ptr<Platform::Logger>& logger() const { return logger_; }

private:
    std::shared_ptr<CapturingSink> sink_;
    std::shared_ptr<Platform::Logger> previous_;
    std::shared_ptr<Platform::Logger> logger_;
};

// Events and commands for the tests.
struct AlphaEvent final : Shared::EventType<AlphaEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.AlphaEvent";
    AlphaEvent() = default;
    explicit AlphaEvent(int value) : value(value) {}
    int value = 0;
};
inline void to_json(Platform::JSON& j, const AlphaEvent& e) {
    j = {{"value", e.value}};
}
inline void from_json(const Platform::JSON& j, AlphaEvent& e) {
    e.value = j.at("value").get<int>();
}

struct BetaEvent final : Shared::EventType<BetaEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.BetaEvent";
    BetaEvent() = default;
    explicit BetaEvent(std::string text) : text(std::move(text)) {}
    std::string text;
};
inline void to_json(Platform::JSON& j, const BetaEvent& e) {
    j = {{"text", e.text}};
}
inline void from_json(const Platform::JSON& j, BetaEvent& e) {
    e.text = j.at("text").get<std::string>();
}

struct BoomFailedEvent final : Shared::EventType<BoomFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.BoomFailedEvent";
    BoomFailedEvent() = default;
    explicit BoomFailedEvent(std::string text) { error = std::move(text); }
};
inline void to_json(Platform::JSON& j, const BoomFailedEvent& e) {
    j = {{"error", e.error}};
}
inline void from_json(const Platform::JSON& j, BoomFailedEvent& e) {
    e.error = j.at("error").get<std::string>();
}

struct Outer {
    struct PingCommand final : Shared::CommandType<PingCommand, Shared::SchedulableCommand> {
        static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.Outer.PingCommand";
        PingCommand() = default;
        PingCommand(std::string uuid, std::string target)
            : CommandType(std::move(uuid)), target(std::move(target)) {}
        std::string target;
        std::optional<std::string> entityUuid() const override {
            return target.empty() ? std::nullopt : std::optional(target);
        }
    };
};
inline void to_json(Platform::JSON& j, const Outer::PingCommand& c) {
    j = {{"uuid", c.uuid}, {"target", c.target}};
}
inline void from_json(const Platform::JSON& j, Outer::PingCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    c.target = j.at("target").get<std::string>();
}

} // namespace SharedTestSupport
