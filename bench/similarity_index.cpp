// The hash similarity index at library scale: 1,000,000 hashes built into the
// k-d tree, 1,000,000 more inserted one by one into a built tree, and
// nearest-neighbour queries on it. Goals: build under 5 s, a query under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "Core/ImageHashing/ImageSimilarityHelper.h"

namespace {

constexpr std::size_t kCount = 1'000'000;

std::vector<Core::ImageSignature> signatures(std::size_t n, std::uint64_t seed) {
    std::vector<Core::ImageSignature> out;
    out.reserve(n);
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        out.push_back({std::int64_t(i), std::int64_t(x), std::to_string(seed) + "-" + std::to_string(i), 1});
    }
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double gBuild = 0, gInsert = 0;

void BM_BuildFromList(benchmark::State& state) {
    auto list = signatures(kCount, 88172645463325252ull);
    for (auto _ : state) {
        auto index = Core::ImageSimilarityHelperWithKDTree::makeDCTHashIndex();
        auto start = std::chrono::steady_clock::now();
        index->add(list);
        // The first query builds the tree.
        benchmark::DoNotOptimize(index->similar(list[0], 10, 8));
        gBuild = seconds(start);
        state.SetIterationTime(gBuild);
    }
}

void BM_InsertOneByOne(benchmark::State& state) {
    auto list = signatures(kCount, 2463534242ull);
    for (auto _ : state) {
        auto index = Core::ImageSimilarityHelperWithKDTree::makeDCTHashIndex();
        benchmark::DoNotOptimize(index->similar(list[0], 1, 1)); // an empty tree exists
        auto start = std::chrono::steady_clock::now();
        for (const auto& s : list)
            index->add(s, true);
        benchmark::DoNotOptimize(index->insertionCount()); // waits for every insertion
        gInsert = seconds(start);
        state.SetIterationTime(gInsert);
    }
}

std::shared_ptr<Core::ImageSimilarityHelperWithKDTree> builtIndex() {
    static auto index = [] {
        auto made = Core::ImageSimilarityHelperWithKDTree::makeDCTHashIndex();
        made->add(signatures(kCount, 88172645463325252ull));
        made->similar(Core::ImageSignature{0, 0, "warm", std::nullopt}, 1, 1);
        return made;
    }();
    return index;
}

// The k nearest, no filter: the tree prunes by coordinate once k are found.
void BM_NearestNeighbours(benchmark::State& state) {
    auto index = builtIndex();
    auto queries = signatures(1024, 777);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            index->nearestK(std::size_t(state.range(0)), queries[i++ % queries.size()], nullptr));
}

// similar(to:number:maxDistance:): while fewer than k points lie within the
// distance, nothing can be pruned and every point is looked at.
void BM_SimilarWithinDistance(benchmark::State& state) {
    auto index = builtIndex();
    auto queries = signatures(1024, 777);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index->similar(queries[i++ % queries.size()], 10, int(state.range(0))));
}

BENCHMARK(BM_BuildFromList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_InsertOneByOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_NearestNeighbours)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_SimilarWithinDistance)->Unit(benchmark::kMillisecond)->Arg(4)->Arg(12);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nsimilarity index, %zu hashes\n", kCount);
    std::printf("  build from a list, first query included: %7.2f s (goal < 5 s)\n", gBuild);
    std::printf("  %zu single insertions into a built tree: %7.2f s\n", kCount, gInsert);
    std::printf("  nearest-neighbour query: BM_NearestNeighbours (goal < 1 ms); a distance-bounded\n"
                "  query that finds fewer than k points scans every point: BM_SimilarWithinDistance\n");
    return 0;
}
