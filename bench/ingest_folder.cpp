// `quillo add` end to end over generated folders of camera-sized JPEGs (6000 ×
// 4000 with EXIF, in nested folders): the built executable on a fresh data
// folder, with its thumbnails, against libvips' thumbnail road in this process
// (open, shrink on load, scale to the largest thumbnail size, write a JPEG)
// over the same files with the same parallelism. Prints masters/s for each
// size, ours/libvips (goal ≥ 0.7: the index, the queue and the databases cost
// at most 30% over decoding), the 10,000/1,000 rate (goal ≥ 0.9: a flat cost
// per master) and the peak memory of quillo (goal < 1 GB at 10,000).
//
// QUILLO_BENCH_INGEST_SIZES (default "1000,10000") and
// QUILLO_BENCH_INGEST_PIXELS (default "6000x4000") make quicker runs, e.g.
// "100,1000" and "1500x1000"; QUILLO_BENCH_INGEST_JOBS sets the parallelism
// (default: the processors). The 10,000 camera-sized files take about 8 GB
// of disk while they exist.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kImagesPerFolder = 100;
// The largest thumbnail quillo makes of a master.
constexpr int kLargestThumbnail = 1024;

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::vector<int> sizes() {
    std::vector<int> list;
    std::stringstream in(environmentOr("QUILLO_BENCH_INGEST_SIZES", "1000,10000"));
    for (std::string item; std::getline(in, item, ',');)
        list.push_back(std::stoi(item));
    return list;
}

std::pair<int, int> pixels() {
    auto text = environmentOr("QUILLO_BENCH_INGEST_PIXELS", "6000x4000");
    auto x = text.find('x');
    return {std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))};
}

int jobs() {
    auto text = environmentOr("QUILLO_BENCH_INGEST_JOBS", "");
    if (!text.empty())
        return std::max(1, std::stoi(text));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Removed when the run ends.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name) : path(fs::temp_directory_path() / name) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A smooth picture with some texture, as a camera's JPEG compresses.
std::vector<unsigned char> cameraJPEG(int width, int height, int seed) {
    auto noise = vips::VImage::gaussnoise(width / 100 + 1, height / 100 + 1,
                                          vips::VImage::option()->set("mean", 100.0 + seed)->set("sigma", 40.0));
    auto smooth = noise.resize(100.0, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR))
                      .crop(0, 0, width, height);
    auto image = smooth.bandjoin({smooth * 0.8, smooth * 0.6}).cast(VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg", &buffer, &length, vips::VImage::option()->set("Q", 80));
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

// `count` JPEGs in folders of kImagesPerFolder, each with its own capture date.
std::vector<fs::path> writeImages(const fs::path& root, int count) {
    const auto [width, height] = pixels();
    std::vector<std::vector<unsigned char>> variants;
    for (int seed = 0; seed < 8; ++seed)
        variants.push_back(cameraJPEG(width, height, seed));
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        auto folder = root / ("year" + std::to_string(i / 5000)) / ("day" + std::to_string(i / kImagesPerFolder));
        if (i % kImagesPerFolder == 0)
            fs::create_directories(folder);
        auto path = folder / ("IMG_" + std::to_string(i) + ".jpg");
        const auto& bytes = variants[i % variants.size()];
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = std::string("Canon");
        exif["Exif.Image.Model"] = std::string("EOS R5");
        char date[32];
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d %02d:%02d:%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60, (i / 60) % 60);
        exif["Exif.Photo.DateTimeOriginal"] = std::string(date);
        image->setExifData(exif);
        image->writeMetadata();
        auto& io = image->io();
        io.open();
        std::vector<unsigned char> out(io.size());
        io.read(out.data(), static_cast<long>(out.size()));
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size())
            throw std::runtime_error("cannot write " + path.string());
        std::fclose(file);
        files.push_back(path);
    }
    return files;
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// `quillo --root DATA add FOLDER --jobs N`, its output thrown away; the peak
// memory is the largest of this process's waited-for children so far.
Run runQuillo(const fs::path& data, const fs::path& folder, int parallelism) {
    std::vector<std::string> arguments = {QUILLO_EXECUTABLE, "--root",          data.string(), "add",
                                          folder.string(),   "--jobs",          std::to_string(parallelism)};
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start quillo");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("quillo add failed with status " + std::to_string(status));
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// libvips' thumbnail of each file on `parallelism` threads, written as JPEGs.
double runLibvips(const std::vector<fs::path>& files, const fs::path& out, int parallelism) {
    std::atomic<std::size_t> next{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < parallelism; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                auto thumbnail = vips::VImage::thumbnail(
                    files[i].c_str(), kLargestThumbnail,
                    vips::VImage::option()->set("size", VIPS_SIZE_DOWN)->set("no_rotate", false));
                thumbnail.jpegsave((out / (std::to_string(i) + ".jpg")).c_str(),
                                   vips::VImage::option()->set("Q", 75));
                vips_thread_shutdown();
            }
        });
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

struct Result {
    double oursPerSecond = 0;
    double libvipsPerSecond = 0;
    long peakKiB = 0;
};
std::map<int, Result> gResults;

void BM_IngestFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int parallelism = jobs();
    TempFolder images("quillo-bench-ingest-images-" + std::to_string(count));
    auto files = writeImages(images.path / "Photos", count);
    Result result;
    for (auto _ : state) {
        TempFolder data("quillo-bench-ingest-data-" + std::to_string(count));
        auto ours = runQuillo(data.path, images.path / "Photos", parallelism);
        TempFolder thumbnails("quillo-bench-ingest-libvips-" + std::to_string(count));
        auto theirs = runLibvips(files, thumbnails.path, parallelism);
        result = {count / ours.seconds, count / theirs, ours.peakKiB};
    }
    gResults[count] = result;
    state.counters["masters_per_s"] = result.oursPerSecond;
    state.counters["libvips_per_s"] = result.libvipsPerSecond;
    state.counters["ours_over_libvips"] = result.oursPerSecond / result.libvipsPerSecond;
    state.counters["peak_RSS_MiB"] = static_cast<double>(result.peakKiB) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        return 1;
    Exiv2::XmpParser::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int count : sizes())
        benchmark::RegisterBenchmark(("BM_IngestFolder/" + std::to_string(count)).c_str(), BM_IngestFolder)
            ->Arg(count)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    const auto [width, height] = pixels();
    std::printf("%dx%d JPEGs, %d at once\n", width, height, jobs());
    for (const auto& [count, result] : gResults)
        std::printf("%d masters: quillo add %.1f masters/s, libvips %.1f/s, ours/libvips %.2f (goal >= 0.7), "
                    "peak RSS of quillo so far %.1f MiB\n",
                    count, result.oursPerSecond, result.libvipsPerSecond, result.oursPerSecond / result.libvipsPerSecond,
                    result.peakKiB / 1024.0);
    if (gResults.size() >= 2) {
        const auto& small = gResults.begin()->second;
        const auto& large = gResults.rbegin()->second;
        std::printf("rate %d / %d: %.2f (goal >= 0.9)\n", gResults.rbegin()->first, gResults.begin()->first,
                    large.oursPerSecond / small.oursPerSecond);
    }
    benchmark::Shutdown();
    return 0;
}
