#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntityConcepts.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/tests/FakeCatalogReader.h"

using namespace CatalogKit;

namespace {

// A version fingerprint as a reader keeps one: identity and last change.
struct VersionPrint {
    std::string uuid;
    std::chrono::seconds timestamp;
    friend bool operator==(const VersionPrint&, const VersionPrint&) = default;
    bool isDifferentVersion(const VersionPrint& other) const { return uuid != other.uuid; }
    bool isModifiedVersion(const VersionPrint& other) const {
        return uuid == other.uuid && timestamp != other.timestamp;
    }
};

struct MasterPrint {
    std::string uuid;
    friend bool operator==(const MasterPrint&, const MasterPrint&) = default;
};

struct Unhashed {
    int value = 0;
    friend bool operator==(const Unhashed&, const Unhashed&) = default;
};

struct Masters {
    using MasterDefinition = CatalogKitTest::FakeMaster;
    std::vector<CatalogKitTest::FakeMaster> items;
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

struct Numbers {
    using MasterDefinition = CatalogKitTest::FakeMaster;
    std::vector<int> items;
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

} // namespace

template <> struct std::hash<VersionPrint> {
    std::size_t operator()(const VersionPrint& p) const noexcept {
        return std::hash<std::string>{}(p.uuid) ^ std::hash<long long>{}(p.timestamp.count());
    }
};
template <> struct std::hash<MasterPrint> {
    std::size_t operator()(const MasterPrint& p) const noexcept { return std::hash<std::string>{}(p.uuid); }
};

static_assert(FingerPrintedVersion<VersionPrint>);
static_assert(FingerPrintedMaster<VersionPrint>);
static_assert(FingerPrintedMaster<MasterPrint>);
static_assert(!FingerPrintedVersion<MasterPrint>, "a version fingerprint compares identity and change");
static_assert(!FingerPrintedMaster<Unhashed>, "a fingerprint hashes");

static_assert(MasterIterator<Masters>);
static_assert(std::is_base_of_v<HasAsyncLoading, HasProgressiveMasterLoading> &&
              std::is_base_of_v<HasMasterParsingWithNoCache, HasProgressiveMasterLoading>);
static_assert(!MasterIterator<Numbers>, "the elements are the named masters");
static_assert(!MasterIterator<std::vector<CatalogKitTest::FakeMaster>>, "the master type is named");

TEST(CatalogEntityConcepts, AMasterSequenceIsWalkedAsItsMasters) {
    Masters masters;
    const std::optional<std::string> path = std::string("/p/a.jpg"), none;
    masters.items.emplace_back("a", path);
    masters.items.emplace_back("b", none);
    auto names = [](const MasterIterator auto& sequence) {
        std::vector<std::string> out;
        for (const CatalogKit::MasterDefinition& master : sequence)
            out.push_back(master.fileName().value_or("-"));
        return out;
    };
    EXPECT_EQ(names(masters), (std::vector<std::string>{"a.jpg", "-"}));
}

TEST(CatalogEntityConcepts, AVideoWithFilePropertiesIsFoundAmongVideoMasters) {
    struct Reading : HasVideoMasterFileProperties {
        int reads = 0;
        std::string uuid() const override { return "v"; }
        std::optional<std::string> masterPath() const override { return std::nullopt; }
        void loadVideoFileProperties() override { ++reads; }
    };
    auto video = std::make_shared<Reading>();
    std::shared_ptr<VideoMasterDefinition> asVideo = video;
    auto* reading = dynamic_cast<HasVideoMasterFileProperties*>(asVideo.get());
    ASSERT_NE(reading, nullptr);
    reading->loadVideoFileProperties();
    EXPECT_EQ(video->reads, 1);
    CatalogKitTest::FakeVideo plain("p");
    EXPECT_EQ(dynamic_cast<const HasVideoMasterFileProperties*>(static_cast<const VideoMasterDefinition*>(&plain)),
              nullptr);
}
