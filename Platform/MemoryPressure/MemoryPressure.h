#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace Platform {

// How hard the system is pressed for memory, from Linux's pressure-stall
// information (/proc/pressure/memory).
enum class MemoryPressureLevel { normal, warning, critical };

struct MemoryPressureSample {
    double someAvg10 = 0; // % of time some task stalled on memory, last 10 s
    double fullAvg10 = 0; // % of time all tasks stalled
};

// Parses the PSI text ("some avg10=… \nfull avg10=… …"); none when malformed.
std::optional<MemoryPressureSample> parseMemoryPressure(std::string_view text);
// Warning from 10 % "some" stall, critical from 5 % "full" stall.
MemoryPressureLevel memoryPressureLevel(const MemoryPressureSample& sample);

// Follows the memory pressure and calls the handler (on its own thread) each
// time the level changes. Owns its thread: the destructor stops and joins it.
// Without a PSI file (old kernels, some containers) it stays silent.
class MemoryPressureSource {
public:
    using Handler = std::function<void(MemoryPressureLevel)>;
    explicit MemoryPressureSource(Handler handler,
                                  std::filesystem::path psiFile = "/proc/pressure/memory",
                                  std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~MemoryPressureSource();
    MemoryPressureSource(const MemoryPressureSource&) = delete;
    MemoryPressureSource& operator=(const MemoryPressureSource&) = delete;

    // Reads the file once and reports a change at once (also used by the thread).
    void poll();

private:
    Handler handler_;
    std::filesystem::path psiFile_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    MemoryPressureLevel last_ = MemoryPressureLevel::normal;
    std::thread thread_;
};

} // namespace Platform
