// All seven thumbnail sizes of a 24-megapixel JPEG master, huge down to tiny,
// four masters at a time: createThumbnails (one shrink-on-load decode, each
// size a downscale of the next larger) against plain libvips calls in the same
// process, run in turns within each iteration:
// - the chain: one shrink-on-load thumbnail to the largest size, then each
//   smaller size a thumbnail_image of the one before (libvips' strongest road);
// - the chain writing through our durable write (temporary file, fsync, rename);
// - the naive road: one thumbnail (a decode) of the master per size.
// Arg 0 encodes each size to JPEG bytes of quality 75 in memory; Arg 1 writes
// them (ours durably, the plain chain with jpegsave).
// Goal: masters per second, ours / chain >= 1.0, and a peak memory of the
// four-way run under 400 MB. The figures are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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
#include "Core/ImageEncoding/ImageEncoder.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kConcurrency = 4;
constexpr int kMasterWidth = 6000, kMasterHeight = 4000;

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

fs::path masterPath(int i) { return gFolder / ("master" + std::to_string(i) + ".jpg"); }

// A camera-sized JPEG of quality 90, different per master.
void makeMaster(int i) {
    Core::ensureVips();
    auto x = vips::VImage::xyz(kMasterWidth, kMasterHeight);
    auto r = x.extract_band(0) * 255.0 / kMasterWidth;
    auto g = x.extract_band(1) * 255.0 / kMasterHeight;
    auto b = (x.extract_band(0) * (i + 1) + x.extract_band(1)) % 256;
    r.bandjoin(g)
        .bandjoin(b)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(masterPath(i).c_str(), vips::VImage::option()->set("Q", 90));
}

template <typename F> void inParallel(F&& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kConcurrency; ++i)
        threads.emplace_back([&work, i] { work(i); });
    for (auto& thread : threads)
        thread.join();
}

struct OurService {
    std::shared_ptr<BenchConfig> config = std::make_shared<BenchConfig>();
    std::shared_ptr<MediaIO::DefaultImageThumbnailUrlManager> images;
    std::shared_ptr<MediaIO::DefaultVideoThumbnailUrlManager> videos;
    std::unique_ptr<MediaIO::ThumbnailService> service;

    OurService() {
        config->root = gFolder / "ours";
        images = std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config);
        videos = std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(config);
        service = std::make_unique<MediaIO::ThumbnailService>(config, nullptr, images, videos);
    }

    // All sizes of master i, written (or encoded in memory when !writes).
    void allSizes(int i, bool writes) const {
        Persistence::Representation representation;
        representation.internalUuid = "BENCH" + std::to_string(i);
        representation.sourceId = 1;
        Persistence::PathDetails details;
        details.relativePath = gMasters[std::size_t(i)].string();
        auto results = service->createThumbnails(Persistence::SourceType::Finder, representation, details,
                                                 MediaIO::ThumbnailFallbackStrategies::useMasterFile,
                                                 Core::ThumbnailsSizes::allCases(),
                                                 Core::CGImage::ResizeMethod::fastest);
        for (const auto& [thumbnail, size] : results.outputs)
            if (writes)
                service->write(thumbnail, *images->thumbnailURL(representation, size, Core::ThumbnailFormat::JPEG),
                               Core::ThumbnailFormat::JPEG, false);
            else
                benchmark::DoNotOptimize(thumbnail.image()->jpegAsData(config->thumbnailCompressionQuality()));
    }
};

std::string edgeOf(Core::ThumbnailsSize size) { return std::to_string(int(Core::ThumbnailsSizes::rawValue(size))); }

fs::path peerOutput(const char* road, int master, Core::ThumbnailsSize size) {
    std::string name = std::to_string(master);
    name += '-';
    name += edgeOf(size);
    name += ".jpg";
    return gFolder / road / name;
}

enum class Output { memory, file, durableFile };

// Writes a JPEG of quality 75: to memory, with a plain jpegsave, or through
// our durable write (temporary file, fsync, rename).
void save(const vips::VImage& image, Output output, const fs::path& path) {
    if (output == Output::file) {
        image.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 75));
        return;
    }
    VipsBlob* bytes = image.jpegsave_buffer(vips::VImage::option()->set("Q", 75));
    if (output == Output::durableFile) {
        size_t length = 0;
        auto data = static_cast<const std::uint8_t*>(vips_blob_get(bytes, &length));
        Core::ImageEncoder::writeAtomically(path, Platform::Data(data, data + length));
    }
    benchmark::DoNotOptimize(bytes);
    vips_area_unref(VIPS_AREA(bytes));
}

// One shrink-on-load decode to the largest size, each smaller size made from the one before.
void libvipsChain(Output output) {
    inParallel([&](int i) {
        std::optional<vips::VImage> previous;
        for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
            const int edge = int(Core::ThumbnailsSizes::rawValue(size));
            auto options = vips::VImage::option()->set("height", edge)->set("size", VIPS_SIZE_DOWN);
            vips::VImage current =
                previous ? previous->thumbnail_image(edge, options).copy_memory()
                         : vips::VImage::thumbnail(gMasters[std::size_t(i)].c_str(), edge, options).copy_memory();
            save(current, output, peerOutput(output == Output::durableFile ? "durable" : "chain", i, size));
            previous = std::move(current);
        }
    });
}

