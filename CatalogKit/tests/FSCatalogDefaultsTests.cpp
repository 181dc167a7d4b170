#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FSCatalogDefaults.h"
#include "Core/Concurrency/Cancellables.h"

using namespace CatalogKit;

namespace {

struct Master : MasterDefinition {
    std::string id;
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
    bool metadataRead = false;
    bool rawRead = false;
    Master(std::string id, std::optional<std::string> path, std::optional<std::uint64_t> size = std::nullopt)
        : id(std::move(id)), path(std::move(path)), size(size) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return path; }
    std::optional<std::uint64_t> fileSize() const override { return size; }
    ImageType fileFormat() const override { return path && path->ends_with(".jpg") ? ImageType::JPG : ImageType::Unknown; }
    void loadRawData() { rawRead = true; }
    void loadMetadata(bool) { metadataRead = true; }
};

struct Version : VersionDefinition {
    std::string id, master;
    std::optional<Platform::Date> date;
    Version(std::string id, std::string master, std::optional<Platform::Date> date = std::nullopt)
        : id(std::move(id)), master(std::move(master)), date(date) {}
    std::string uuid() const override { return id; }
    std::string masterUuid() const override { return master; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::optional<Platform::Date> captureDate() const override { return date; }
};

struct Cancel : Core::HasCancellation {
    bool cancelled = false;
    bool isCancelled() const override { return cancelled; }
};

struct Trigger : MasterTrigger {
    std::vector<std::pair<std::string, double>> seen;
    void trigger(const MasterMediaDefinitionPtr& object, double progress) override {
        seen.emplace_back(object->uuid(), progress);
    }
    void trigger(CatalogError::CatalogReadError) override {}
};

class Reader : public HasFSMastersAndVersions<Master, Version> {
public:
    std::map<std::string, std::shared_ptr<const Master>> masterMap;
    std::map<std::string, std::vector<std::shared_ptr<const Version>>> byMaster; // what the catalog knows
    std::map<std::string, std::shared_ptr<const Version>> stored;

    explicit Reader(CatalogHelperConfiguration configuration = {}) : FSCatalogHelper("/p", configuration) {}
    std::map<std::string, std::shared_ptr<const Master>>& fsMasters() override { return masterMap; }
    std::shared_ptr<const Version> fsVersion(const std::string& uuid) override {
        auto it = stored.find(uuid);
        return it == stored.end() ? nullptr : it->second;
    }
    std::optional<std::vector<std::shared_ptr<const Version>>> fsVersions(const std::string& uuid) override {
        auto it = byMaster.find(uuid);
        if (it == byMaster.end())
            return std::nullopt;
        return it->second;
    }
    void setFSVersion(const std::shared_ptr<const Version>& v, const std::string& uuid,
                      const std::shared_ptr<const Master>&) override {
        stored[uuid] = v;
    }
    std::vector<std::shared_ptr<const Version>> allFSVersions() override {
        std::vector<std::shared_ptr<const Version>> all;
        for (auto& [k, v] : stored)
            all.push_back(v);
        return all;
    }

    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Unknown); }
    std::filesystem::path getCatalogURL() const override { return _url; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    bool fullyLoaded() const { return _masterFullyLoaded; }

    void add(std::string id, std::optional<std::string> path, std::optional<std::uint64_t> size = std::nullopt) {
        masterMap[id] = std::make_shared<Master>(id, std::move(path), size);
        byMaster[id] = {std::make_shared<Version>("v-" + id, id)};
    }
    const Master& m(const std::string& id) { return *masterMap.at(id); }

private:
    CatalogHelperConfiguration configuration_;
};

std::vector<std::string> ids(const std::vector<MasterDefinitionPtr>& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m->uuid());
    return out;
}

} // namespace

TEST(FSCatalogDefaults, AnEmptyReader) {
    Reader r;
    auto trigger = std::make_shared<Trigger>();
    r.setTarget(trigger);
    EXPECT_TRUE(r.masterFolders().empty());
    EXPECT_TRUE(r.masterIds().empty());
    EXPECT_EQ(r.totalMasterFileSize().first, 0u);
    EXPECT_TRUE(r.masters(nullptr).empty());
    EXPECT_TRUE(trigger->seen.empty());
    EXPECT_TRUE(r.fullyLoaded());
}

