#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace Platform::CurrentProcess {

// How many threads this process has now, the calling one included.
std::size_t threadCount();

// The files this process holds open now: the targets of its file
// descriptors that are paths (sockets, pipes and other
// descriptors without a path are left out). Both throw std::filesystem::filesystem_error
// when /proc cannot be read.
std::vector<std::filesystem::path> openFiles();

} // namespace Platform::CurrentProcess
