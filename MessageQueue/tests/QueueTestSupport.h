#pragma once
#include "MessageQueue/MessageQueueModule.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MessageQueue/Queue/QueueSQL.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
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
            MessageQueue::MessageQueueModule::logger()->sinks().push_back(made);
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
    spdlog::level::level_enum previous;
    LogCapture() {
        auto logger = MessageQueue::MessageQueueModule::logger();
        CaptureHub::shared().add(sink);
        previous = logger->level();
        logger->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        MessageQueue::MessageQueueModule::logger()->set_level(previous);
        CaptureHub::shared().remove(sink);
    }
};

// A clock whose sleeps return at once and are recorded.
class FakeClock : public MessageQueue::Clock {
public:
    bool sleep(std::chrono::nanoseconds duration, const Platform::CancellationToken& token) override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
        }
        return !token.isCancelled();
    }
    std::chrono::nanoseconds realTimeout(std::chrono::nanoseconds requested) const override {
        std::lock_guard lock(mutex_);
        timeouts_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(requested).count());
        return std::chrono::milliseconds(2);
    }
    std::vector<long long> timeouts() {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    std::vector<long long> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<long long> sleeps_;
    mutable std::vector<long long> timeouts_;
};

inline MessageQueue::Message makeMessage(const std::string& uuid, MessageQueue::MessageStatus status,
                                         const std::string& name = "Test.Command", int secondsAgo = 0) {
    return MessageQueue::Message(
        uuid, status, name, "{}", std::nullopt, std::nullopt,
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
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
