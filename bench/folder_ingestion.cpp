// Ingestion of generated folders of 1,000 and 10,000 small JPEGs (with EXIF,
// in nested folders) through the real queue and task pool on 8 workers,
// without thumbnails: masters per second for each size, the ratio between
// them (the cost per master should stay flat: at least 0.8), the write
// transactions of the message database per master, the commits of the
// catalog database per master, and peak memory.
// Goal: at least 200 masters/s and under 500 MB peak on the 10,000 run.
// QUILLO_BENCH_PROGRESS=1 prints, every 5 s, how many masters are done.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"

using namespace SourceIngestion;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

namespace {

// Times a complete ingestion of generated JPEGs and turns clock readings and counter differences
// into figures per master. BM_FolderIngestion makes the images before its loop and gives ingest an
// empty state folder; ingest wires a container, creates the source, starts the worker, schedules
// one command per master and polls the closing message until it is done or failed. The outcome
// goes into gResults, which main reads once the benchmarks have run, for the summary lines and the
// ratio. Inside ingest the order matters: handlers are registered before the worker runs,
// baselines are read before the source is created, and the closing messages are scheduled after
// the master stream is exhausted.
constexpr int kWorkers = 8;
// Also decides when writeImages creates a directory: 1,000 images fill 20 day folders and 10,000
// fill 200.
constexpr int kImagesPerFolder = 50;

// Fills the configuration service's place in the container without any storage: reads give a
// default payload, and updates, invalidation and priming leave nothing behind.
class NoPayloads final : public Persistence::SourceConfigurationService {
public:
    Shared::SourceConfigPayload payload(const std::string&) override { return {}; }
    std::optional<Persistence::SourceConfigurationChangeOrder>
    updatePayload(const Shared::SourceConfigPayload&, const std::string&, const std::optional<std::string>&) override {
        return std::nullopt;
    }
    Shared::SourceConfigPayload defaultPayload() const override { return {}; }
    void invalidate(const std::optional<std::string>&) override {}
    void prime(const Shared::SourceConfigPayload&, const std::string&) override {}
};

// Removed when the run ends.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name) : path(fs::temp_directory_path() / name) {
        // The name is fixed for a given image count, so an interrupted run can leave files under
        // it; they are cleared before the new folder is made.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // With an error code, a failed removal is reported instead of thrown; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// `count` small JPEGs, each with its own size and capture date, in
// year/day folders of kImagesPerFolder.
void writeImages(const fs::path& root, int count) {
    for (int i = 0; i < count; ++i) {
        // Image 2050, for example, goes to year1/day41, since 2050 / 2000 = 1 and 2050 / 50 = 41.
        auto folder = root / ("year" + std::to_string(i / 2000)) / ("day" + std::to_string(i / kImagesPerFolder));
        // Creating the folder at its first image is enough because 2000 is a multiple of 50: the
        // year changes only where a new day folder starts as well.
        if (i % kImagesPerFolder == 0)
            fs::create_directories(folder);
        auto path = folder / ("IMG_" + std::to_string(i) + ".jpg");
        // Widths run from 64 to 94 and heights from 48 to 64; image 100 is 71 × 63. As 31 and 17
        // share no factor, a pair of sizes comes back after 527 images.
        vips::VImage::black(64 + i % 31, 48 + i % 17, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
        auto file = Exiv2::ImageFactory::open(path.string());
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = std::string("Canon");
        char date[32];
        // The remainders keep the fields valid as a date: days stop at 28, which exists in any
        // month, and years run from 2010 to 2024. Image 75 gets "2010:04:20 03:15:01".
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d %02d:%02d:%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60, (i / 60) % 60);
        exif["Exif.Photo.DateTimeOriginal"] = std::string(date);
        file->setExifData(exif);
        file->writeMetadata();
    }
}

// User and system CPU seconds of the whole process (every thread).
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // A timeval splits the time into whole seconds and microseconds, so 1 s and 250,000 µs become
    // 1.25.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long maxRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // This is the high-water mark since the process started and does not fall again, so a run's
    // figure also covers whatever came before it, the image generation included.
    return usage.ru_maxrss;
}

// The return statement of ingest fills this by position, so a field added or moved here must be
// added or moved there too.
struct RunResult {
    double mastersPerSecond = 0;
    double messageWritesPerMaster = 0;
    double catalogCommitsPerMaster = 0;
    long peakKiB = 0;
    double seconds = 0;
    // Summed over the threads, so it can exceed `seconds` when several workers are busy at once.
    double cpuSeconds = 0;
};
// Keyed by image count and therefore printed from the smallest run to the largest; another run
// with the same count replaces the entry.
std::map<int, RunResult> gResults;

