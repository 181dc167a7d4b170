// All seven thumbnail sizes of a 12-megapixel master, huge down to tiny, four
// masters at a time: createThumbnails (one shrink-on-load decode, each size a
// downscale of the next larger) against plain libvips calls in the same process
// and the same run:
// - the chain: one shrink-on-load thumbnail to the largest size, then each
//   smaller size a thumbnail_image of the one before (libvips' strongest road);
// - the naive road: one thumbnail (a decode) of the master per size.
// Arg 1 writes each size as a JPEG of quality 75 (ours durably: temporary file,
// fsync, rename; libvips with a plain jpegsave), Arg 0 encodes each size to JPEG
// bytes in memory, leaving the disk out.
// Goal: ours / chain <= 1.0. The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "Core/Image/CGImage.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

namespace {

namespace fs = std::filesystem;
constexpr int kConcurrency = 4;

struct BenchConfig final : MediaIO::MediaIOModuleConfig {
    std::optional<fs::path> root;
    std::optional<fs::path> thumbnailFolderUrl() const override { return root; }
    void setThumbnailFolderUrl(std::optional<fs::path> url) override { root = std::move(url); }
    std::optional<fs::path> cloudsFolderUrl() const override { return std::nullopt; }
    std::optional<fs::path> previewFolderUrl() const override { return root; }
    void setPreviewFolderUrl(std::optional<fs::path>) override {}
    std::optional<fs::path> videoProxyStorageFolderUrl() const override { return std::nullopt; }
    bool useSyntheticImagesForMissingAssets() const override { return false; }
    double thumbnailCompressionQuality() const override { return 0.75; }
    Core::ThumbnailFormat thumbnailFormat() const override { return Core::ThumbnailFormat::JPEG; }
    Core::ThumbnailFormat faceThumbnailFormat() const override { return Core::ThumbnailFormat::JPEG; }
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override { return {}; }
    Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const override { return Core::CGImage::ResizeMethod::fastest; }
    std::string summaryFormat() const override { return "com.apple.quicktime-movie"; }
    std::string summaryPreset() const override { return "AVAssetExportPreset640x480"; }
    double summaryCaptureInterval() const override { return 0.5; }
    std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const override { return {}; }
    std::optional<std::string> customPreviewPath() const override { return std::nullopt; }
    CoreMediaIO::ProxySettings proxySettings() const override { return {}; }
};

fs::path gFolder;
std::vector<fs::path> gMasters;
// Mean seconds per iteration, by road and Arg, for the closing ratios.
std::map<std::pair<std::string, bool>, double> gSeconds;

template <typename F> void timed(benchmark::State& state, const std::string& road, bool writes, F&& work) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration sees the masters as new: nothing of an earlier one stays in libvips' cache.
        const int keep = vips_cache_get_max();
        vips_cache_set_max(0);
        vips_cache_set_max(keep);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() > 0)
        gSeconds[{road, writes}] = total / double(state.iterations());
}

void makeMasters() {
    gFolder = fs::temp_directory_path() / ("thumbnail-service-bench-" + std::to_string(::getpid()));
    fs::create_directories(gFolder);
    for (int i = 0; i < kConcurrency; ++i) {
        Platform::Data bytes(4000 * 3000 * 4);
        for (std::size_t p = 0; p < bytes.size(); p += 4) {
            std::size_t pixel = p / 4;
            bytes[p] = std::uint8_t((pixel % 4000) * 255 / 4000);
            bytes[p + 1] = std::uint8_t((pixel / 4000) * 255 / 3000);
            bytes[p + 2] = std::uint8_t((pixel * (i + 1)) % 256);
            bytes[p + 3] = 255;
        }
        auto image = Core::CGImage::make(4000, 3000, Core::CGImage::Format{}, bytes);
        auto path = gFolder / ("master" + std::to_string(i) + ".jpg");
        image->write(path, Core::ThumbnailFormat::JPEG, 0.9);
        gMasters.push_back(path);
    }
}

template <typename F> void inParallel(F&& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kConcurrency; ++i)
        threads.emplace_back([&work, i] { work(i); });
    for (auto& thread : threads)
        thread.join();
}

