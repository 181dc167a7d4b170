#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKitTest {

// Hands the kit a host logger that records every message while the capture lives.
class CatalogKitLogCapture {
public:
    CatalogKitLogCapture() : sink_(std::make_shared<Sink>()) {
        auto backend = std::make_shared<spdlog::logger>("CatalogKitLogCapture", sink_);
        backend->set_level(spdlog::level::trace);
        logger_ =
            std::make_shared<Platform::Logger>("CatalogKitLogCapture", backend, Platform::LogLevel::verbose);
        CatalogKit::TavikCatalogKitModule::resetForTesting();
        CatalogKit::TavikCatalogKitModule::setupLogger(Platform::LogLevel::verbose, logger_);
    }
    ~CatalogKitLogCapture() { CatalogKit::TavikCatalogKitModule::resetForTesting(); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    const std::shared_ptr<Platform::Logger>& logger() const { return logger_; }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(mutex);
            lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace CatalogKitTest
