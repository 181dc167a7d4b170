// Loading a generated folder tree of 10,000 image files (with one XMP sidecar
// per ten images) as a folder catalog, then scanning its masters: files per
// second and peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kFilesPerFolder = 100;

// Removed when the program ends.
struct TempTree {
    fs::path path;
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& generatedTree() {
    static const TempTree tree{[] {
        auto dir = fs::temp_directory_path() / "quillo-bench-finder-tree";
        fs::remove_all(dir);
        for (int i = 0; i < kFiles; ++i) {
            const auto folder = dir / ("year" + std::to_string(i / 2000)) / ("day" + std::to_string(i / kFilesPerFolder));
            if (i % kFilesPerFolder == 0)
                fs::create_directories(folder);
            const auto stem = folder / ("IMG_" + std::to_string(i));
            std::ofstream(stem.string() + (i % 3 == 0 ? ".CR2" : ".JPG")) << "x";
            if (i % 10 == 0)
                std::ofstream(stem.string() + ".xmp") << "<x/>";
        }
        return dir;
    }()};
    return tree.path;
}

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_FinderCatalogLoad(benchmark::State& state) {
    const auto& root = generatedTree();
    std::size_t masters = 0;
    for (auto _ : state) {
        auto reader = CatalogKit::FinderCatalogHelper::make(root.string(), {});
        reader->load(CatalogKit::CatalogLoadingHint::standard);
        masters = reader->incrementalMasterCount();
        benchmark::DoNotOptimize(masters);
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(kFiles) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["masters"] = static_cast<double>(masters);
    state.counters["peakRSS_KiB"] = static_cast<double>(maxRssKiB());
}
BENCHMARK(BM_FinderCatalogLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load followed by the one-by-one master scan, which opens every file on
// the scan's workers and keeps no list of read masters.
void BM_FinderCatalogLoadAndScan(benchmark::State& state) {
    const auto& root = generatedTree();
    std::int64_t scanned = 0;
    for (auto _ : state) {
        auto reader = CatalogKit::FinderCatalogHelper::make(root.string(), {});
        reader->load(CatalogKit::CatalogLoadingHint::standard);
        scanned = reader->parseMasters(nullptr, std::nullopt);
        benchmark::DoNotOptimize(scanned);
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(kFiles) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["scanned"] = static_cast<double>(scanned);
    state.counters["peakRSS_KiB"] = static_cast<double>(maxRssKiB());
}
BENCHMARK(BM_FinderCatalogLoadAndScan)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
