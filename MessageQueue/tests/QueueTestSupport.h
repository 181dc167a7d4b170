#pragma once
#include "MessageQueue/MessageQueueModule.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MessageQueue/Queue/QueueSQL.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/ThreadJoiner.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <thread>
#include <vector>

namespace MessageQueueTest {

// The repository's shared test helpers.
using TempDir = QuilloTest::TempDir;
using QuilloTest::eventually;

// Collects log lines of the "MessageQueue" logger.
class CapturingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& needle) {
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(const std::string& needle) {
        std::size_t n = 0;
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos)
                ++n;
        return n;
    }
    // Lines holding both texts.
    std::size_t count(const std::string& needle, const std::string& also) {
        std::size_t n = 0;
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos && l.find(also) != std::string::npos)
                ++n;
        return n;
    }
    // A line holding `then` follows one holding `first`.
    bool containsAfter(const std::string& first, const std::string& then) {
        bool seen = false;
        for (auto& l : lines()) {
            if (seen && l.find(then) != std::string::npos)
                return true;
            seen = seen || l.find(first) != std::string::npos;
        }
        return false;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

// One sink stays on the logger for the whole test program and hands each line
// to the captures alive at that moment: adding and removing sinks of a logger
// that other threads write to is not safe, and pools may log after a test.
class CaptureHub : public spdlog::sinks::base_sink<std::mutex> {
public:
    static CaptureHub& shared() {
        static auto hub = [] {
            auto made = std::make_shared<CaptureHub>();
            MessageQueue::MessageQueueModule::logger()->backend()->sinks().push_back(made);
            return made;
        }();
        return *hub;
    }
    void add(const std::shared_ptr<CapturingSink>& sink) {
        std::lock_guard lock(capturesMutex_);
        captures_.push_back(sink);
    }
    void remove(const std::shared_ptr<CapturingSink>& sink) {
        std::lock_guard lock(capturesMutex_);
        captures_.erase(std::remove(captures_.begin(), captures_.end(), sink), captures_.end());
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(capturesMutex_);
        for (auto& c : captures_)
            c->log(msg);
    }
    void flush_() override {}

private:
    std::mutex capturesMutex_;
    std::vector<std::shared_ptr<CapturingSink>> captures_;
};

struct LogCapture {
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    Platform::LogLevel previous;
    LogCapture() {
        auto logger = MessageQueue::MessageQueueModule::logger();
        CaptureHub::shared().add(sink);
        previous = logger->level();
        logger->setLevel(Platform::LogLevel::verbose);
    }
    ~LogCapture() {
        MessageQueue::MessageQueueModule::logger()->setLevel(previous);
        CaptureHub::shared().remove(sink);
    }
};

// A manual clock that records the delay of every wake-up asked of it. In
// fast-forward mode a thread of its own moves it on by `step` every real
// millisecond, so back-offs, retries and heartbeats pass in a few real
// milliseconds; in manual mode only advance() moves it.
class TestClock : public Platform::Clock {
public:
    enum class Mode { manual, fastForward };
    explicit TestClock(Mode mode = Mode::fastForward, Duration step = std::chrono::milliseconds(50))
        : engine_(std::make_shared<Engine>()) {
        if (mode == Mode::fastForward)
            driver_ = std::thread([engine = engine_, step] {
                while (!engine->stopping.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    engine->clock.advance(step);
                }
            });
    }
    // A wake-up may hold the last reference (through a queue), so this can run on the driver.
    ~TestClock() override {
        engine_->stopping = true;
        if (driver_.joinable())
            Platform::detail::joinOrHandOff(driver_);
    }
    TimePoint now() const override { return engine_->clock.now(); }
    WakeUpId wakeAt(TimePoint deadline, Callback callback) override {
        {
            std::lock_guard lock(mutex_);
            delays_.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count());
        }
        return engine_->clock.wakeAt(deadline, std::move(callback));
    }
    bool cancelWakeUp(WakeUpId id) override { return engine_->clock.cancelWakeUp(id); }
    void advance(Duration by) { engine_->clock.advance(by); }
    std::size_t pendingWakeUps() const { return engine_->clock.pendingWakeUps(); }
    // In milliseconds, in the order asked.
    std::vector<long long> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    // Shared with the driver, which may still be finishing an advance when the clock goes.
    struct Engine {
        Platform::ManualClock clock;
        std::atomic<bool> stopping{false};
    };
    std::shared_ptr<Engine> engine_;
    std::mutex mutex_;
    std::vector<long long> delays_;
    std::thread driver_;
};

inline MessageQueue::Message makeMessage(const std::string& uuid, MessageQueue::MessageStatus status,
                                         const std::string& name = "Test.Command", int secondsAgo = 0) {
    return MessageQueue::Message(
        uuid, status, name, "{}", std::nullopt, std::nullopt,
        std::chrono::time_point_cast<std::chrono::milliseconds>(Platform::now()) -
            std::chrono::seconds(secondsAgo));
}

inline MessageQueue::GRDBConnection openTestDatabase(const std::filesystem::path& folder,
                                                     bool shouldBackup = false) {
    MessageQueue::MessageDatabaseOptions options;
    options.folder = folder;
    options.shouldBackup = shouldBackup;
    return MessageQueue::openMessageDatabase(options);
}

} // namespace MessageQueueTest