// state.range(0): 1 writes each size (temporary file, fsync, rename), 0 encodes them in memory.
void BM_CreateThumbnailsAllSizes(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    auto config = std::make_shared<BenchConfig>();
    config->root = gFolder / "ours";
    auto images = std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config);
    auto videos = std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(config);
    MediaIO::ThumbnailService service(config, nullptr, images, videos);
    timed(state, "ours", writes, [&] {
        inParallel([&](int i) {
            Persistence::Representation representation;
            representation.internalUuid = "BENCH" + std::to_string(i);
            representation.sourceId = 1;
            Persistence::PathDetails details;
            details.relativePath = gMasters[std::size_t(i)].string();
            auto results = service.createThumbnails(Persistence::SourceType::Finder, representation, details,
                                                    MediaIO::ThumbnailFallbackStrategies::useMasterFile,
                                                    Core::ThumbnailsSizes::allCases(),
                                                    Core::CGImage::ResizeMethod::fastest);
            for (const auto& [thumbnail, size] : results.outputs)
                if (writes)
                    service.write(thumbnail, *images->thumbnailURL(representation, size, Core::ThumbnailFormat::JPEG),
                              Core::ThumbnailFormat::JPEG, false);
                else
                    benchmark::DoNotOptimize(thumbnail.image()->jpegAsData(config->thumbnailCompressionQuality()));
        });
    });
}

std::string edgeOf(Core::ThumbnailsSize size) { return std::to_string(int(Core::ThumbnailsSizes::rawValue(size))); }

fs::path peerOutput(const char* road, int master, Core::ThumbnailsSize size) {
    std::string name = std::to_string(master);
    name += '-';
    name += edgeOf(size);
    name += ".jpg";
    return gFolder / road / name;
}

// Writes a JPEG of quality 75 to `path`, or to memory when there is none.
void save(const vips::VImage& image, const std::optional<fs::path>& path) {
    if (path) {
        image.jpegsave(path->c_str(), vips::VImage::option()->set("Q", 75));
        return;
    }
    VipsBlob* bytes = image.jpegsave_buffer(vips::VImage::option()->set("Q", 75));
    benchmark::DoNotOptimize(bytes);
    vips_area_unref(VIPS_AREA(bytes));
}

// One shrink-on-load decode to the largest size, each smaller size made from the one before.
void BM_LibvipsChain(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    fs::create_directories(gFolder / "chain");
    timed(state, "chain", writes, [&] {
        inParallel([&](int i) {
            std::optional<vips::VImage> previous;
            for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
                const int edge = int(Core::ThumbnailsSizes::rawValue(size));
                auto options = vips::VImage::option()->set("height", edge)->set("size", VIPS_SIZE_DOWN);
                vips::VImage current =
                    previous ? previous->thumbnail_image(edge, options).copy_memory()
                             : vips::VImage::thumbnail(gMasters[std::size_t(i)].c_str(), edge, options).copy_memory();
                save(current, writes ? std::optional(peerOutput("chain", i, size)) : std::nullopt);
                previous = std::move(current);
            }
        });
    });
}

// One thumbnail of the master per size, as a caller who knows no better would.
void BM_LibvipsPerSize(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    fs::create_directories(gFolder / "naive");
    timed(state, "naive", writes, [&] {
        inParallel([&](int i) {
            for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
                const int edge = int(Core::ThumbnailsSizes::rawValue(size));
                auto image = vips::VImage::thumbnail(gMasters[std::size_t(i)].c_str(), edge,
                                                     vips::VImage::option()->set("height", edge)->set("size",
                                                                                                       VIPS_SIZE_DOWN))
                                 .copy_memory();
                save(image, writes ? std::optional(peerOutput("naive", i, size)) : std::nullopt);
            }
        });
    });
}

void printRatios() {
    std::printf("\nours / libvips, all seven sizes of %d masters at a time (goal: ours / chain <= 1.0)\n", kConcurrency);
    for (const bool writes : {true, false}) {
        const auto ours = gSeconds.find({"ours", writes});
        if (ours == gSeconds.end())
            continue;
        for (const char* road : {"chain", "naive"}) {
            const auto peer = gSeconds.find({road, writes});
            if (peer == gSeconds.end() || peer->second <= 0)
                continue;
            std::printf("  %-15s ours %8.1f ms, libvips %-5s %8.1f ms, ratio %.2f\n",
                        writes ? "writing JPEGs:" : "in memory:", ours->second * 1e3, road, peer->second * 1e3,
                        ours->second / peer->second);
        }
    }
}

} // namespace

BENCHMARK(BM_CreateThumbnailsAllSizes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibvipsChain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibvipsPerSize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    makeMasters();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}
