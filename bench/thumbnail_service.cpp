// All seven thumbnail sizes of a 12-megapixel master, huge down to tiny, four
// masters at a time: createThumbnails (one shrink-on-load decode, each size a
// downscale of the next larger) plus writing each size, against vipsthumbnail
// run once per size (its only way to make several sizes) in the same run.
// Goal: ours / vipsthumbnail <= 1.0.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Image/CGImage.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

extern char** environ;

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

// state.range(0): 1 writes each size (temporary file, fsync, rename), 0 keeps them in memory.
void BM_CreateThumbnailsAllSizes(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    auto config = std::make_shared<BenchConfig>();
    config->root = gFolder / "ours";
    auto images = std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config);
    auto videos = std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(config);
    MediaIO::ThumbnailService service(config, nullptr, images, videos);
    for (auto _ : state) {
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
        });
    }
}

int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void BM_VipsthumbnailPerSize(benchmark::State& state) {
    fs::create_directories(gFolder / "vips");
    for (auto _ : state) {
        inParallel([](int i) {
            for (auto size : Core::ThumbnailsSizes::allCasesDescending()) {
                const auto edge = std::to_string(int(Core::ThumbnailsSizes::rawValue(size)));
                auto output = (gFolder / "vips" / ("m" + std::to_string(i) + "-" + edge + ".jpg")).string();
                run({"vipsthumbnail", gMasters[std::size_t(i)].string(), "--size", edge + "x" + edge, "-o",
                     output + "[Q=75]"});
            }
        });
    }
}

} // namespace

BENCHMARK(BM_CreateThumbnailsAllSizes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailPerSize)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    makeMasters();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}
