#pragma once

// Sends every logger's lines to a text buffer, as a configured log file would
// receive them ("[name] [level] text" a line), until the object goes; then the
// log writes to standard error again.

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "Platform/Log/Log.h"

namespace QuilloTest {

class ConfiguredLog {
public:
    ConfiguredLog() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        Platform::LogConfiguration configuration;
        configuration.console = false;
        configuration.pattern = "[%n] [%*] %v";
        configuration.extraSinks = {sink_};
        Platform::Log::configure(configuration);
    }
    ~ConfiguredLog() { Platform::Log::configure(Platform::LogConfiguration()); }
    ConfiguredLog(const ConfiguredLog&) = delete;
    ConfiguredLog& operator=(const ConfiguredLog&) = delete;

    std::string text() {
        Platform::Log::flush();
        return text_.str();
    }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

} // namespace QuilloTest
