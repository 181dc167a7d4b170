#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "Platform/Log/Log.h"
#include "Platform/Log/ModuleLogger.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        LogConfiguration config;
        config.console = false;
        config.pattern = "[%n] [%*] %v";
        config.defaultLevel = LogLevel::verbose;
        config.extraSinks = {sink_};
        Log::configure(config);
    }
    void TearDown() override {
        LogConfiguration config;
        config.console = false;
        Log::configure(config); // the stream dies with the fixture
        folder_.reset();        // after the log file is closed
    }

    std::vector<std::string> lines() {
        Log::flush();
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    fs::path tempFolder() { return folder_.emplace("quillo-log").path(); }

    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::optional<QuilloTest::TempDir> folder_;
};

} // namespace

TEST(LogLevelTest, NamesRoundTripAndParseIgnoringCase) {
    const std::vector<std::pair<LogLevel, const char*>> table = {
        {LogLevel::verbose, "verbose"}, {LogLevel::debug, "debug"},     {LogLevel::info, "info"},
        {LogLevel::notice, "notice"},   {LogLevel::warning, "warning"}, {LogLevel::error, "error"},
        {LogLevel::severe, "severe"},   {LogLevel::alert, "alert"},     {LogLevel::emergency, "emergency"},
        {LogLevel::none, "none"},
    };
    for (const auto& [level, name] : table) {
        EXPECT_EQ(toString(level), name);
        EXPECT_EQ(logLevelFromString(name), level);
    }
    EXPECT_EQ(logLevelFromString("WARNING"), LogLevel::warning);
    EXPECT_EQ(logLevelFromString("Notice"), LogLevel::notice);
    for (const char* bad : {"", "warn", "critical", "trace", "info ", "verbosee"})
        EXPECT_EQ(logLevelFromString(bad), std::nullopt) << bad;
}

TEST_F(LogTest, LevelFiltersLinesAndNamesTheFullLevel) {
    auto logger = Log::logger("LogTestFilter");
    logger->setLevel(LogLevel::notice);
    int built = 0;
    logger->info("hidden {}", 1);
    logger->logLazy(LogLevel::debug, [&] {
        ++built;
        return "lazy hidden";
    });
    logger->notice("shown {} of {}", 1, 3);
    logger->severe("shown {}", "two");
    logger->logLazy(LogLevel::emergency, [&] {
        ++built;
        return "lazy shown";
    });
    EXPECT_EQ(built, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[LogTestFilter] [notice] shown 1 of 3",
                                                 "[LogTestFilter] [severe] shown two",
                                                 "[LogTestFilter] [emergency] lazy shown"}));

    logger->setLevel(LogLevel::none);
    logger->emergency("never");
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(LogTest, EachModuleHasItsOwnLevel) {
    // Fresh names, so the configured default applies even when tests repeat.
    static int run = 0;
    ++run;
    const std::string coreName = "LogTestCore" + std::to_string(run);
    const std::string ingestionName = "LogTestIngestion" + std::to_string(run);
    auto core = Log::logger(coreName);
    auto ingestion = Log::logger(ingestionName);
    EXPECT_EQ(core, Log::logger(coreName));
    EXPECT_EQ(core->level(), LogLevel::verbose); // the configured default
    core->setLevel(LogLevel::error);
    ingestion->setLevel(LogLevel::debug);

    core->warning("core warning");
    ingestion->warning("ingestion warning");
    core->error("core error");
    ingestion->verbose("ingestion verbose");
    EXPECT_EQ(lines(), (std::vector<std::string>{"[" + ingestionName + "] [warning] ingestion warning",
                                                 "[" + coreName + "] [error] core error"}));
}

