// Media output side by side with the FFmpeg command-line tool in the same run:
// - the proxy writer (640 wide, H.264, AAC) against
//   `ffmpeg -vf scale=640:-2 -c:v libx264 -c:a aac`, in seconds per source minute
//   (goal: ratio ≤ 1.2), with the peak memory of each;
// - the summary writer against an `ffmpeg -ss` seek loop over the same snapshot
//   times (goal: ratio ≤ 1.0).
// Sources of 20 and 60 seconds show whether memory stays flat over the length (our peak is the
// process's so far, the 20-second run going first).
// The command-line rows are skipped when no `ffmpeg` is on the PATH.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"
#include "CoreMediaIO/Video/Proxy/ProxyWriter.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "tests/support/MovieFixture.h"

extern char** environ;

namespace {

using namespace CoreMediaIO;

const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-media-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return made;
}

// A 1280 × 720 source at 25 fps with stereo audio.
std::filesystem::path source(int seconds) {
    const auto path = folder() / ("source-" + std::to_string(seconds) + ".mov");
    if (!std::filesystem::exists(path)) {
        QuilloTest::MovieOptions options;
        options.width = 1280;
        options.height = 720;
        options.frames = seconds * 25;
        options.audioChannels = 2;
        options.audioSeconds = seconds;
        options.greyLevel = [](int i) { return 16 + (i * 7) % 200; };
        QuilloTest::writeMovie(path, options);
    }
    return path;
}

bool haveCommandLineTool() {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        const auto end = rest.find(':', start);
        const auto dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / "ffmpeg").c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Runs argv to its end; the child's peak memory in KiB.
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

long ownPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

ProxySettings proxySettings() {
    ProxySettings settings;
    settings.format = AVFileType::mov;
    settings.longDimension = ProxyLongDimension::w640;
    return settings;
}

void BM_ProxyWriter(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    const auto output = folder() / "proxy.mov";
    for (auto _ : state) {
        const auto settings = proxySettings();
        auto frames = AVFFrameProvider::make(input, {}, settings.outputSize({1280, 720}), std::nullopt);
        auto audio = AVFAudioProvider::make(input);
        ProxyWriter writer(input, output, frames, audio);
        benchmark::DoNotOptimize(writer.exportWith(settings, std::nullopt));
    }
    state.counters["s_per_source_min"] =
        benchmark::Counter(seconds / 60.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_KiB"] = double(ownPeakKiB());
}

void BM_FfmpegProxy(benchmark::State& state) {
    if (!haveCommandLineTool()) {
        state.SkipWithError("no ffmpeg on the PATH");
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    const auto output = (folder() / "cli-proxy.mov").string();
    long peak = 0;
    for (auto _ : state)
        run({"ffmpeg", "-loglevel", "error", "-y", "-i", input.string(), "-vf", "scale=640:-2", "-c:v", "libx264", "-c:a",
             "aac", output},
            &peak);
    state.counters["s_per_source_min"] =
        benchmark::Counter(seconds / 60.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_KiB"] = double(peak);
}

SummaryWriterSettings summarySettings() {
    SummaryWriterSettings settings;
    settings.format = AVFileType::mov;
    settings.preset = "AVOutputSettingsPreset640x480";
    settings.captureInterval = 2;
    settings.maxThumbnailSize = Core::ThumbnailsSize::mediumLarge;
    settings.snapshotPolicies = VideoSnapshotPolicies::defaultList();
    return settings;
}

void BM_SummaryWriter(benchmark::State& state) {
    const auto input = source(static_cast<int>(state.range(0)));
    for (auto _ : state)
        AVFVideoSummaryWriter::make(AVURLAsset::make(input), folder() / "summary.mov", summarySettings())->createSummary({});
}

void BM_FfmpegSeekLoop(benchmark::State& state) {
    if (!haveCommandLineTool()) {
        state.SkipWithError("no ffmpeg on the PATH");
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds).string();
    const auto times = summarySettings().snapshotTimes(seconds);
    for (auto _ : state)
        for (const double t : times)
            run({"ffmpeg", "-loglevel", "error", "-y", "-ss", std::to_string(std::min(t, seconds - 0.04)), "-i", input,
                 "-frames:v", "1", "-vf", "scale=512:-2", (folder() / "seek.png").string()},
                nullptr);
}

} // namespace

BENCHMARK(BM_ProxyWriter)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegProxy)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SummaryWriter)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegSeekLoop)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}
