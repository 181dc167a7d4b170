/*
 * Checks how the module picks its logger, what its version banner says, and that an image redraw
 * reports through the same logger. Log lines are caught in memory by ring buffer sinks and
 * compared as text. The module's logger is shared by the whole process, so the tests that call
 * setup reset it both before and after.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "Core/Image/CGImage.h"
#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/Log/Log.h"

using namespace Core;

namespace {

// A host program's logger that keeps its last 64 lines in memory. The sink is a member of its own,
// so the lines can still be read after the logger is released.
struct Captured {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    std::shared_ptr<Platform::Logger> logger;
    Captured() {
        auto backend = std::make_shared<spdlog::logger>("host", sink);
        // An spdlog logger starts at info level and would drop the debug line that the redraw test
        // looks for.
        backend->set_level(spdlog::level::trace);
        logger = std::make_shared<Platform::Logger>("host", backend, Platform::LogLevel::verbose);
    }
    std::vector<std::string> lines() { return sink->last_formatted(); }
};

} // namespace

TEST(TavikCoreModule, SetUpOnceWithAHostLogger) {
    TavikCoreModule::resetForTesting();
    Captured host;
    TavikCoreModule::setup(Platform::LogLevel::info, host.logger);
    TavikCoreModule::setup(Platform::LogLevel::info); // changes nothing
    EXPECT_EQ(coreLogger(), host.logger);
    EXPECT_TRUE(TavikCoreModule::defaultLogger()->backend()->sinks().empty());
    coreLogger()->logMessage(Platform::LogLevel::info, "hello");
    // Exactly one line also shows that setup wrote no banner to the host's logger.
    EXPECT_EQ(host.lines().size(), 1u);
    // This releases the test's own reference. The module doesn't keep the host's logger alive, so
    // it falls back to its default.
    host.logger.reset();
    EXPECT_EQ(coreLogger(), TavikCoreModule::defaultLogger()); // the host's logger went away
    TavikCoreModule::resetForTesting();
}

TEST(TavikCoreModule, SetUpWithoutALoggerWritesOneBanner) {
    TavikCoreModule::resetForTesting();
    auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    Platform::LogConfiguration configuration;
    configuration.console = false;
    configuration.defaultLevel = Platform::LogLevel::verbose;
    configuration.extraSinks = {ring};
    // Must come before setup, which writes the banner at once through the sinks configured here.
    Platform::Log::configure(configuration);
    TavikCoreModule::setup(Platform::LogLevel::info);
    auto lines = ring->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("TavikCore Version: "), std::string::npos);
    EXPECT_NE(lines[0].find("[info]"), std::string::npos);
    // With the console off, the ring is the one sink left.
    EXPECT_EQ(TavikCoreModule::defaultLogger()->backend()->sinks().size(), 1u);
    // Puts the default configuration back, so that later tests don't log into this ring.
    Platform::Log::configure(Platform::LogConfiguration{});
    TavikCoreModule::resetForTesting();
}

TEST(TavikCoreModule, BannerAndResources) {
    // A version that isn't a string, here the number 3, gives the "?.?" placeholder instead of an
    // error. Finding the text at position 0 checks only the start of the banner, so the rest may
    // vary.
    EXPECT_EQ(TavikCoreModule::versionBanner(nlohmann::json{{"CFBundleShortVersionString", 3}})
                  .rfind("TavikCore v.?.?", 0),
              0u);
    EXPECT_EQ(TavikCoreModule::versionBanner(nlohmann::json{{"CFBundleShortVersionString", "1.2"}})
                  .rfind("TavikCore Version: 1.2", 0),
              0u);
    EXPECT_EQ(coreResourceBundle().bundlePath().filename(), "Core_Core.bundle");
    EXPECT_EQ(localizedCoreString("Invalid image file.", "comment"), "Invalid image file.");
    EXPECT_EQ(CoreError::MLError("no model").reason(), "no model");
}

TEST(TavikCoreModule, RedrawFallbackIsLoggedAtDebugLevel) {
    TavikCoreModule::resetForTesting();
    Captured host;
    TavikCoreModule::setup(Platform::LogLevel::verbose, host.logger);
    // 8 by 4 pixels with 8 bytes each: three colour components and alpha at 16 bits.
    Platform::Data bytes(8 * 4 * 8, 0x80);
    auto odd = CGImage::make(
        8, 4, {16, std::uint32_t(CGImageAlphaInfo::last), CGColorSpace::named(CGColorSpace::sRGB)}, bytes);
    ASSERT_TRUE(odd);
    // The redraw can't keep this pixel layout: the result has 8 bits per component, and the change
    // is logged once.
    auto redrawn = odd->byFixingOrientation(3);
    EXPECT_EQ(redrawn->bitsPerComponent(), 8u);
    auto lines = host.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(
        lines[0].find("CORE-GRAPHICS: fallback on supported graphics context from : 16 bits/component, 3"),
        std::string::npos);
    EXPECT_NE(lines[0].find("[debug]"), std::string::npos);
    TavikCoreModule::resetForTesting();
}
