// Downloading a cloud master's media through the cached reader.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// A master without a local path, known by its uuid alone, which is also the name under which the
// tests ask for it after storeMaster.
class Photo : public MasterDefinition {
public:
    explicit Photo(std::string uuid) : uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
};

// Differs from Photo in its base class, and that is what leads the handler to the other download
// overload.
class Video : public VideoMasterDefinition {
public:
    explicit Video(std::string uuid) : uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
};

// Adds the download interface to the plain fake helper. A reader whose helper lacks this interface
// gets the answer noMediaDownloadSupport, so the inheritance itself is part of what is tested.
class CloudHelper : public FakeCatalogHelper, public HasDownloadableMedias {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    // The call is noted before the error is thrown, so a failed download still shows up in calls.
    // The path is made from the uuid: "P" becomes "/tmp/cloud/P.jpg".
    std::optional<DownloadableMedia> download(const MasterMediaDefinition& master) override {
        calls.push_back("photo:" + master.uuid());
        if (fails)
            throw std::runtime_error("network is down");
        return DownloadableMedia{master.uuid(), "https://cloud/x", "/tmp/cloud/" + master.uuid() + ".jpg"};
    }
    // The fails flag has no effect here; it covers photos. The prefix "video:" and the ending
    // ".mov" let a test see which overload ran.
    std::optional<DownloadableMedia> download(const VideoMasterDefinition& master) override {
        calls.push_back("video:" + master.uuid());
        return DownloadableMedia{master.uuid(), "https://cloud/v", "/tmp/cloud/" + master.uuid() + ".mov"};
    }
    std::vector<std::string> calls;
    bool fails = false;
};

class Recorder : public Shared::EventPublisherDelegate {
public:
    // Throws before the event is stored, so published holds just the events that were accepted.
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        if (throws)
            throw std::runtime_error("bus is closed");
        published.push_back(event);
    }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<Shared::EventPtr> published;
    bool throws = false;
};

struct Fixture {
    std::shared_ptr<InMemoryCatalogReaderCache> cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<CatalogReader> reader;
    std::shared_ptr<CloudHelper> cloud;
    // With cloudHelper false, cloud stays null and must not be used. The reader is filed under the
    // cloud URL in both cases, so a test that asks for another URL has to register it again.
    Fixture(bool cloudHelper = true) {
        if (cloudHelper) {
            cloud = std::make_shared<CloudHelper>("/cloud/Catalog");
            reader = CatalogReader::make(cloud);
        } else {
            reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/local/Catalog"));
        }
        cache->setCatalogReader("file:///cloud/Catalog", reader);
    }
    // The default URL ends in a slash while the cache key in the constructor has none. The lookup
    // must treat both as the same catalog, and a run with the default checks this on the way.
    DownloadMasterMediasCommandHandler::Result run(const std::string& master, std::string url = "file:///cloud/Catalog/") {
        DownloadMasterMediasCommandHandler handler(cache);
        handler.eventPublisherDelegate = recorder;
        return handler.execute(DownloadMasterMediasCommand(std::move(url), master));
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Gives a fixed text for a success, so that a run which unexpectedly succeeds shows up as a plain
// string mismatch and no absent failure event is read.
std::string failureText(const DownloadMasterMediasCommandHandler::Result& result) {
    return result.isFailure() ? result.failureEvent()->error : "<success>";
}

} // namespace

TEST(DownloadMasterMedias, DownloadsPhotosAndVideosThroughTheirOwnCall) {
    Fixture f;
    f.reader->storeMaster(std::make_shared<Photo>("P"));
    f.reader->storeMaster(std::make_shared<Video>("V"));
    auto photo = f.run("P");
    ASSERT_TRUE(photo.isSuccess());
    EXPECT_EQ(photo.successEvent()->downloadedPath, "/tmp/cloud/P.jpg");
    // The event carries the URL as the command gave it, with its slash, and not the form used as
    // cache key.
    EXPECT_EQ(photo.successEvent()->catalogUrl, "file:///cloud/Catalog/");
    auto video = f.run("V");
    ASSERT_TRUE(video.isSuccess());
    EXPECT_EQ(video.successEvent()->downloadedPath, "/tmp/cloud/V.mov");
    EXPECT_EQ(f.cloud->calls, (std::vector<std::string>{"photo:P", "video:V"}));
    EXPECT_EQ(f.recorder->published.size(), 2u);
}

TEST(DownloadMasterMedias, FailuresNameTheirCause) {
    Fixture f;
    // The failures are met in the order of the handler's needs: first a reader for the URL, then
    // the master in that reader, then the download itself.
    EXPECT_EQ(failureText(f.run("P", "file:///elsewhere")), "noCachedCatalogHelper");
    EXPECT_EQ(failureText(f.run("unknown")), "cacheHasNoMaster(withUuid: \"unknown\")");
    f.reader->storeMaster(std::make_shared<Photo>("P"));
    f.cloud->fails = true;
    EXPECT_EQ(failureText(f.run("P")), "network is down");

    // Here the reader and the master are both found, so the missing download interface is the one
    // thing left that can fail.
    Fixture local(false);
    local.cache->setCatalogReader("file:///local/Catalog", local.reader);
    local.reader->storeMaster(std::make_shared<Photo>("P"));
    EXPECT_EQ(failureText(local.run("P", "file:///local/Catalog")), "noMediaDownloadSupport");
    // Failures are published too: the single run on this fixture failed and still left one event.
    EXPECT_EQ(local.recorder->published.size(), 1u);
}

TEST(DownloadMasterMedias, APublishingErrorTurnsTheSuccessIntoAFailure) {
    Fixture f;
    f.reader->storeMaster(std::make_shared<Photo>("P"));
    // The download itself succeeds, so the failure can come from nothing but the publication.
    f.recorder->throws = true;
    auto result = f.run("P");
    EXPECT_EQ(failureText(result), "bus is closed");
    // No delegate is set on this handler. Publishing is then skipped and the same master, still in
    // the cached reader, downloads with success.
    DownloadMasterMediasCommandHandler withoutBus(f.cache);
    EXPECT_TRUE(withoutBus.execute(DownloadMasterMediasCommand("file:///cloud/Catalog", "P")).isSuccess());
}
