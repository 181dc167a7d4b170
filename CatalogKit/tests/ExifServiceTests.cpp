#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include <signal.h>
#include <thread>

#include "CatalogKit/Utils/ExivMetaData.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/XPC/ExifReaderClientPool.h"
#include "CatalogKitLogCapture.h"
#include "MetadataFixtures.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCServiceLauncher.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

std::filesystem::path photo(const QuilloTest::TempDir& dir) {
    CatalogKitTest::JPEGMetadata m;
    m.exif = {{"Exif.Image.Make", "Nikon"},
              {"Exif.Photo.DateTimeOriginal", "2022:03:04 05:06:07"},
              {"Exif.Photo.OffsetTimeOriginal", "-05:00"},
              {"Exif.Photo.FNumber", "4/1"}};
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 40, 30, m);
    return path;
}

std::optional<ExivMetaData> readWith(const std::shared_ptr<ExifReaderClient>& client,
                                     const std::string& path) {
    auto promise = std::make_shared<std::promise<std::optional<ExivMetaData>>>();
    auto future = promise->get_future();
    client->readMetadata(path,
                         [promise](std::optional<ExivMetaData> m) { promise->set_value(std::move(m)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

Platform::XPCServiceLocation unreachable(const QuilloTest::TempDir& dir) {
    return {"io.tavik.QuilloExifService", dir / "none.sock", dir / "no-such-service", {}};
}

} // namespace

TEST(ExifService, SharedPoolReadsThroughTheServiceLikeTheDirectRoad) {
    QuilloTest::TempDir dir;
    const auto path = photo(dir);
    auto& pool = ExifReaderClientPool::shared();
    ASSERT_FALSE(pool.isEmpty());
    const auto throughService = buildExifWithExivKit(path);
    ASSERT_TRUE(throughService);
    const auto direct = ExivLib().readMetaDataFrom(path.string());
    ASSERT_TRUE(direct);
    const EXIF expected(*direct);
    EXPECT_EQ(throughService->_originalDateLocal, expected._originalDateLocal);
    EXPECT_EQ(throughService->_originalDateOffset, -18000);
    EXPECT_EQ(throughService->photo, expected.photo);
    EXPECT_EQ(throughService->exposure, expected.exposure);
    EXPECT_EQ(throughService->image, expected.image);
    EXPECT_FALSE(buildExifWithExivKit(std::nullopt));
    EXPECT_FALSE(buildExifWithExivKit(dir / "missing.jpg"));
}

TEST(ExifService, AKilledServiceIsStartedAgainAndTheRequestRetried) {
    QuilloTest::TempDir dir;
    const auto path = photo(dir);
    const auto& configuration = ExifReaderClientPool::sharedConfiguration();
    ASSERT_FALSE(ExifReaderClientPool::shared().isEmpty());
    const int before = configuration.launcher->launchCount("io.tavik.QuilloExifService");
    ASSERT_TRUE(configuration.launcher->terminate("io.tavik.QuilloExifService"));
    // Every client of the pool finds its connection gone and reconnects once.
    for (int i = 0; i < 3; ++i) {
        const auto read = buildExifWithExivKit(path);
        ASSERT_TRUE(read) << i;
        EXPECT_EQ(read->photo.make, "Nikon");
    }
    EXPECT_GT(configuration.launcher->launchCount("io.tavik.QuilloExifService"), before);
}

TEST(ExifService, ClientRetriesOnceWhenTheServiceDiesDuringARequest) {
    QuilloTest::TempDir dir;
    const auto path = photo(dir);
    Platform::XPCServiceLocation location{
        "io.tavik.QuilloExifService.retry", dir / "retry.sock", QUILLO_EXIF_SERVICE, {}};
    auto launcher = std::make_shared<Platform::XPCServiceLauncher>();
    auto client = ExifReaderClient::make(
        [location, launcher] { return std::make_shared<Platform::XPCConnection>(location, launcher); });
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(launcher->terminate(location.serviceName));
    CatalogKitTest::CatalogKitLogCapture log;
    const auto read = readWith(client, path.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->gearMetadata->cameraMake, "Nikon");
    EXPECT_EQ(launcher->launchCount(location.serviceName), 2);
    client->close();
    EXPECT_FALSE(client->isReusable());
    EXPECT_FALSE(readWith(client, path.string()));
}

TEST(ExifService, UnreachableServiceLeavesAnEmptyPool) {
    QuilloTest::TempDir dir;
    CatalogKitTest::CatalogKitLogCapture log;
    const auto location = unreachable(dir);
    auto launcher = std::make_shared<Platform::XPCServiceLauncher>(std::chrono::milliseconds(200));
    ExifReaderClientPool pool(3, [&] {
        return ExifReaderClient::make(
            [location, launcher] { return std::make_shared<Platform::XPCConnection>(location, launcher); });
    });
    EXPECT_TRUE(pool.isEmpty());
    EXPECT_FALSE(pool.dequeue(0.05));
    int unreachableLines = 0;
    for (const auto& line : log.lines())
        unreachableLines += line == "Metadata | XPC | service not reachable";
    EXPECT_EQ(unreachableLines, 3);
    EXPECT_TRUE(QuilloTest::eventually(
        [&] { return log.contains("Metadata | XPC | Pool state after initializing drained 0"); }));
}

TEST(ExifService, PoolHandsOutAndTakesBackClients) {
    QuilloTest::TempDir dir;
    Platform::XPCServiceLocation location{
        "io.tavik.QuilloExifService.pool", dir / "pool.sock", QUILLO_EXIF_SERVICE, {}};
    auto launcher = std::make_shared<Platform::XPCServiceLauncher>();
    ExifReaderClientPool pool(2, [&] {
        return ExifReaderClient::make(
            [location, launcher] { return std::make_shared<Platform::XPCConnection>(location, launcher); });
    });
    ASSERT_FALSE(pool.isEmpty());
    auto a = pool.dequeue(1.0);
    auto b = pool.dequeue(1.0);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(pool.dequeue(0.05));
    b->close();
    pool.enqueue(b);
    pool.enqueue(a);
    EXPECT_EQ(pool.dequeue(1.0), a);
    // The closed client was dropped.
    EXPECT_FALSE(pool.dequeue(0.05));
}

namespace {

// The process serving the shared pool, as its launcher started it. Other test
// programs running at the same time have services of their own.
pid_t sharedServiceProcess() {
    const auto& configuration = ExifReaderClientPool::sharedConfiguration();
    return configuration.launcher->processIdentifier("io.tavik.QuilloExifService").value_or(-1);
}

// A stop reaches each thread of the process on its own; one not stopped yet
// can still answer.
bool allThreadsStopped(pid_t process) {
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(process) / "task";
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size())
            return false;
        if (const char state = line[close + 2]; state != 'T' && state != 't')
            return false;
        any = true;
    }
    return any && !error;
}

} // namespace

TEST(ExifService, AHungServiceIsEndedAfterTheReplyTimeOut) {
    QuilloTest::TempDir dir;
    const auto path = photo(dir);
    // An empty pool reads in process, where no service can hang.
    ASSERT_FALSE(ExifReaderClientPool::shared().isEmpty());
    ASSERT_TRUE(buildExifWithExivKit(path));
    const auto& configuration = ExifReaderClientPool::sharedConfiguration();
    const int before = configuration.launcher->launchCount("io.tavik.QuilloExifService");
    const pid_t service = sharedServiceProcess();
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    ASSERT_TRUE(QuilloTest::eventually([&] { return allThreadsStopped(service); }));
    CatalogKitTest::CatalogKitLogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(buildExifWithExivKit(path));
    EXPECT_GE(std::chrono::steady_clock::now() - started, configuration.replyTimeout);
    EXPECT_TRUE(log.contains("Metadata | XPC | No reply in time, ending the service"));
    // The stopped process is gone and the next reading starts a new one.
    EXPECT_TRUE(QuilloTest::eventually([&] { return ::kill(service, 0) != 0; }));
    // A client still holding the ended service's connection may lose the
    // first reading while the new service starts; the readings after it work.
    // Each failed reading can wait a whole reply time-out on a loaded machine,
    // so the limit leaves room for several.
    std::optional<EXIF> again;
    EXPECT_TRUE(QuilloTest::eventually([&] { return (again = buildExifWithExivKit(path)).has_value(); },
                                       std::chrono::seconds(90)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->photo.make, "Nikon");
    EXPECT_GT(configuration.launcher->launchCount("io.tavik.QuilloExifService"), before);
}