// One thumbnail of the master per size, as a caller who knows no better would.
void libvipsPerSize(Output output) {
    inParallel([&](int i) {
        for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
            const int edge = int(Core::ThumbnailsSizes::rawValue(size));
            auto image = vips::VImage::thumbnail(
                             gMasters[std::size_t(i)].c_str(), edge,
                             vips::VImage::option()->set("height", edge)->set("size", VIPS_SIZE_DOWN))
                             .copy_memory();
            save(image, output, peerOutput("naive", i, size));
        }
    });
}

struct Road {
    const char* name;
    std::function<void(bool writes)> run;
    bool writesOnly = false;
};

// Seconds of each four-way run, by road and by whether it wrote files.
std::map<std::pair<std::string, bool>, std::vector<double>> gSamples;

// Every iteration runs each road once, in a turning order, so that the
// machine's changing load falls on all roads alike.
void BM_AllSizesSideBySide(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    OurService ours;
    for (const char* folder : {"chain", "durable", "naive"})
        fs::create_directories(gFolder / folder);
    const std::vector<Road> roads = {
        {"ours", [&](bool w) { inParallel([&](int i) { ours.allSizes(i, w); }); }},
        {"chain", [](bool w) { libvipsChain(w ? Output::file : Output::memory); }},
        {"chain+fsync", [](bool) { libvipsChain(Output::durableFile); }, true},
        {"naive", [](bool w) { libvipsPerSize(w ? Output::file : Output::memory); }},
    };
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < roads.size(); ++k) {
            const auto& road = roads[(turn + k) % roads.size()];
            if (road.writesOnly && !writes)
                continue;
            state.PauseTiming();
            // Each run sees the masters as new: nothing of an earlier one stays in libvips' cache.
            const int keep = vips_cache_get_max();
            vips_cache_set_max(0);
            vips_cache_set_max(keep);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            road.run(writes);
            gSamples[{road.name, writes}].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        ++turn;
    }
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printRatios(long peakKiB, long peerPeakKiB) {
    std::printf("\nall seven sizes of %d x %d JPEG masters, %d at a time; masters per second from the median run\n",
                kMasterWidth, kMasterHeight, kConcurrency);
    for (const bool writes : {false, true}) {
        const double ours = median(gSamples[{"ours", writes}]);
        if (ours <= 0)
            continue;
        std::printf("  %s ours %.2f/s\n", writes ? "writing JPEGs (ours durably):" : "in memory:", kConcurrency / ours);
        for (const char* road : {"chain", "chain+fsync", "naive"}) {
            const double peer = median(gSamples[{road, writes}]);
            if (peer <= 0)
                continue;
            std::printf("    libvips %-12s %6.2f/s   ours / libvips %.2f%s\n", road, kConcurrency / peer, peer / ours,
                        std::string(road) == "chain" ? "  (goal >= 1.0)" : "");
        }
    }
    std::printf("  peak memory of one four-way run, writing: ours %.1f MB (goal < 400 MB), libvips chain %.1f MB\n",
                peakKiB / 1024.0, peerPeakKiB / 1024.0);
}

// Runs argv, returns its exit status; the child's peak memory in KiB.
int run(const std::vector<std::string>& args, long* maxRssKiB) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (maxRssKiB)
        *maxRssKiB = usage.ru_maxrss;
    return status;
}

void useFolder(const fs::path& folder) {
    gFolder = folder;
    gMasters.clear();
    for (int i = 0; i < kConcurrency; ++i)
        gMasters.push_back(masterPath(i));
}

} // namespace

// Arg 0 encodes in memory, Arg 1 writes files.
BENCHMARK(BM_AllSizesSideBySide)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Children: one makes a master, one runs ours four-way once (for its peak memory).
    if (argc == 4 && std::string(argv[1]) == "--make") {
        useFolder(argv[2]);
        makeMaster(std::stoi(argv[3]));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--ours") {
        useFolder(argv[2]);
        Core::ensureVips();
        OurService ours;
        inParallel([&](int i) { ours.allSizes(i, true); });
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--chain") {
        useFolder(argv[2]);
        Core::ensureVips();
        fs::create_directories(gFolder / "chain");
        libvipsChain(Output::file);
        return 0;
    }
    useFolder(fs::temp_directory_path() / ("thumbnail-service-bench-" + std::to_string(::getpid())));
    fs::create_directories(gFolder);
    // Children inherit the parent's peak memory figure, so they run while this process is still small.
    for (int i = 0; i < kConcurrency; ++i)
        if (run({"/proc/self/exe", "--make", gFolder.string(), std::to_string(i)}, nullptr) != 0)
            return 1;
    long peakKiB = 0, peerPeakKiB = 0;
    if (run({"/proc/self/exe", "--ours", gFolder.string()}, &peakKiB) != 0 ||
        run({"/proc/self/exe", "--chain", gFolder.string()}, &peerPeakKiB) != 0)
        return 1;
    Core::ensureVips();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios(peakKiB, peerPeakKiB);
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}
