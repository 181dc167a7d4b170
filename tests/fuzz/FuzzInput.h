#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The readers that take a path get the input through one file per process,
// rewritten for every input.
namespace QuilloFuzz {

inline const std::filesystem::path& inputPath(const std::string& extension) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillo-fuzz-" + std::to_string(::getpid()) + extension);
    return path;
}

inline const std::filesystem::path& writeInput(const std::uint8_t* data, std::size_t size,
                                               const std::string& extension) {
    const auto& path = inputPath(extension);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace QuilloFuzz
