#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Log/Logger.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "Shared/Modules/SharedModule.h"
#include "tests/support/RecordingLogger.h"

namespace SharedTestSupport {

// Collects the lines written to the shared logger while it lives.
class LogCapture {
public:
    explicit LogCapture(Platform::LogLevel level = Platform::LogLevel::verbose)
        : recorder_("capture", level), previous_(Shared::SharedModule::logger()) {
        Shared::SharedModule::setLogger(recorder_.logger());
    }
    ~LogCapture() { Shared::SharedModule::setLogger(previous_); }

    std::vector<std::string> linesContaining(const std::string& text) {
        return recorder_.linesContaining(text);
    }
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() {
        std::vector<std::pair<spdlog::level::level_enum, std::string>> out;
        for (auto& line : recorder_.lines())
            out.emplace_back(line.level, line.text);
        return out;
    }
    const std::shared_ptr<Platform::Logger>& logger() const { return recorder_.logger(); }

private:
    QuilloTest::RecordingLogger recorder_;
    std::shared_ptr<Platform::Logger> previous_;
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
