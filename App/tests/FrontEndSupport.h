#pragma once

// Runs the built executable in folders made by each test, and builds the
// databases an earlier build would have left there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Platform/Process/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace FrontEndTestSupport {

namespace fs = std::filesystem;

using TempDir = QuilloTest::TempDir;

inline Platform::ProcessEnvironment environmentFor(const fs::path& home) {
    Platform::ProcessEnvironment environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_STATE_HOME"] = (home / "state").string();
    return environment;
}

inline Platform::ProcessConfiguration quilloConfiguration(const std::vector<std::string>& arguments,
                                                          const fs::path& home) {
    Platform::ProcessConfiguration configuration;
    configuration.executable = QUILLO_EXECUTABLE;
    configuration.arguments = arguments;
    configuration.environment = environmentFor(home);
    configuration.timeout = std::chrono::minutes(2);
    return configuration;
}

// Runs the built executable with its user configuration inside `home`.
inline Platform::ProcessResult quillo(const std::vector<std::string>& arguments, const fs::path& home) {
    return Platform::Process::run(quilloConfiguration(arguments, home));
}

inline std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under the folder whose name ends so.
inline std::vector<fs::path> filesEndingWith(const fs::path& folder, const std::string& end) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0)
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Brings the database file to the schema an earlier build left: the
// migrations of `full` up to the last one numbered at most `version`.
// Returns the version recorded.
inline std::uint64_t
migrateAsAnEarlierBuild(const fs::path& root, const std::string& name,
                        const std::shared_ptr<CorePersistence::AppDatabaseSettings>& full,
                        std::uint64_t version) {
    std::vector<std::shared_ptr<CorePersistence::GRDBVersionMigration>> prefix;
    for (const auto& m : full->migrations()) {
        if (m->version() > version)
            break;
        prefix.push_back(m);
    }
    auto connection =
        CorePersistence::GRDBConnectionFactory({root, name, std::nullopt, "sqlite", false, std::nullopt})
            .open();
    CorePersistence::GRDBMigrator migrator(
        connection, std::make_shared<CorePersistence::AppDatabaseSettings>(prefix.back()->version(), prefix));
    migrator.migrate();
    migrator.scheduleDataMigrations();
    connection->close();
    return prefix.back()->version();
}

} // namespace FrontEndTestSupport