TEST(FSCatalogDefaults, FoldersPathsRootsAndSizes) {
    Reader r;
    r.add("1", "/p/a/1.jpg", 10);
    r.add("2", "/p/a/2.jpg");
    r.add("3", std::nullopt, 5);
    EXPECT_EQ(r.masterFolders(), (std::vector<std::string>{"/p/a"}));
    EXPECT_TRUE(r.masterFolderPaths("/P/a").empty());
    EXPECT_EQ(r.masterFolderPaths("/p/a"), (std::vector<std::string>{"/p/a/1.jpg", "/p/a/2.jpg"}));
    EXPECT_EQ(r.masterRootFolder("/elsewhere/x.jpg")->path, "/p");
    EXPECT_EQ(r.masterRootFolders(), (std::vector<MasterRootFolder>{{"/p"}}));
    EXPECT_EQ(*r.knownMasterRootFolders(), r.masterRootFolders());
    EXPECT_EQ(r.totalMasterFileSize().first, 15u);
    EXPECT_EQ(r.master("2")->uuid(), "2");
    EXPECT_FALSE(r.master("9"));
    EXPECT_EQ(r.masterCount(ImageType::JPG), 2u);
    EXPECT_EQ(r.incrementalMasterCount(), 3);
}

TEST(FSCatalogDefaults, MasterFolderPathsCompareWholeComponents) {
    Reader r;
    r.add("1", "/p/a/1.jpg");
    r.add("2", "/p/a/b/2.jpg");
    r.add("3", "/p/ab/3.jpg");
    const std::vector<std::pair<std::string, std::vector<std::string>>> table{
        {"/p/a", {"/p/a/1.jpg", "/p/a/b/2.jpg"}},
        {"/p/a/", {"/p/a/1.jpg", "/p/a/b/2.jpg"}},
        {"/p/ab", {"/p/ab/3.jpg"}},
        {"/p/a/1", {}},
        {"a/1", {}},
        {"/p/a/b/../b", {"/p/a/b/2.jpg"}},
        {"", {}},
        {"/", {"/p/a/1.jpg", "/p/a/b/2.jpg", "/p/ab/3.jpg"}},
    };
    for (const auto& [root, expected] : table)
        EXPECT_EQ(r.masterFolderPaths(root), expected) << root;
}

