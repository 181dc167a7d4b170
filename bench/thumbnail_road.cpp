// The road of one thumbnail: open an image file, turn it upright, scale it to
// a longest side of 512 without enlarging, write a JPEG of quality 75 —
// through our ImageSource → resized → write, and through libvips' own
// thumbnail + jpegsave in the same process, over files of several sizes and
// formats. Goal: ours / libvips ≤ 1.1 on the total and on the median.
// Our files are written durably (temporary file, fsync, rename); a third road,
// libvips writing through that same durable write, shows what that costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <vips/vips8>

#include "Core/ImageEncoding/ImageEncoder.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"

// Times three ways of making the same thumbnail and prints how they compare. main runs the same
// executable again as child processes: one per input to draw the picture, then two that each take
// a single road over the largest JPEG so their peak memory can be read. Only then does it start
// libvips in its own process and register one benchmark per input and road, each an instance of
// BM_Road. BM_Road collects seconds in the global maps, which report reduces to medians and
// ratios. gFolder must be set before any benchmark runs, because the input and output paths are
// built from it.
extern char** environ;

namespace {

// Width and height are those of the stored pixels, before orientation is applied. With the
// extension they also form the file name, so two inputs sharing all three would share one file.
struct Input {
    const char* name;
    int width, height;
    const char* extension;
    int orientation;
};

// A phone's small picture, 12 and 24 megapixels from cameras (one stored
// sideways), a PNG screenshot and a phone HEIC.
const Input kInputs[] = {
    {"640x480 JPEG", 640, 480, "jpg", 1},           {"12 MP JPEG", 4000, 3000, "jpg", 1},
    {"24 MP JPEG, sideways", 6000, 4000, "jpg", 6}, {"3 MP PNG", 2000, 1500, "png", 1},
    {"12 MP HEIC", 4032, 3024, "heic", 1},
};

std::filesystem::path gFolder;
// Seconds per run, keyed by Input::name, one map for each road.
std::map<std::string, std::vector<double>> gOurs, gLibvips, gLibvipsDurable;

std::filesystem::path inputPath(const Input& input) {
    return gFolder /
           (std::to_string(input.width) + "x" + std::to_string(input.height) + "." + input.extension);
}

// Draws a synthetic picture: red grows from left to right, green from top to bottom, and blue
// repeats along the diagonal every 256 steps, so x = 300, y = 0 gives 44.
void makeInput(const Input& input, const std::filesystem::path& path) {
    Core::ensureVips();
    auto x = vips::VImage::xyz(input.width, input.height);
    auto r = (x.extract_band(0) * 255.0 / input.width);
    auto g = (x.extract_band(1) * 255.0 / input.height);
    auto b = ((x.extract_band(0) + x.extract_band(1)) % 256);
    auto image = r.bandjoin(g)
                     .bandjoin(b)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Only the tag is written and the pixels stay as drawn, so turning the picture upright is left
    // to the road being measured.
    if (input.orientation != 1)
        image.set("orientation", input.orientation);
    std::string extension = input.extension;
    if (extension == "jpg")
        image.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
    else if (extension == "png")
        image.pngsave(path.c_str());
    else
        image.heifsave(path.c_str(), vips::VImage::option()->set("Q", 60));
}

bool ourRoad(const std::filesystem::path& in, const std::filesystem::path& out) {
    auto source = Core::ImageSource::make(in);
    if (!source)
        return false;
    auto image = source->image(0);
    if (!image)
        return false;
    auto properties = source->properties(0);
    // Without properties the picture counts as upright, which is orientation 1.
    int orientation = properties ? properties->orientation() : 1;
    auto thumb = image->resized(512, Core::CGImage::ResizeMethod::coreGraphics, orientation);
    return thumb->write(out, Core::ThumbnailFormat::JPEG, 0.75);
}

bool libvipsRoad(const std::filesystem::path& in, const std::filesystem::path& out) {
    try {
        // Width and height of 512 form a box the picture must fit in, and VIPS_SIZE_DOWN forbids
        // enlarging: 640x480 becomes 512x384. libvips applies the orientation tag by itself, so
        // the sideways 6000x4000 file ends up about 341x512.
        auto thumb = vips::VImage::thumbnail(
            in.c_str(), 512, vips::VImage::option()->set("height", 512)->set("size", VIPS_SIZE_DOWN));
        thumb.jpegsave(out.c_str(), vips::VImage::option()->set("Q", 75));
        return true;
    } catch (const vips::VError&) {
        // A libvips exception becomes false, so that BM_Road can treat this road like ourRoad,
        // which reports failure by its return value.
        return false;
    }
}

bool libvipsDurableRoad(const std::filesystem::path& in, const std::filesystem::path& out) {
    try {
        auto thumb = vips::VImage::thumbnail(
            in.c_str(), 512, vips::VImage::option()->set("height", 512)->set("size", VIPS_SIZE_DOWN));
        // The JPEG is encoded to memory first because writeAtomically takes finished bytes.
        // libvips allocates the buffer through GLib, hence g_free.
        void* buffer = nullptr;
        size_t length = 0;
        thumb.write_to_buffer(".jpg", &buffer, &length, vips::VImage::option()->set("Q", 75));
        Platform::Data bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
        g_free(buffer);
        return Core::ImageEncoder::writeAtomically(out, bytes);
    } catch (const vips::VError&) {
        return false;
    }
}

// Each iteration sees the file as new: nothing of an earlier one stays in libvips' cache.
template <bool (*Road)(const std::filesystem::path&, const std::filesystem::path&)>
void BM_Road(benchmark::State& state, const Input* input, std::map<std::string, std::vector<double>>* times) {
    auto in = inputPath(*input);
    auto out = gFolder / "out.jpg";
    for (auto _ : state) {
        state.PauseTiming();
        int keep = vips_cache_get_max();
        // Lowering the limit to 0 evicts the cached operations, and the second call restores the
        // old limit so the road itself runs with normal caching. The timer is paused meanwhile.
        vips_cache_set_max(0);
        vips_cache_set_max(keep);
        state.ResumeTiming();
        // The road is timed by hand as well, since report needs each single run for its median.
        // The samples include the shorter trial runs the library makes while it settles on an
        // iteration count.
        auto start = std::chrono::steady_clock::now();
        if (!Road(in, out))
            state.SkipWithError("the road failed");
        (*times)[input->name].push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count averages the middle
// two: {4, 1, 3, 2} gives 2.5. No samples give 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs argv, returns its exit status; peak memory of the child in KiB.
int run(const std::vector<std::string>& args, long* maxRssKiB) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the call, and the list must end in
    // a null pointer.
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // over all children so far.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (maxRssKiB)
        *maxRssKiB = usage.ru_maxrss;
    // This is the raw wait status: 0 is a clean exit with code 0, while exit code 1 appears as
    // 256. Callers should only compare it with 0.
    return status;
}

void report() {
    std::printf("\nthumbnail road -> longest side 512, JPEG quality 75; per file the median of its runs\n");
    std::printf("  %-24s %9s %11s %7s %17s %7s\n", "file", "ours ms", "libvips ms", "ratio",
                "libvips+fsync ms", "ratio");
    std::vector<double> ours, theirs, durable;
    for (const auto& input : kInputs) {
        // An input left out by a benchmark filter has no samples, so its median is 0 and the
        // ratios print 0 instead of dividing by zero.
        double a = median(gOurs[input.name]), b = median(gLibvips[input.name]),
               c = median(gLibvipsDurable[input.name]);
        ours.push_back(a);
        theirs.push_back(b);
        durable.push_back(c);
        std::printf("  %-24s %9.2f %11.2f %7.2f %17.2f %7.2f\n", input.name, a * 1e3, b * 1e3,
                    b > 0 ? a / b : 0, c * 1e3, c > 0 ? a / c : 0);
    }
    auto total = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum;
    };
    // The total is the sum of the per-file medians, so slow large files dominate it; the median of
    // those medians shows the typical file instead.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("  against libvips      : ratio of totals %.2f, of medians %.2f (goal <= 1.1)\n",
                ratio(total(ours), total(theirs)), ratio(median(ours), median(theirs)));
    std::printf("  against libvips+fsync: ratio of totals %.2f, of medians %.2f\n",
                ratio(total(ours), total(durable)), ratio(median(ours), median(durable)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one")
        return ourRoad(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "--vips") {
        Core::ensureVips();
        return libvipsRoad(argv[2], argv[3]) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--make") {
        // Only the file name is matched against the table; the folder comes from the argument, as
        // this child has no gFolder of its own yet.
        for (const auto& input : kInputs)
            if (inputPath(input).filename() == std::filesystem::path(argv[2]).filename()) {
                gFolder = std::filesystem::path(argv[2]).parent_path();
                makeInput(input, argv[2]);
                return 0;
            }
        return 1;
    }
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/thumbnail-road-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    gFolder = tmpl;
    // Children inherit the parent's peak memory figure, so everything that
    // measures memory runs while this process is still small.
    for (const auto& input : kInputs)
        if (run({"/proc/self/exe", "--make", inputPath(input).string()}, nullptr) != 0)
            return 1;
    // Picked by position: reordering kInputs changes which file the memory figures describe.
    const auto& big = kInputs[2];
    long oursKiB = 0, vipsKiB = 0;
    run({"/proc/self/exe", "--one", inputPath(big).string(), (gFolder / "peak.jpg").string()}, &oursKiB);
    run({"/proc/self/exe", "--vips", inputPath(big).string(), (gFolder / "peak-vips.jpg").string()},
        &vipsKiB);

    Core::ensureVips();
    // Iterating by reference matters: the benchmarks keep the address of each input and use it
    // later, when they run.
    for (const auto& input : kInputs) {
        benchmark::RegisterBenchmark((std::string("ours/") + input.name).c_str(), BM_Road<ourRoad>, &input,
                                     &gOurs)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("libvips/") + input.name).c_str(), BM_Road<libvipsRoad>,
                                     &input, &gLibvips)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("libvips+fsync/") + input.name).c_str(),
                                     BM_Road<libvipsDurableRoad>, &input, &gLibvipsDurable)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report();
    std::printf("  peak memory of one road on the %s: ours %.1f MB, libvips %.1f MB (goal < 150 MB)\n",
                big.name, oursKiB / 1024.0, vipsKiB / 1024.0);
    // With an error code passed in, a failed cleanup does not throw.
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    return 0;
}
