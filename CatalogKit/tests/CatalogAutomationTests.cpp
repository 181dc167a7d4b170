#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace std::chrono_literals;

namespace {

Platform::Trash trashIn(const std::filesystem::path& folder) {
    Platform::Trash::Options options;
    options.homeTrash = folder;
    options.uid = 0;
    options.now = [] { return Platform::Date(std::chrono::seconds(1700000000)); };
    options.isOnHomeVolume = [](const std::filesystem::path&) { return true; };
    options.topDirectoryOf = [](const std::filesystem::path&) { return std::filesystem::path("/"); };
    return Platform::Trash(options);
}

template <typename F> std::string errorText(F&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

AutomatorResult waitFor(const std::function<void(std::function<void(const AutomatorResult&)>)>& start) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<AutomatorResult> result;
    start([&](const AutomatorResult& r) {
        std::lock_guard lock(mutex);
        result = r;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return result.has_value(); }));
    return result.value_or(AutomatorResult(std::string("timeout")));
}

} // namespace

TEST(CatalogAutomation, FactoryChoosesByKind) {
    QuilloTest::TempDir dir;
    auto folder = dir.path() / "Pictures";
    std::filesystem::create_directories(folder);
    dir.write("c.lrcat", "x");
    dir.write("a.luminar", "x");
    std::filesystem::create_directories(dir.path() / "Lib.photoslibrary");
    auto finder = CatalogAutomatorFactory::automator(folder.string());
    ASSERT_TRUE(std::dynamic_pointer_cast<FinderCatalogAutomator>(finder));
    EXPECT_EQ(finder->features(), (std::vector<AutomationFeatures>{AutomationFeatures::DeleteVersions}));
    EXPECT_FALSE(CatalogAutomatorFactory::automator(dir.file("missing")));
    EXPECT_TRUE(std::dynamic_pointer_cast<LightroomCatalogAutomator>(CatalogAutomatorFactory::automator(dir.file("c.lrcat"))));
    EXPECT_FALSE(CatalogAutomatorFactory::automator(dir.file("gone.lrcat")));
    EXPECT_FALSE(CatalogAutomatorFactory::automator(dir.file("a.luminar")));
    EXPECT_TRUE(std::dynamic_pointer_cast<NewApplePhotosCatalogAutomator>(
        CatalogAutomatorFactory::automator(dir.file("Lib.photoslibrary"))));
}

TEST(CatalogAutomation, FinderDefaultsAreNotImplemented) {
    FinderCatalogAutomator finder("/tmp");
    bool completed = false;
    finder.ingestNewMasterFiles({}, [&](const AutomatorResult& r) {
        completed = true;
        EXPECT_EQ(std::get<CatalogAutomatorError>(r).code(), CatalogAutomatorError::Code::NotImplemented);
    });
    EXPECT_TRUE(completed);
    EXPECT_THROW(finder.createAlbum("a", {}), CatalogAutomatorError);
    EXPECT_THROW(finder.selectAllImages({}, ApplicationView::grid), CatalogAutomatorError);
    EXPECT_THROW(finder.buildHightResPreview({}, "/tmp", 100), CatalogAutomatorError);
}

TEST(CatalogAutomation, FinderDeletesOrTrashesOnlyInsideItsFolder) {
    QuilloTest::TempDir dir;
    auto catalog = dir.path() / "Catalog";
    auto inside1 = dir.write("Catalog/a.jpg", "a");
    auto inside2 = dir.write("Catalog/b.jpg", "b");
    auto outside = dir.write("elsewhere.jpg", "c");
    auto reader = std::make_shared<CatalogKitTest::MastersReader>(catalog);
    reader->list = {std::make_shared<CatalogKitTest::FakeMaster>("a", inside1.string()),
                    std::make_shared<CatalogKitTest::FakeMaster>("b", inside2.string()),
                    std::make_shared<CatalogKitTest::FakeMaster>("c", outside.string())};
    auto trashFolder = dir.path() / "Trash";
    auto finder = std::make_shared<FinderCatalogAutomator>(catalog.string(), trashIn(trashFolder));
    std::vector<double> steps;
    auto counts = finder->applyDeletionFor(reader, {"a", "c", "unknown"}, {}, false,
                                           [&](double step, double total) { steps.push_back(step / total); });
    EXPECT_EQ(counts, (DeletionCounts{1, 0, 2}));
    EXPECT_FALSE(std::filesystem::exists(inside1));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(trashFolder / "files" / "a.jpg"));

    auto result = waitFor([&](auto completion) { finder->applyDeletionFor(reader, {"b"}, {}, true, completion, nullptr); });
    EXPECT_EQ(std::get<std::string>(result), catalog.string());
    EXPECT_FALSE(std::filesystem::exists(inside2));
}

TEST(CatalogAutomation, OtherApplicationsAreNotSupportedHere) {
    CaptureOneCatalogAutomator captureOne("/x/C.cocatalog", CatalogType::captureOne());
    EXPECT_EQ(captureOne.features().size(), 5u);
    EXPECT_NE(errorText([&] { captureOne.createAlbum("a", {}); }).find(notSupportedOnThisSystem), std::string::npos);
    EXPECT_NE(errorText([&] { captureOne.buildHightResPreview({}, "/d", std::nullopt); }).find(notSupportedOnThisSystem),
              std::string::npos);
    auto lightroom = std::make_shared<LightroomCatalogAutomator>("/x/c.lrcat");
    auto result = waitFor([&](auto completion) { lightroom->applyDeletionFor(nullptr, {}, {"v"}, false, completion, nullptr); });
    auto error = std::get<CatalogAutomatorError>(result);
    EXPECT_EQ(error.code(), CatalogAutomatorError::Code::DeleteInCatalogError);
    EXPECT_NE(error.message().find(notSupportedOnThisSystem), std::string::npos);
    auto ingest = waitFor([&](auto completion) { lightroom->ingestNewMasterFiles({{"/a.jpg", {}, {}}}, completion); });
    EXPECT_NE(std::get<CatalogAutomatorError>(ingest).message().find(notSupportedOnThisSystem), std::string::npos);
}

TEST(CatalogAutomation, PhotosDeletionNeedsFullAccess) {
    CatalogKitTest::CatalogKitLogCapture log;
    auto limited = std::make_shared<NewApplePhotosCatalogAutomator>(
        "/x/L.photoslibrary", [] { return std::optional<int>(4); },
        [](const std::vector<std::string>&) { return DeletionCounts{0, 1, 0}; });
    auto result = waitFor([&](auto completion) { limited->applyDeletionFor(nullptr, {}, {"v"}, false, completion, nullptr); });
    EXPECT_EQ(std::get<CatalogAutomatorError>(result).message(), "Photos library access is not granted");
    EXPECT_TRUE(log.contains("Photos library access is not granted (status 4), no asset deleted."));
    auto full = std::make_shared<NewApplePhotosCatalogAutomator>(
        "/x/L.photoslibrary", [] { return std::optional<int>(3); },
        [](const std::vector<std::string>& v) { return DeletionCounts{0, std::int64_t(v.size()), 0}; });
    EXPECT_EQ(full->applyDeletionFor(nullptr, {}, {"v", "w"}, false, nullptr), (DeletionCounts{0, 2, 0}));
    NewApplePhotosCatalogAutomator here("/x/L.photoslibrary");
    EXPECT_NE(errorText([&] { here.applyDeletionFor(nullptr, {}, {"v"}, false, nullptr); }).find(notSupportedOnThisSystem),
              std::string::npos);
    EXPECT_THROW(here.createAlbum("a", {}), CatalogAutomatorError);
}