TEST(FSCatalogDefaults, AFilteredScanReadsOnlyTheKeptMasterButReturnsAll) {
    Reader r;
    r.add("1", "/p/1.jpg");
    r.add("2", "/p/2.jpg");
    r.add("3", "/p/3.jpg");
    auto trigger = std::make_shared<Trigger>();
    r.setTarget(trigger);
    auto all = r.masters(nullptr, std::vector<std::string>{"2"});
    EXPECT_EQ(ids(all), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(r.m("2").metadataRead);
    EXPECT_TRUE(r.m("2").rawRead);
    EXPECT_FALSE(r.m("1").metadataRead);
    ASSERT_EQ(trigger->seen.size(), 1u);
    EXPECT_EQ(trigger->seen[0].first, "2");
    EXPECT_DOUBLE_EQ(trigger->seen[0].second, 1.0 / 3.0);
    EXPECT_EQ(r.versionIds(), (std::set<std::string>{"v-2"}));
    EXPECT_TRUE(r.fullyLoaded());

    // A second scan reads nothing and reports over the kept masters.
    trigger->seen.clear();
    r.masters(nullptr, std::vector<std::string>{"1", "3"});
    EXPECT_FALSE(r.m("1").metadataRead);
    ASSERT_EQ(trigger->seen.size(), 2u);
    EXPECT_DOUBLE_EQ(trigger->seen[0].second, 0.5);
    EXPECT_DOUBLE_EQ(trigger->seen[1].second, 1.0);
}

TEST(FSCatalogDefaults, AnEmptyFilterIsNoFilter) {
    Reader r;
    r.add("1", "/p/1.jpg");
    r.add("2", "/p/2.jpg");
    EXPECT_EQ(r.masters(nullptr, std::vector<std::string>{}).size(), 2u);
    EXPECT_TRUE(r.m("1").metadataRead);
    EXPECT_TRUE(r.m("2").metadataRead);
    EXPECT_EQ(r.versionIds(), (std::set<std::string>{"v-1", "v-2"}));
}

TEST(FSCatalogDefaults, CancelledScans) {
    Reader r;
    r.add("1", "/p/1.jpg");
    r.add("2", "/p/2.jpg");
    Cancel cancel;
    cancel.cancelled = true;
    EXPECT_TRUE(r.masters(&cancel).empty());
    EXPECT_FALSE(r.fullyLoaded());

    // Cancelled after the first master: the finished one comes back.
    struct CancelAfterFirst : MasterTrigger {
        Cancel* cancel;
        explicit CancelAfterFirst(Cancel* c) : cancel(c) {}
        void trigger(const MasterMediaDefinitionPtr&, double) override { cancel->cancelled = true; }
        void trigger(CatalogError::CatalogReadError) override {}
    };
    cancel.cancelled = false;
    r.setTarget(std::make_shared<CancelAfterFirst>(&cancel));
    EXPECT_EQ(ids(r.masters(&cancel)), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(r.fullyLoaded());
    r.removeTarget();
}

TEST(FSCatalogDefaults, SkippingMetadataStillStoresAndReports) {
    Reader r(CatalogHelperConfiguration{CatalogHelperConfigurationOption::Kind::skipReadMetadataFromDisk});
    r.add("1", "/p/1.jpg");
    auto trigger = std::make_shared<Trigger>();
    r.setTarget(trigger);
    r.masters(nullptr);
    EXPECT_FALSE(r.m("1").metadataRead);
    EXPECT_FALSE(r.m("1").rawRead);
    EXPECT_EQ(trigger->seen.size(), 1u);
    EXPECT_TRUE(r.hasVersion("v-1"));
    EXPECT_FALSE(r.hasVersion("v-9"));
}

TEST(FSCatalogDefaults, VersionsAndTheirDates) {
    Reader r;
    auto d1 = Platform::Date(std::chrono::seconds(1000));
    auto d2 = Platform::Date(std::chrono::seconds(5000));
    r.stored["a"] = std::make_shared<Version>("a", "1", d2);
    r.stored["b"] = std::make_shared<Version>("b", "1", d1);
    r.stored["c"] = std::make_shared<Version>("c", "2");
    EXPECT_EQ(r.earliestVersionCaptureDate(), d1);
    EXPECT_EQ(r.latestVersionCaptureDate(), d2);
    EXPECT_EQ(r.versions(nullptr).size(), 3u);
    Master none("9", std::nullopt);
    EXPECT_FALSE(r.versions(none));
    EXPECT_TRUE(r.incrementalVersions(none).empty());
    r.stored.clear();
    EXPECT_FALSE(r.earliestVersionCaptureDate());
}

namespace {
struct Folder : OrganizationFolderWithVersions {
    std::string id;
    std::set<std::string> versions;
    Folder(std::string id, std::set<std::string> versions) : id(std::move(id)), versions(std::move(versions)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> parentUuid() const override { return std::nullopt; }
    std::string name() const override { return id; }
    std::set<std::string> versionsUuids() const override { return versions; }
};
class FolderReader : public HasFSFolders<Folder> {
public:
    std::map<std::string, std::shared_ptr<const Folder>> folders;
    std::map<std::string, std::shared_ptr<const Folder>>& fsFolders() override { return folders; }
    std::optional<bool> isRootOrganizationFolder(const std::string&) override { return std::nullopt; }
    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Unknown); }
    std::filesystem::path getCatalogURL() const override { return "/"; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    CatalogHelperConfiguration configuration_;
};
} // namespace

TEST(FSCatalogDefaults, Folders) {
    FolderReader r;
    r.folders["f1"] = std::make_shared<Folder>("f1", std::set<std::string>{"v1"});
    r.folders["f2"] = std::make_shared<Folder>("f2", std::set<std::string>{"v2", "v3"});
    EXPECT_EQ(r.organizationFolderIds(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(r.organizationFolder("f2")->uuid(), "f2");
    EXPECT_FALSE(r.organizationFolder("f9"));
    EXPECT_EQ(r.organizationFolders().size(), 2u);
    EXPECT_EQ(r.organizationFolderContainingVersion("v3")->uuid(), "f2");
    EXPECT_FALSE(r.organizationFolderContainingVersion("v9"));
}
