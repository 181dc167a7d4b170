#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogDiscovery.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace std::chrono_literals;

namespace {

CatalogVolume volumeAt(const std::filesystem::path& root) {
    return CatalogVolume(root, "Test", "Test", "TEST-UUID", true, root);
}

// Collects a browser's events until told what to wait for.
struct Collector {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CatalogEvent> events;
    std::optional<std::string> failure;

    Platform::AnyCancellable attach(const Platform::AnyPublisher<CatalogEvent>& publisher) {
        return publisher.sink(
            [this](const Platform::Completion& completion) {
                std::lock_guard lock(mutex);
                if (completion.isFailure()) {
                    try {
                        std::rethrow_exception(completion.error());
                    } catch (const std::exception& error) {
                        failure = error.what();
                    }
                }
                cv.notify_all();
            },
            [this](const CatalogEvent& event) {
                std::lock_guard lock(mutex);
                events.push_back(event);
                cv.notify_all();
            });
    }
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, done);
    }
    std::vector<std::pair<CatalogEventType, std::string>> summary() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<CatalogEventType, std::string>> out;
        for (const auto& e : events)
            out.emplace_back(e.event, e.location.name);
        return out;
    }
};

} // namespace

TEST(CatalogDiscovery, LocationsCompareByStandardizedPath) {
    auto volume = volumeAt("/V");
    CatalogLocation a{volume, CatalogType::lightroom(), "A", std::filesystem::path("/V/Pictures/A.lrcat")};
    CatalogLocation b{volumeAt("/W"), CatalogType::aperture(), "B", std::filesystem::path("/V/Pictures/X/../A.lrcat")};
    EXPECT_EQ(a, b);
    CatalogLocation none{volume, CatalogType::lightroom(), "N", std::nullopt};
    EXPECT_FALSE(none.locationKey());
    EXPECT_EQ(*a.locationKey(), "Lightroom Classic-" + CatalogVolume::substituteIdentifier("/V/Pictures/A.lrcat"));
    EXPECT_TRUE(a.matches(std::nullopt));
    EXPECT_TRUE(a.matches(std::string("a")));
    EXPECT_FALSE(a.matches(std::string("zz")));
    nlohmann::json coded = a;
    EXPECT_EQ(coded["url"], "file:///V/Pictures/A.lrcat");
    auto back = coded.get<CatalogLocation>();
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.type, CatalogType::lightroom());
}

TEST(CatalogDiscovery, ResultsAreRecognisedByKind) {
    CatalogKitTest::CatalogKitLogCapture log;
    auto browser = CatalogBrowserQuery::make({CatalogType::lightroom()}, volumeAt("/V"));
    auto locations = browser->buildModelObjectSet({{std::string("A.lrcat"), std::string("/V/A.lrcat")},
                                                   {std::string("x.ivc"), std::string("/V/x.ivc")},
                                                   {std::string("Old.migratedaplibrary"), std::string("/V/Old.migratedaplibrary")},
                                                   {std::string("Backuplrcat"), std::string("/V/Backuplrcat")},
                                                   {std::string("a.luminar"), std::string("/V/a.luminar")},
                                                   {std::nullopt, std::string("/V/B.lrcat")},
                                                   {std::string("nopath"), std::nullopt}});
    ASSERT_EQ(locations.size(), 5u);
    EXPECT_EQ(locations[0].type, CatalogType::lightroom());
    EXPECT_EQ(locations[1].type, CatalogType::migratedAperture());
    EXPECT_EQ(locations[2].type, CatalogType::fileSystem());
    EXPECT_EQ(locations[3].type, CatalogType::luminar4());
    EXPECT_EQ(locations[4].name, "Volume.NoName");
    EXPECT_TRUE(log.contains("Failed to validate location Optional(\"x.ivc\") with UTI "));
}

TEST(CatalogDiscovery, FirstPhaseThenLiveUpdates) {
    QuilloTest::TempDir dir;
    auto root = dir.path() / "Volume";
    dir.write("Volume/Pictures/A.lrcat", "x");
    std::filesystem::create_directories(root / "Pictures" / "Lib.cocatalog" / "Inner.lrcat");
    dir.write("Volume/Other/notes.txt", "x");
    dir.write("Outside/Z.lrcat", "x");
    Platform::DispatchQueue delivery("discovery-test-delivery");
    auto browser = CatalogBrowserQuery::make({CatalogType::lightroom(), CatalogType::captureOne()}, volumeAt(root), delivery);
    Collector collector;
    auto subscription = collector.attach(browser->scan());
    ASSERT_TRUE(collector.waitFor([&] {
        return std::any_of(collector.events.begin(), collector.events.end(),
                           [](const CatalogEvent& e) { return e.event == CatalogEventType::CatalogFirstQueryPhaseEnded; });
    }));
    auto first = collector.summary();
    int added = 0;
    for (const auto& [type, name] : first)
        added += type == CatalogEventType::CatalogAdded;
    EXPECT_EQ(added, 2); // the catalog inside the Capture One package is not entered
    EXPECT_EQ(first.back().first, CatalogEventType::CatalogFirstQueryPhaseEnded);

    Collector second;
    auto refused = second.attach(browser->scan());
    ASSERT_TRUE(second.waitFor([&] { return second.failure.has_value(); }));
    EXPECT_EQ(*second.failure, "scanInProgress");

    dir.write("Volume/New.lrcat", "x");
    std::filesystem::remove(root / "Pictures" / "A.lrcat");
    ASSERT_TRUE(collector.waitFor([&] {
        bool sawAdded = false, sawRemoved = false;
        for (std::size_t i = first.size(); i < collector.events.size(); ++i) {
            sawAdded |= collector.events[i].event == CatalogEventType::CatalogAdded && collector.events[i].location.name == "New.lrcat";
            sawRemoved |= collector.events[i].event == CatalogEventType::CatalogRemoved && collector.events[i].location.name == "A.lrcat";
        }
        return sawAdded && sawRemoved;
    }));
    browser->stop();
}

TEST(CatalogDiscovery, FirstPhaseEndsEvenWithoutCatalogs) {
    QuilloTest::TempDir dir;
    dir.write("Empty/readme.txt", "x");
    Platform::DispatchQueue delivery("discovery-test-delivery");
    auto browser = CatalogBrowserQuery::make({CatalogType::lightroom()}, volumeAt(dir.path() / "Empty"), delivery);
    Collector collector;
    auto subscription = collector.attach(browser->scan());
    ASSERT_TRUE(collector.waitFor([&] { return !collector.events.empty(); }));
    EXPECT_EQ(collector.events[0].event, CatalogEventType::CatalogFirstQueryPhaseEnded);
    EXPECT_FALSE(collector.events[0].location.url);
    browser->stop();

    auto nothing = CatalogBrowserQuery::make({CatalogType::fileSystem(), CatalogType::unknown()}, volumeAt(dir.path()), delivery);
    Collector failed;
    auto none = failed.attach(nothing->scan());
    ASSERT_TRUE(failed.waitFor([&] { return failed.failure.has_value(); }));
    EXPECT_EQ(*failed.failure, "searchSetupError");
}
