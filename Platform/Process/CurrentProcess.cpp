#include "Platform/Process/CurrentProcess.h"

#include <system_error>

namespace Platform::CurrentProcess {

namespace fs = std::filesystem;

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::vector<fs::path> openFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may close between listing and reading it; it is no longer open then.
        std::error_code ec;
        auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.is_absolute())
            files.push_back(std::move(target));
    }
    return files;
}

} // namespace Platform::CurrentProcess
