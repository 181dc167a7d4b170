#include <gtest/gtest.h>

#include <atomic>

#include "CatalogKit/Catalogs/FSCatalogDefaults.h"
#include "Core/Concurrency/Cancellables.h"

using namespace CatalogKit;

namespace {

std::atomic<int> metadataReads{0};

struct Video : VideoMasterDefinition {
    std::string id;
    std::optional<std::string> path;
    bool hasDate = true;
    bool read = false;
    Video(std::string id, std::optional<std::string> path, bool hasDate = true)
        : id(std::move(id)), path(std::move(path)), hasDate(hasDate) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return path; }
    void loadVideoMetadata(bool) {
        read = true;
        ++metadataReads;
    }
    std::optional<Platform::Date> lastEditedDate() const {
        return hasDate ? std::optional<Platform::Date>(Platform::Date(std::chrono::seconds(1))) : std::nullopt;
    }
};

// A video type that tells no edit date.
struct PlainVideo : VideoMasterDefinition {
    std::string id;
    explicit PlainVideo(std::string id) : id(std::move(id)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
};

struct VideoVersion : VideoVersionDefinition {
    std::string id, master;
    VideoVersion(std::string id, std::string master) : id(std::move(id)), master(std::move(master)) {}
    std::string uuid() const override { return id; }
    std::string masterUuid() const override { return master; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
};

struct Cancel : Core::HasCancellation {
    std::atomic<bool> cancelled{false};
    bool isCancelled() const override { return cancelled; }
};

struct Trigger : MasterTrigger {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::function<void()> onTrigger;
    void trigger(const MasterMediaDefinitionPtr& object, double) override {
        std::lock_guard lock(mutex);
        seen.push_back(object->uuid());
        if (onTrigger)
            onTrigger();
    }
    void trigger(CatalogError::CatalogReadError) override {}
};

template <typename V>
class Reader : public HasFSVideoMastersAndVersions<V, VideoVersion>,
               public std::enable_shared_from_this<Reader<V>> {
public:
    using Base = HasFSVideoMastersAndVersions<V, VideoVersion>;
    std::map<std::string, std::shared_ptr<const V>> map;
    std::mutex versionsMutex;
    std::map<std::string, std::shared_ptr<const VideoVersion>> stored;
    std::set<std::string> dropped;

    explicit Reader(CatalogHelperConfiguration configuration = {}) : FSCatalogHelper("/v", configuration) {}
    std::map<std::string, std::shared_ptr<const V>>& fsVideoMasters() override { return map; }
    std::shared_ptr<const VideoVersion> fsVideoVersion(const std::string& uuid) override {
        std::lock_guard lock(versionsMutex);
        auto it = stored.find(uuid);
        return it == stored.end() ? nullptr : it->second;
    }
    std::optional<std::vector<std::shared_ptr<const VideoVersion>>> fsVideoVersions(const std::string& id) override {
        return std::vector<std::shared_ptr<const VideoVersion>>{std::make_shared<VideoVersion>("vv-" + id, id)};
    }
    void setFSVideoVersion(const std::shared_ptr<const VideoVersion>& v, const std::string& uuid,
                           const std::shared_ptr<const V>&) override {
        std::lock_guard lock(versionsMutex);
        stored[uuid] = v;
    }
    std::vector<std::shared_ptr<const VideoVersion>> allFSVideoVersions() override {
        std::lock_guard lock(versionsMutex);
        std::vector<std::shared_ptr<const VideoVersion>> all;
        for (auto& [k, v] : stored)
            all.push_back(v);
        return all;
    }
    void videoMasterWasDropped(const std::string& uuid) override {
        std::lock_guard lock(versionsMutex);
        dropped.insert(uuid);
    }
    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Unknown); }
    std::filesystem::path getCatalogURL() const override { return this->_url; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    bool fullyLoaded() const { return this->_videoMasterFullyLoaded; }

protected:
    std::shared_ptr<Base> selfForScan() override { return this->shared_from_this(); }

private:
    CatalogHelperConfiguration configuration_;
};

std::vector<std::string> ids(const std::vector<VideoMasterDefinitionPtr>& list) {
    std::vector<std::string> out;
    for (const auto& v : list)
        out.push_back(v->uuid());
    return out;
}

} // namespace

TEST(FSVideoDefaults, AnEmptyReaderScansNothingAndIsLoaded) {
    auto r = std::make_shared<Reader<Video>>();
    EXPECT_TRUE(r->videos(nullptr).empty());
    EXPECT_TRUE(r->fullyLoaded());
}

TEST(FSVideoDefaults, AScanReadsKeepsDropsAndStoresVersions) {
    auto r = std::make_shared<Reader<Video>>();
    for (int i = 0; i < 20; ++i)
        r->map["v" + std::to_string(i)] = std::make_shared<Video>("v" + std::to_string(i), "/v/a/" + std::to_string(i) + ".mov", i != 7);
    auto trigger = std::make_shared<Trigger>();
    r->setTarget(trigger);
    auto all = r->videos(nullptr);
    EXPECT_EQ(all.size(), 19u);
    EXPECT_FALSE(r->videoMaster("v7")) << "a video without an edit date is dropped";
    EXPECT_EQ(r->dropped, std::set<std::string>{"v7"});
    for (const auto& v : all)
        EXPECT_TRUE(std::dynamic_pointer_cast<const Video>(v)->read);
    EXPECT_EQ(trigger->seen.size(), 19u);
    EXPECT_EQ(r->videoVersionIds().size(), 19u);
    EXPECT_TRUE(r->fullyLoaded());
    EXPECT_EQ(r->videoFolders(), (std::vector<std::string>{"/v/a"}));
    EXPECT_EQ(r->videoFolderPaths("a/12")->size(), 1u);
    EXPECT_EQ(r->videoRootFolder("/x")->path, "/v");
    EXPECT_EQ(r->incrementalVideoMasterCount(), 19);

    // Loaded: a second scan only reports.
    metadataReads = 0;
    trigger->seen.clear();
    EXPECT_EQ(r->videos(nullptr).size(), 19u);
    EXPECT_EQ(metadataReads, 0);
    EXPECT_EQ(trigger->seen.size(), 19u);
}