TEST_F(LogTest, AModuleLoggerWritesToTheConfiguredDestinationsUntilAnotherIsInstalled) {
    static int run = 0;
    const std::string name = "LogTestModule" + std::to_string(++run);
    ModuleLogger module(name);
    ModuleLogger defaulted("");
    EXPECT_EQ(module.logger(), Log::logger(name));
    EXPECT_EQ(defaulted.logger(), Log::defaultLogger());
    module.logger()->info("through the module");

    auto replacement = Log::logger(name + "Replacement");
    module.setLogger(replacement);
    module.logger()->info("through the replacement");
    module.setLogger(nullptr);
    module.logger()->info("back again");
    EXPECT_EQ(lines(), (std::vector<std::string>{"[" + name + "] [info] through the module",
                                                 "[" + name + "Replacement] [info] through the replacement",
                                                 "[" + name + "] [info] back again"}));
}

TEST_F(LogTest, ComponentLinesBeginWithTheComponentInBrackets) {
    ComponentLogger log(Log::logger("LogTestShared"), "MCPProcessSupervisor");
    log.warning("The MCP server ignored SIGTERM; killing it.");
    log.logMessage(LogLevel::info, "braces {} stay as written");
    EXPECT_EQ(componentPrefix("EventBus"), "[EventBus] ");
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            "[LogTestShared] [warning] [MCPProcessSupervisor] The MCP server ignored SIGTERM; killing it.",
            "[LogTestShared] [info] [MCPProcessSupervisor] braces {} stay as written"}));
}

TEST_F(LogTest, DefaultLoggerIsSpdlogsDefaultAndItsLevelApplies) {
    auto logger = Log::defaultLogger();
    EXPECT_EQ(spdlog::default_logger(), logger->backend());
    logger->setLevel(LogLevel::info);
    spdlog::debug("not written");
    spdlog::info("written directly");
    logger->debug("not written either");
    EXPECT_EQ(lines(), (std::vector<std::string>{"[Quillo] [info] written directly"}));
}

TEST_F(LogTest, ConcurrentLoggingKeepsEveryLineWhole) {
    auto logger = Log::logger("LogTestThreads");
    logger->setLevel(LogLevel::info);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                logger->info("thread {} line {}", t, i);
        });
    for (auto& t : threads)
        t.join();
    auto written = lines();
    ASSERT_EQ(written.size(), 1200u);
    for (const auto& line : written)
        EXPECT_EQ(line.rfind("[LogTestThreads] [info] thread ", 0), 0u) << line;
}

TEST_F(LogTest, RotatingFileWritesAndRotates) {
    auto folder = tempFolder();
    auto path = folder / "logs" / "quillo.log"; // the folder is made as needed
    LogConfiguration config;
    config.console = false;
    config.filePath = path;
    config.maxFileSize = 1000;
    config.maxFiles = 2;
    config.pattern = "%v";
    Log::configure(config);

    auto logger = Log::logger("LogTestFile");
    logger->setLevel(LogLevel::info);
    const std::string filler(90, 'x');
    for (int i = 0; i < 40; ++i)
        logger->info("{:03} {}", i, filler);
    Log::flush();

    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(folder / "logs" / "quillo.1.log"));
    EXPECT_TRUE(fs::exists(folder / "logs" / "quillo.2.log"));
    EXPECT_FALSE(fs::exists(folder / "logs" / "quillo.3.log"));
    for (const auto& entry : fs::directory_iterator(folder / "logs"))
        EXPECT_LE(fs::file_size(entry), 1000u);

    std::ifstream current(path);
    std::string last, line;
    while (std::getline(current, line))
        last = line;
    EXPECT_EQ(last, "039 " + filler);
}

TEST_F(LogTest, UnopenableFileFailsAndKeepsThePreviousDestinations) {
    auto folder = tempFolder();
    std::ofstream(folder / "plain-file") << "not a folder";
    LogConfiguration config;
    config.console = false;
    config.filePath = folder / "plain-file" / "quillo.log";
    try {
        Log::configure(config);
        FAIL() << "no error";
    } catch (const LogError& e) {
        EXPECT_EQ(e.code(), LogError::Code::cannotOpenFile);
        EXPECT_NE(std::string(e.what()).find("plain-file"), std::string::npos);
    }
    Log::logger("LogTestFallback")->warning("still here");
    EXPECT_EQ(lines(), (std::vector<std::string>{"[LogTestFallback] [warning] still here"}));
}
