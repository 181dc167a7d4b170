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

// ctest names the fixtures folder beside ours; a test binary run by hand from
// the build folder finds it through the path the compiler was given.
inline std::filesystem::path regressionsFolder(const std::string& target) {
    if (const char* fixtures = std::getenv("QUILLO_TEST_FIXTURES"))
        return std::filesystem::path(fixtures).parent_path() / "fuzz" / "regressions" / target;
    return std::filesystem::path(__FILE__).parent_path() / "regressions" / target;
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