TEST(FSVideoDefaults, APredicateThatRejectsAllReadsNothing) {
    auto r = std::make_shared<Reader<Video>>();
    r->map["a"] = std::make_shared<Video>("a", "/v/a.mov");
    r->map["b"] = std::make_shared<Video>("b", "/v/b.mov");
    auto list = r->videoMasters(nullptr, [](const VideoMasterDefinition&) { return false; });
    EXPECT_EQ(ids(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(std::dynamic_pointer_cast<const Video>(r->videoMaster("a"))->read);
    EXPECT_TRUE(r->videoVersionIds().empty());
}

TEST(FSVideoDefaults, ATypeWithoutEditDatesIsKeptOnlyWithoutMetadataReads) {
    auto reading = std::make_shared<Reader<PlainVideo>>();
    reading->map["a"] = std::make_shared<PlainVideo>("a");
    EXPECT_TRUE(reading->videos(nullptr).empty());
    auto skipping = std::make_shared<Reader<PlainVideo>>(
        CatalogHelperConfiguration{CatalogHelperConfigurationOption::Kind::skipReadMetadataFromDisk});
    skipping->map["a"] = std::make_shared<PlainVideo>("a");
    EXPECT_EQ(skipping->videos(nullptr).size(), 1u);
}

TEST(FSVideoDefaults, CountingLeavesTheDictionaryAndTheLoadedFlag) {
    auto r = std::make_shared<Reader<Video>>();
    r->map["a"] = std::make_shared<Video>("a", "/v/a.mov");
    r->map["b"] = std::make_shared<Video>("b", "/v/b.mov", false);
    r->map["c"] = std::make_shared<Video>("c", "/v/c.mov");
    EXPECT_EQ(r->videoMasterCount(nullptr, std::set<std::string>{"a", "b"}, std::set<std::string>{"b"}), 1);
    EXPECT_FALSE(r->fullyLoaded());
    EXPECT_FALSE(std::dynamic_pointer_cast<const Video>(r->videoMaster("a"))->read) << "not stored";
    EXPECT_FALSE(r->videoMaster("b")) << "a dropped video is still removed";
    EXPECT_EQ(r->videoMasterCount(nullptr, std::nullopt, std::nullopt), 2);
}

TEST(FSVideoDefaults, CancellationStopsSubmittingAndKeepsTheFinished) {
    auto r = std::make_shared<Reader<Video>>();
    for (int i = 0; i < 200; ++i)
        r->map["v" + std::to_string(1000 + i)] = std::make_shared<Video>("v" + std::to_string(1000 + i), "/v/x.mov");
    Cancel cancel;
    auto trigger = std::make_shared<Trigger>();
    trigger->onTrigger = [&] { cancel.cancelled = true; };
    r->setTarget(trigger);
    auto done = r->videos(&cancel);
    EXPECT_FALSE(r->fullyLoaded());
    EXPECT_GE(done.size(), 1u);
    EXPECT_LT(done.size(), 200u);
    EXPECT_EQ(done.size(), trigger->seen.size()) << "every finished video was reported";
}

TEST(FSVideoDefaults, VideoVersionsScanFirst) {
    auto r = std::make_shared<Reader<Video>>();
    r->map["a"] = std::make_shared<Video>("a", "/v/a.mov");
    auto versions = r->videoVersions(nullptr);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]->uuid(), "vv-a");
    EXPECT_EQ(r->videoVersion("vv-a")->uuid(), "vv-a");
}

namespace {

// A video that reads its own file's properties through the entity interface.
struct SelfReadingVideo : HasVideoMasterFileProperties {
    std::string id;
    std::optional<Platform::Date> edited;
    explicit SelfReadingVideo(std::string id) : id(std::move(id)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return "/v/" + id + ".mov"; }
    void loadVideoFileProperties() override { edited = Platform::Date(std::chrono::seconds(5)); }
    std::optional<Platform::Date> lastEditedDate() const { return edited; }
};

} // namespace

TEST(FSVideoDefaults, AVideoWithFilePropertiesReadsThemOnACopy) {
    auto r = std::make_shared<Reader<SelfReadingVideo>>();
    auto original = std::make_shared<SelfReadingVideo>("a");
    r->map["a"] = original;
    auto all = r->videos(nullptr);
    ASSERT_EQ(all.size(), 1u) << "the date read from the file keeps the video";
    EXPECT_TRUE(std::dynamic_pointer_cast<const SelfReadingVideo>(all[0])->edited);
    EXPECT_FALSE(original->edited) << "the stored value is replaced, not changed";

    auto skipping = std::make_shared<Reader<SelfReadingVideo>>(
        CatalogHelperConfiguration{CatalogHelperConfigurationOption::Kind::skipReadMetadataFromDisk});
    skipping->map["a"] = std::make_shared<SelfReadingVideo>("a");
    auto kept = skipping->videos(nullptr);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<const SelfReadingVideo>(kept[0])->edited);
}
