#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {
class PipedProcess;
}

namespace CatalogKit {

// Writes metadata into the user's files with the exiftool program, kept
// running in its stay-open mode: one argument per line, "-execute" ends a
// command, "{ready}" ends its answer. Files are replaced in place, so no
// "_original" copy is left beside them. Thread-safe: commands run one at a
// time on the caller's thread.
class ExifToolLib {
public:
    // `program` is the exiftool executable (found on the search path by default).
    explicit ExifToolLib(std::string program = "exiftool",
                         std::chrono::milliseconds replyTimeout = std::chrono::seconds(30));
    virtual ~ExifToolLib();
    ExifToolLib(const ExifToolLib&) = delete;
    ExifToolLib& operator=(const ExifToolLib&) = delete;

    // The process-wide writer.
    static ExifToolLib& shared();

    // Signed decimal degrees; clears the altitude. False when no file is at
    // the path, a value is not finite, the path is refused or the tool fails.
    virtual bool writeGPSData(double latitude, double longitude, const std::string& file);
    // The same with the altitude (metres, negative below sea level) and its reference.
    virtual bool writeGPSData(double latitude, double longitude, double altitude, const std::string& file);

    // Whether a text can go on the stay-open stream as one argument.
    static bool isSafeArgument(const std::string& argument);
    // Runs one command; true when the tool reported every file updated or
    // unchanged and no error. Refuses unsafe arguments.
    bool run(const std::vector<std::string>& arguments);

private:
    bool startLocked();
    void stopLocked();

    std::string program_;
    std::chrono::milliseconds replyTimeout_;
    std::mutex mutex_;
    std::unique_ptr<Platform::PipedProcess> process_;
};

} // namespace CatalogKit
