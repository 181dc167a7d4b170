#include "Platform/MemoryPressure/MemoryPressure.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace Platform {
namespace {

std::optional<double> fieldValue(std::string_view line, std::string_view key) {
    auto at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const char* begin = line.data() + at + key.size();
    const char* end = line.data() + line.size();
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<MemoryPressureSample> parseMemoryPressure(std::string_view text) {
    std::optional<double> some, full;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        if (line.rfind("some ", 0) == 0)
            some = fieldValue(line, "avg10=");
        else if (line.rfind("full ", 0) == 0)
            full = fieldValue(line, "avg10=");
        start = end + 1;
    }
    if (!some)
        return std::nullopt;
    return MemoryPressureSample{*some, full.value_or(0)};
}

MemoryPressureLevel memoryPressureLevel(const MemoryPressureSample& sample) {
    if (sample.fullAvg10 >= 5.0)
        return MemoryPressureLevel::critical;
    if (sample.someAvg10 >= 10.0)
        return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

MemoryPressureSource::MemoryPressureSource(Handler handler, std::filesystem::path psiFile,
                                           std::chrono::milliseconds interval)
    : handler_(std::move(handler)), psiFile_(std::move(psiFile)), interval_(interval) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            poll();
            lock.lock();
            wake_.wait_for(lock, interval_, [this] { return stopping_; });
        }
    });
}

MemoryPressureSource::~MemoryPressureSource() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MemoryPressureSource::poll() {
    std::ifstream in(psiFile_);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    auto sample = parseMemoryPressure(text.str());
    if (!sample)
        return;
    const auto level = memoryPressureLevel(*sample);
    {
        std::lock_guard lock(mutex_);
        if (level == last_)
            return;
        last_ = level;
    }
    if (handler_)
        handler_(level);
}

} // namespace Platform
