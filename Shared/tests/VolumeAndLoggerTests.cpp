/*
 * Checks how free disk space is read and how log levels and log files behave, using the real file
 * system under the temp folder. The logger test points XDG_STATE_HOME at a folder of its own
 * before it creates a logger, reads back what was written, then restores the variable and deletes
 * the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/UUID.h"
#include "Shared/Utils/LoggerSetup.h"
#include "Shared/Utils/VolumeFreeSpace.h"

using namespace Shared;
namespace fs = std::filesystem;

TEST(VolumeFreeSpace, LargerAnswerWins) {
    // A missing answer loses to a present one, and the result is missing only when both are.
    EXPECT_EQ(VolumeFreeSpace::larger(std::nullopt, 5), 5);
    EXPECT_EQ(VolumeFreeSpace::larger(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(VolumeFreeSpace::larger(10, 5), 10);
    EXPECT_EQ(VolumeFreeSpace::larger(3, 5), 5);
    EXPECT_EQ(VolumeFreeSpace::larger(3, std::nullopt), 3);
    auto tmp = fs::temp_directory_path();
    auto free = VolumeFreeSpace::freeBytes(tmp);
    ASSERT_TRUE(free);
    EXPECT_GE(*free, *VolumeFreeSpace::statfsFreeBytes(tmp));
    EXPECT_FALSE(VolumeFreeSpace::freeBytes("/no/such/place"));
}

TEST(LoggerSetup, LevelNames) {
    EXPECT_EQ(Logger::logLevel("debug"), Platform::LogLevel::debug);
    EXPECT_EQ(Logger::logLevel("verbose"), Platform::LogLevel::verbose);
    EXPECT_EQ(Logger::logLevel("error"), Platform::LogLevel::error);
    // Names match by exact case, and info is refused as a name although LogLevel::info exists and
    // is used below.
    EXPECT_FALSE(Logger::logLevel("Debug"));
    EXPECT_FALSE(Logger::logLevel("default"));
    EXPECT_FALSE(Logger::logLevel("info"));
}

TEST(LoggerSetup, EachLoggerWritesItsOwnFile) {
    auto base = fs::temp_directory_path() / ("logs-" + Platform::UUID().uuidString());
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string savedValue = saved ? saved : "";
    setenv("XDG_STATE_HOME", (base / "deep/state").c_str(), 1);
    auto logger = Logger::create("Catalog", Platform::LogLevel::info);
    EXPECT_EQ(logger->name(), "CatalogLogger");
    logger->logMessage(Platform::LogLevel::notice, "hello");
    // Below the info threshold given to create, so it must not reach the file.
    logger->logMessage(Platform::LogLevel::debug, "hidden");
    // Flushed so that the text is in the file before it is read.
    logger->flush();
    auto folder = base / "deep/state/Logs/TAVIK";
    ASSERT_TRUE(fs::is_directory(folder));
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Catalog-", 0), 0u);
    EXPECT_EQ(files[0].extension(), ".log");
    std::ifstream in(files[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Notice] ["), std::string::npos);
    EXPECT_NE(text.str().find("> hello"), std::string::npos);
    EXPECT_EQ(text.str().find("hidden"), std::string::npos);
    if (saved)
        setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    fs::remove_all(base);
}
