#include "CatalogKit/Utils/ExifToolLib.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Process/PipedProcess.h"

namespace CatalogKit {

namespace {

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10f", value);
    return buffer;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> positionArguments(double latitude, double longitude) {
    return {
        "-GPSLatitude=" + number(std::fabs(latitude)),
        std::string("-GPSLatitudeRef=") + (latitude >= 0 ? "N" : "S"),
        "-GPSLongitude=" + number(std::fabs(longitude)),
        std::string("-GPSLongitudeRef=") + (longitude >= 0 ? "E" : "W"),
    };
}

} // namespace

ExifToolLib::ExifToolLib(std::string program, std::chrono::milliseconds replyTimeout)
    : program_(std::move(program)), replyTimeout_(replyTimeout) {}

ExifToolLib::~ExifToolLib() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

ExifToolLib& ExifToolLib::shared() {
    // Never destroyed: the child ends when this process does and its pipe closes.
    static auto* instance = new ExifToolLib();
    return *instance;
}

bool ExifToolLib::isSafeArgument(const std::string& argument) {
    return argument.find('\n') == std::string::npos && argument.find('\r') == std::string::npos &&
           argument.find('\0') == std::string::npos;
}

bool ExifToolLib::startLocked() {
    if (process_ && process_->isRunning())
        return true;
    process_.reset();
    Platform::ProcessConfiguration configuration;
    configuration.executable = program_;
    // -stay_open reads further arguments from standard input, one per line.
    configuration.arguments = {"-stay_open", "True", "-@", "-"};
    try {
        process_ = std::make_unique<Platform::PipedProcess>(configuration);
    } catch (const Platform::ProcessError& error) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error,
                                       std::string("Metadata | GPS | Cannot start exiftool: ") + error.what());
        return false;
    }
    return true;
}

void ExifToolLib::stopLocked() {
    if (!process_)
        return;
    try {
        process_->write("-stay_open\nFalse\n", std::chrono::seconds(1));
    } catch (const Platform::ProcessError&) {
    }
    process_.reset();
}

bool ExifToolLib::run(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments)
        if (!isSafeArgument(argument))
            return false;
    std::lock_guard lock(mutex_);
    if (!startLocked())
        return false;
    std::string command;
    for (const auto& argument : arguments)
        command += argument + "\n";
    command += "-execute\n";
    try {
        process_->takeStandardError();
        process_->write(command, replyTimeout_);
        const auto deadline = std::chrono::steady_clock::now() + replyTimeout_;
        bool updated = false, failed = false;
        static const std::regex counts(R"(^\s*(\d+) image files? (updated|unchanged|weren't updated due to errors))");
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw Platform::ProcessError(Platform::ProcessError::Code::timedOut, "exiftool did not answer");
            auto line = process_->readLine(left);
            if (!line)
                continue;
            if (*line == "{ready}")
                break;
            std::smatch match;
            if (std::regex_search(*line, match, counts) && std::stoi(match.str(1)) > 0) {
                if (match.str(2) == "weren't updated due to errors")
                    failed = true;
                else
                    updated = true;
            }
        }
        const auto errors = process_->takeStandardError();
        if (errors.find("Error") != std::string::npos)
            failed = true;
        if (!errors.empty())
            catalogKitLogger()->logMessage(Platform::LogLevel::warning, "Metadata | GPS | exiftool: " + errors);
        return updated && !failed;
    } catch (const Platform::ProcessError& error) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error,
                                       std::string("Metadata | GPS | exiftool failed: ") + error.what());
        // A tool that stopped answering is replaced at the next command.
        process_->terminate();
        process_.reset();
        return false;
    }
}

namespace {

// A path the stay-open stream cannot carry safely: a line break would split
// it into two arguments, a leading "-" would make it an option.
bool refusedPath(const std::string& file) {
    return file.empty() || file.front() == '-' || !ExifToolLib::isSafeArgument(file);
}

} // namespace

bool ExifToolLib::writeGPSData(double latitude, double longitude, const std::string& file) {
    if (!fileExists(file) || refusedPath(file) || !std::isfinite(latitude) || !std::isfinite(longitude) ||
        std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return false;
    auto arguments = positionArguments(latitude, longitude);
    arguments.insert(arguments.end(), {"-GPSAltitude=", "-GPSAltitudeRef=", "-overwrite_original", file});
    return run(arguments);
}

bool ExifToolLib::writeGPSData(double latitude, double longitude, double altitude, const std::string& file) {
    if (!fileExists(file) || refusedPath(file) || !std::isfinite(latitude) || !std::isfinite(longitude) ||
        !std::isfinite(altitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return false;
    auto arguments = positionArguments(latitude, longitude);
    // The reference says which side of sea level the unsigned altitude is.
    arguments.insert(arguments.end(), {"-GPSAltitude=" + number(std::fabs(altitude)),
                                       std::string("-GPSAltitudeRef#=") + (altitude < 0 ? "1" : "0"),
                                       "-overwrite_original", file});
    return run(arguments);
}

} // namespace CatalogKit
