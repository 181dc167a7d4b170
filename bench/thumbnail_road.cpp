// The road of one thumbnail: open a 24-megapixel JPEG, turn it upright, scale
// it to a longest side of 512 without enlarging, write a JPEG — through our
// ImageSource → resized → write, and through the vipsthumbnail command.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Core/ImageIO/ImageSource.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"

extern char** environ;

namespace {

std::filesystem::path gFolder;
std::filesystem::path gInput;
double gOursSeconds = 0, gCommandSeconds = 0;

void makeInput() {
    Core::ensureVips();
    // 6000 × 4000 with some structure, tagged as stored sideways.
    auto x = vips::VImage::xyz(6000, 4000);
    auto r = (x.extract_band(0) * 255.0 / 6000.0);
    auto g = (x.extract_band(1) * 255.0 / 4000.0);
    auto b = ((x.extract_band(0) + x.extract_band(1)) % 256);
    auto image = r.bandjoin(g)
                     .bandjoin(b)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    image.set("orientation", 6);
    image.jpegsave(gInput.c_str(), vips::VImage::option()->set("Q", 90));
}

bool ourRoad(const std::filesystem::path& out) {
    auto source = Core::ImageSource::make(gInput);
    if (!source)
        return false;
    auto image = source->image(0);
    if (!image)
        return false;
    auto properties = source->properties(0);
    int orientation = properties ? properties->orientation() : 1;
    auto thumb = image->resized(512, Core::CGImage::ResizeMethod::coreGraphics, orientation);
    return thumb->write(out, Core::ThumbnailFormat::JPEG, 0.75);
}

// Runs argv, returns its exit status; peak memory of the child in KiB.
int run(const std::vector<std::string>& args, long* maxRssKiB) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (maxRssKiB)
        *maxRssKiB = usage.ru_maxrss;
    return status;
}

void BM_OurThumbnailRoad(benchmark::State& state) {
    auto out = gFolder / "ours.jpg";
    std::size_t n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ourRoad(out))
            state.SkipWithError("our road failed");
        ++n;
    }
    gOursSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(n);
}

void BM_VipsThumbnailCommand(benchmark::State& state) {
    auto out = (gFolder / "cmd.jpg").string() + "[Q=75]";
    std::size_t n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (run({"vipsthumbnail", gInput.string(), "--size", "512x512>", "-o", out}, nullptr) != 0)
            state.SkipWithError("vipsthumbnail failed");
        ++n;
    }
    gCommandSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(n);
}

BENCHMARK(BM_OurThumbnailRoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VipsThumbnailCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Peak memory of one road in a fresh process (this program re-run with --one).
long ourPeakKiB(const char* self) {
    long rss = 0;
    run({self, "--one", gInput.string(), (gFolder / "peak.jpg").string()}, &rss);
    return rss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one") {
        gInput = argv[2];
        return ourRoad(argv[3]) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--make") {
        gInput = argv[2];
        makeInput();
        return 0;
    }
    char tmpl[] = "/tmp/thumbnail-road-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    gFolder = tmpl;
    gInput = gFolder / "master.jpg";
    // Children inherit the parent's peak memory figure, so everything that
    // measures memory runs while this process is still small.
    if (run({"/proc/self/exe", "--make", gInput.string()}, nullptr) != 0)
        return 1;
    long oursKiB = ourPeakKiB("/proc/self/exe");
    long commandKiB = 0;
    run({"vipsthumbnail", gInput.string(), "--size", "512x512>", "-o",
         (gFolder / "peak-cmd.jpg").string() + "[Q=75]"},
        &commandKiB);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nthumbnail road, 6000x4000 JPEG -> longest side 512, JPEG quality 75\n");
    std::printf("  ours          : %8.2f ms per image, peak memory %6.1f MB\n", gOursSeconds * 1e3,
                oursKiB / 1024.0);
    std::printf("  vipsthumbnail : %8.2f ms per image, peak memory %6.1f MB\n", gCommandSeconds * 1e3,
                commandKiB / 1024.0);
    if (gCommandSeconds > 0)
        std::printf("  ratio ours/vipsthumbnail: %.2f (target <= 1.30), memory target < 150 MB\n",
                    gOursSeconds / gCommandSeconds);
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    return 0;
}