// One ingestion of `images` over fresh databases in `state`: the source and
// its structures, one command per master, the end of the batch and the end
// of the ingestion, all run by the queue's workers.
RunResult ingest(const fs::path& state, const fs::path& images, int expected) {
    CatalogKit::registerFolderCatalogReaders();
    fs::create_directories(state / "app");
    auto app = CorePersistence::GRDBConnectionFactory({state / "app", "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                   .open();
    // The state folder starts empty, so the schema has to be in place before the handlers write
    // and before the closing count reads the master table.
    CorePersistence::GRDBMigrator(app, Persistence::DatabasesSettings::makeApp()).migrate();
    MessageQueue::MessageDatabaseOptions options;
    options.folder = state / "queue";
    fs::create_directories(options.folder);
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto container = Platform::Container::create();
    // The UUID in the scope's name keeps two runs in one process from using the same scope name.
    SourceIngestionModule module(container, Platform::ObjectScope::custom("FolderBench-" + Platform::UUID().uuidString()));
    module.registerDependencies();
    // The lambdas return captured objects, so whoever resolves the connection or the queue shares
    // the instances whose counters are read below.
    container->registerFactory<CorePersistence::GRDBConnection>("app", [app] { return app; });
    container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
    container->registerFactory<Persistence::SourceConfigurationService>([] { return std::make_shared<NoPayloads>(); });
    auto integrity = state / "integrity";
    fs::create_directories(integrity);
    container->registerFactory<CatalogReaderFactoryConfig>([integrity] {
        auto config = std::make_shared<CatalogReaderFactoryConfig>();
        config->integrityFoldersUrl = integrity;
        return config;
    });
    // One factory serves both roads: the two handlers executed directly below and, through the
    // registry, the commands taken from the queue.
    auto factory = std::make_shared<Shared::ResolverCommandHandlerFactory>(container);
    container->registerFactory<Shared::CommandHandlerFactory>([factory] { return factory; });
    auto scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
    Shared::CommandHandlerRegistry registry(factory, scheduler);
    registerIngestionQueueHandlers(registry);

    const std::string session = "BENCH-" + Platform::UUID().uuidString();
    // Read after the databases are set up, so their creation is left out of the difference taken
    // at the end.
    const auto writesBefore = queue->connection().dbPool->writeTransactionCount();
    // Commits that changed rows of the catalog database, counted on its writer.
    auto catalogCommits = std::make_shared<std::atomic<std::int64_t>>(0);
    // The lambda holds its own reference to the counter, which therefore lives as long as the
    // observer does. It is atomic because commits can be made while worker threads run.
    const int commitObserver =
        app->dbPool().addChangeObserver([catalogCommits](const std::set<std::string>&) { ++*catalogCommits; });
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBefore = processCpuSeconds();
    auto source =
        SourceAggregate::makeSource(CatalogKit::fileURLText(images.string() + "/"), Persistence::SourceType::Finder);
    // Executed on this thread rather than queued, because the commands scheduled later carry the
    // url and internal uuid of the saved source.
    auto created = factory->makeHandler<CreateSourceCommandHandler>()->execute(
        CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), session));
    if (!created.isSuccess())
        throw std::runtime_error(created.event().actionDescription());
    auto saved = created.successEvent()->source;
    auto structures = factory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
        CreateSourceStructuresCommand(saved.internalUuid(), RecordsUpdateModes<std::string>::all()));
    if (!structures.isSuccess())
        throw std::runtime_error(structures.event().actionDescription());
    auto reader = container->resolve<CatalogReaderCache>()->catalogReader(saved.url);
    if (!reader)
        throw std::runtime_error("no reader for the source");

    Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, registry, nullptr, 1,
                          MessageQueue::PopPriority());
    // Set before run, so the limit is in place when the first message is taken.
    worker.taskPool()->setMaxTaskRunning(kWorkers);
    worker.run();
    // Masters are scheduled as the reader delivers them, while the workers run.
    const std::string group = "GROUP-" + session;
    auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
    std::int64_t scheduled = 0;
    while (auto master = stream.next()) {
        // The command carries just the master's uuid and a running worker may take it at once, so
        // the master is stored with the reader before the command is scheduled.
        reader->storeMaster(*master);
        scheduler->schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), saved.url, saved.internalUuid(),
                                                        (*master)->uuid(), session, true, std::nullopt),
                            session, std::nullopt, group);
        ++scheduled;
    }
    std::fprintf(stderr, "scheduled %lld masters after %.1f s\n", static_cast<long long>(scheduled),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    container->resolve<SourceService>()->saveCatalogIntegrity(saved);
    // The batch end is scheduled after the whole group and the source end is given the batch's
    // uuid, so polling that last message is enough to follow the chain.
    auto batch = scheduler->scheduleAfterGroup(
        EndOfBatchCatalogMasterCommand(saved.internalUuid(), saved.url, group, session, false, session), session, group);
    auto end = scheduler->schedule(EndOfSourceIngestionCommand(saved, scheduled, session, false), session, batch.uuid);
    // The limit starts after scheduling, so the time spent reading the folder does not use it up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    auto nextReport = std::chrono::steady_clock::now();
    for (;;) {
        // The variable's presence turns the reports on, whatever its value, even 0. The first
        // report comes on the first pass, and adding to nextReport instead of to the current time
        // keeps the 5 s rhythm from drifting.
        if (std::getenv("QUILLO_BENCH_PROGRESS") && std::chrono::steady_clock::now() >= nextReport) {
            nextReport += std::chrono::seconds(5);
            auto done = queue->countByStatus({std::string(ProcessCatalogMasterCommand::qualifiedTypeName)}, session);
            std::fprintf(stderr, "%.1f s: %lld done\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                         static_cast<long long>(done[MessageStatus::done]));
        }
        // Done and failed both end the wait; the counts compared below decide whether the run is
        // accepted.
        auto m = queue->message(end.uuid);
        if (m && (m->status == MessageStatus::done || m->status == MessageStatus::failed))
            break;
        if (std::chrono::steady_clock::now() > giveUp)
            throw std::runtime_error("the ingestion did not end");
        // The end can be noticed about one sleep late, a delay that is part of the elapsed time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time and write count are taken before the worker is stopped, which keeps its shutdown out of
    // both.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const auto writes = queue->connection().dbPool->writeTransactionCount() - writesBefore;
    worker.stop();
    app->dbPool().removeChangeObserver(commitObserver);
    // COUNT(*) gives one row even for an empty table, so the optional can be dereferenced.
    const auto masters = app->dbPool().read(
        [](CorePersistence::Database& db) { return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM master"); });
    auto failed = queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                      {MessageStatus::failed}, session);
    // Detached before the check below, so a run rejected there does not leave its container under
    // the root.
    Platform::Container::root()->removeChild(container);
    if (masters != expected || scheduled != expected || !failed.empty())
        throw std::runtime_error("ingested " + std::to_string(masters) + " masters of " + std::to_string(expected) +
                                 ", " + std::to_string(failed.size()) + " failed");
    // With 1,000 masters, 2,500 write transactions come out as 2.50 per master. CPU time is read
    // here, after the worker has stopped, so it spans slightly more than `seconds`.
    return {masters / seconds,          static_cast<double>(writes) / masters,
            static_cast<double>(catalogCommits->load()) / masters, maxRssKiB(), seconds,
            processCpuSeconds() - cpuBefore};
}

void BM_FolderIngestion(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TempFolder images("quillo-bench-folder-images-" + std::to_string(count));
    writeImages(images.path / "Photos", count);
    RunResult result;
    for (auto _ : state) {
        // Made and removed inside the benchmark's own timing, whereas the rates shown come from
        // the clock within ingest.
        TempFolder databases("quillo-bench-folder-state-" + std::to_string(count));
        result = ingest(databases.path, images.path / "Photos", count);
    }
    gResults[count] = result;
    state.counters["masters_per_s"] = result.mastersPerSecond;
    state.counters["message_writes_per_master"] = result.messageWritesPerMaster;
    state.counters["catalog_commits_per_master"] = result.catalogCommitsPerMaster;
    state.counters["peak_RSS_MiB"] = static_cast<double>(result.peakKiB) / 1024.0;
}

// An iteration is a whole ingestion, so one is run. Real time is used because the work happens on
// worker threads while this one mostly sleeps, which its CPU time would not show.
BENCHMARK(BM_FolderIngestion)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [count, result] : gResults)
        std::printf("%d masters: %.1f masters/s, %.2f message-database writes per master, %.2f catalog-database "
                    "commits per master, peak RSS %.1f MiB, %.1f s of CPU (all threads) in %.1f s\n",
                    count, result.mastersPerSecond, result.messageWritesPerMaster, result.catalogCommitsPerMaster,
                    result.peakKiB / 1024.0, result.cpuSeconds, result.seconds);
    // A filter can leave out one of the sizes; the ratio needs both. For example, 240 masters/s at
    // 10,000 against 300 at 1,000 prints 0.80.
    if (gResults.count(1000) && gResults.count(10000))
        std::printf("ratio 10,000 / 1,000: %.2f (should be at least 0.8)\n",
                    gResults[10000].mastersPerSecond / gResults[1000].mastersPerSecond);
    benchmark::Shutdown();
    return 0;
}
