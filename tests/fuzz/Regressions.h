#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The inputs the fuzz targets once failed on, kept under
// tests/fuzz/regressions/<target>/ and replayed by the owning module's tests.
namespace QuilloFuzz {

// The folder of this header. ctest names the test fixtures folder beside it;
// otherwise the compiler may have been given its path relative to the build
// folder, which holds the test's working folder.
inline std::filesystem::path fuzzFolder() {
    if (const char* fixtures = std::getenv("QUILLO_TEST_FIXTURES"); fixtures && *fixtures)
        return std::filesystem::path(fixtures).parent_path() / "fuzz";
    const std::filesystem::path header(__FILE__);
    if (header.is_absolute())
        return header.parent_path();
    std::error_code error;
    for (auto at = std::filesystem::current_path(error); !at.empty(); at = at.parent_path()) {
        if (std::filesystem::exists(at / header, error))
            return (at / header).parent_path();
        if (at == at.parent_path())
            break;
    }
    return header.parent_path();
}

inline std::filesystem::path regressionsFolder(const std::string& target) {
    return fuzzFolder() / "regressions" / target;
}

inline std::vector<std::filesystem::path> regressionInputs(const std::string& target) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(regressionsFolder(target), error))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

inline std::string readRegressionInput(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace QuilloFuzz
