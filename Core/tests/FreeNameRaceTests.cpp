// Free names asked for by many threads at once: each caller must end up with a
// file or folder of its own, and nothing that existed before is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/FileHelpers/FileHelpers.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs `take` on all threads and returns the results after joining them. The vector has its full
// size beforehand and each thread writes its own element, so no lock is needed.
std::vector<fs::path> raceFor(const std::function<fs::path()>& take, int threads) {
    std::vector<fs::path> results(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] { results[std::size_t(i)] = take(); });
    for (auto& w : workers)
        w.join();
    return results;
}

} // namespace

TEST(FreeNameRace, ConcurrentCallersNeverShareANameOrOverwriteAFile) {
    QuilloTest::TempDir f;
    ASSERT_FALSE(f.path().empty());
    // These occupy the very names that two of the cases ask for, so those callers must move to
    // other names.
    std::ofstream(f.path() / "photo.jpg") << "original";
    std::ofstream(f.path() / "a.txt") << "original";
    const int threads = 16;

    struct Case {
        const char* name;
        std::function<fs::path()> take;
        // Whether the call is expected to leave a folder or a regular file behind.
        bool folder;
    };
    const Case cases[] = {
        {"uniqueFileURL", [&] { return Core::FileHelpers::uniqueFileURL(f.path(), "photo", "jpg"); }, false},
        {"uniquePath", [&] { return Core::FileHelpers::uniquePath(f.path() / "a.txt"); }, false},
        {"uniqueFileURLFor",
         [&] { return Core::FileHelpers::uniqueFileURLFor(f.path(), "shot", "public.png"); }, false},
        {"createUniqueDirectory",
         [&] {
             return Core::FileHelpers::createUniqueDirectory(f.path(), std::string("Export"), std::nullopt);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto taken = raceFor(c.take, threads);
        // Two threads given the same path would collapse into one element, making the set smaller
        // than the list.
        std::set<fs::path> distinct(taken.begin(), taken.end());
        EXPECT_EQ(distinct.size(), taken.size());
        for (const auto& p : taken) {
            EXPECT_EQ(p.parent_path(), f.path());
            // The entry must already exist on return: the call creates it instead of merely
            // proposing a name that another thread could take.
            EXPECT_TRUE(c.folder ? fs::is_directory(p) : fs::is_regular_file(p)) << p;
        }
    }
    // Distinct results alone would not reveal a caller that wrote over an existing file, so the
    // contents are read back.
    for (const char* kept : {"photo.jpg", "a.txt"}) {
        std::ifstream in(f.path() / kept);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "original") << kept;
    }
}
