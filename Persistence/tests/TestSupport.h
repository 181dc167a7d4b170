#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>

namespace PersistenceTests {

// A private temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "quillo-p-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace PersistenceTests
