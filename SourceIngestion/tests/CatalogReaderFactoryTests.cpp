#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeCatalogHelper.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using Kind = CatalogHelperConfigurationOption::Kind;
using Persistence::Source;
using Persistence::SourceType;

namespace {

class FakeConfigService final : public Persistence::SourceConfigurationService {
public:
    Shared::SourceConfigPayload payload(const std::string& uuid) override {
        ++reads;
        if (fails)
            throw std::runtime_error("no payload");
        lastUuid = uuid;
        return stored;
    }
    std::optional<Persistence::SourceConfigurationChangeOrder>
    updatePayload(const Shared::SourceConfigPayload&, const std::string&, const std::optional<std::string>&) override {
        return std::nullopt;
    }
    Shared::SourceConfigPayload defaultPayload() const override { return {}; }
    void invalidate(const std::optional<std::string>&) override {}
    void prime(const Shared::SourceConfigPayload&, const std::string&) override {}

    Shared::SourceConfigPayload stored;
    bool fails = false;
    std::atomic<int> reads{0};
    std::string lastUuid;
};

Source source(SourceType type, const std::string& url = "file:///photos/Cat.lrcat",
              Persistence::SourceSubType subType = Persistence::SourceSubType::UserSource) {
    Source s;
    s.id = 7;
    s.name = "Cat";
    s.url = url;
    s.type = type;
    s.sourceSubType = subType;
    s.setInternalUuid("INTERNAL-1");
    s.setExternalId("EXTERNAL-1");
    return s;
}

std::vector<Kind> kinds(const CatalogHelperConfiguration& configuration) {
    std::vector<Kind> out;
    for (auto& option : configuration)
        out.push_back(option.kind());
    return out;
}

struct Rig {
    QuilloTest::TempDir dir;
    std::shared_ptr<InMemoryCatalogReaderCache> cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<FakeConfigService> config = std::make_shared<FakeConfigService>();
    std::atomic<int> helpersMade{0};
    std::atomic<int> detections{0};
    std::vector<Kind> lastOptions;
    std::function<CatalogHelperPtr(const std::string&)> helperFor = [](const std::string& path) {
        return std::make_shared<FakeCatalogHelper>(path);
    };
    CatalogType detected = CatalogType::lightroom();
    bool detectionThrows = false;
    bool dxo = false, on1 = false;
    std::mutex mutex;

    Rig() {
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    }

    CatalogHelperMaking making() {
        CatalogHelperMaking m;
        m.catalogType = [this](const std::string&) {
            ++detections;
            if (detectionThrows)
                throw std::runtime_error("nothing there");
            return detected;
        };
        m.localHelper = [this](const std::string& path, const CatalogHelperConfiguration& options) {
            ++helpersMade;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard lock(mutex);
            lastOptions = kinds(options);
            return helperFor(path);
        };
        m.cloudHelper = [this](const CatalogType&, const std::string& path, const CatalogHelperConfiguration&) {
            ++helpersMade;
            return helperFor(path);
        };
        m.isInstalled = [this](Persistence::ManagedSoftwareKind kind) {
            return kind == Persistence::ManagedSoftwareKind::DxOPhotoLab ? dxo : on1;
        };
        return m;
    }

    CatalogReaderFactory factory(CatalogReaderFactoryConfig cfg = {}) {
        return CatalogReaderFactory(cfg, cache, queue, config, making());
    }
};

} // namespace

struct OptionCase {
    const char* name;
    SourceType type;
    Persistence::SourceSubType subType;
    CatalogReaderFactoryConfig config;
    bool dxo, on1;
    std::vector<Kind> expected;
};

TEST(CatalogReaderFactoryOptions, ReaderOptionsFollowTheSourceAndTheConfiguration) {
    using ST = Persistence::SourceSubType;
    const std::vector<OptionCase> cases = {
        {"lightroom, flags off", SourceType::Lightroom, ST::UserSource, {}, false, false,
         {Kind::skipReadMetadataFromDisk, Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring}},
        {"lightroom, both flags", SourceType::Lightroom, ST::UserSource, {std::nullopt, true, true, false}, false, false,
         {Kind::skipReadMetadataFromDisk, Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring,
          Kind::useAppleAPIifPossible, Kind::processPhotoStreams}},
        {"folder, no XMP versions", SourceType::Finder, ST::UserSource, {}, false, false,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::stopRecursionForFolders,
          Kind::finderExcludeXmpVersion}},
        {"folder, XMP versions", SourceType::Finder, ST::UserSource, {std::nullopt, false, false, true}, false, false,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::stopRecursionForFolders}},
        {"google photos, all flags", SourceType::GooglePhotos, ST::UserSource, {std::nullopt, true, true, false}, false,
         false,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::useAppleAPIifPossible,
          Kind::processPhotoStreams, Kind::stopRecursionForFolders, Kind::finderExcludeXmpVersion}},
        {"imovie", SourceType::iMovie, ST::UserSource, {std::nullopt, false, false, true}, false, false,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::stopRecursionForFolders}},
        {"hidden managed, nothing installed", SourceType::Finder, ST::HiddenManagedSource,
         {std::nullopt, false, false, true}, false, false,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::stopRecursionForFolders,
          Kind::finderExcludeVersionWithoutAppSpecificSideCar}},
        {"hidden managed, both installed", SourceType::Finder, ST::HiddenManagedSource,
         {std::nullopt, false, false, true}, true, true,
         {Kind::skipReadRawDataFromDisk, Kind::skipProgressMonitoring, Kind::stopRecursionForFolders,
          Kind::finderFilterOnSideCar, Kind::finderExcludeVersionWithoutAppSpecificSideCar}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dxo = c.dxo;
        rig.on1 = c.on1;
        auto options = rig.factory(c.config).helperConfiguration(source(c.type, "file:///f/", c.subType), false, {});
        EXPECT_EQ(kinds(options), c.expected);
        for (auto& option : options)
            if (option.kind() == Kind::finderFilterOnSideCar) {
                EXPECT_EQ(option.sideCarTypes(), (std::vector<SideCarType>{SideCarType::dxo, SideCarType::on1}));
            }
    }
}

TEST(CatalogReaderFactoryOptions, OnlyOneManagedApplicationGivesOneSideCarKind) {
    Rig rig;
    rig.on1 = true;
    auto options = rig.factory().helperConfiguration(
        source(SourceType::Finder, "file:///f/", Persistence::SourceSubType::HiddenManagedSource), false, {});
    bool found = false;
    for (auto& option : options)
        if (option.kind() == Kind::finderFilterOnSideCar) {
            found = true;
            EXPECT_EQ(option.sideCarTypes(), std::vector<SideCarType>{SideCarType::on1});
        }
    EXPECT_TRUE(found);
}

struct KindCase {
    const char* name;
    bool throws;
    CatalogType kind;
    bool keepsSkipMetadata;
};

TEST(CatalogReaderFactoryHelpers, DetectedKindDecidesWhetherMetadataIsReadFromDisk) {
    const std::vector<KindCase> cases = {
        {"lightroom", false, CatalogType::lightroom(), true},
        {"undetectable", true, CatalogType::unknown(), true},
        {"file system", false, CatalogType::fileSystem(), false},
        {"google photos", false, CatalogType::googlePhotos(), false},
        {"final cut", false, CatalogType::finalCutPro(), false},
        {"imovie", false, CatalogType::iMovie(), false},
        {"premiere", false, CatalogType::premierePro(), false},
        {"capture one", false, CatalogType::captureOne(), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.detected = c.kind;
        rig.detectionThrows = c.throws;
        auto helper = rig.factory().makeCatalogHelper(source(SourceType::Lightroom), false, {});
        ASSERT_NE(helper, nullptr);
        bool skips = std::count(rig.lastOptions.begin(), rig.lastOptions.end(), Kind::skipReadMetadataFromDisk) > 0;
        EXPECT_EQ(skips, c.keepsSkipMetadata);
    }
}

TEST(CatalogReaderFactoryHelpers, CloudSourcesNeverGoThroughKindDetection) {
    for (auto type : {SourceType::Instagram, SourceType::LightroomCloud}) {
        Rig rig;
        EXPECT_NE(rig.factory().makeCatalogHelper(source(type, "file:///cloud/acct"), false, {}), nullptr);
        EXPECT_EQ(rig.detections.load(), 0);
    }
}

TEST(CatalogReaderFactoryHelpers, MissingOrIncompleteHelpersAreTypedErrors) {
    Rig rig;
    rig.helperFor = [](const std::string&) { return CatalogHelperPtr(); };
    try {
        rig.factory().catalogReader(source(SourceType::Lightroom));
        FAIL() << "no helper must fail";
    } catch (const CatalogReaderFactoryError& e) {
        EXPECT_EQ(e, CatalogReaderFactoryError::couldNotCreateHelper(source(SourceType::Lightroom)));
    }
    rig.helperFor = [](const std::string& path) { return std::make_shared<TriggerOnlyHelper>(path); };
    try {
        rig.factory().catalogReader(source(SourceType::Lightroom));
        FAIL() << "a helper without versions must fail";
    } catch (const CatalogReaderFactoryError& e) {
        EXPECT_EQ(e.code(), CatalogReaderFactoryError::Code::catalogWithoutMandatoryConformances);
    }
    EXPECT_EQ(rig.cache->count(), 0u);
}

TEST(CatalogReaderFactoryHelpers, HelpersWithTheirOwnCatalogIdGetTheSourceExternalId) {
    Rig rig;
    rig.helperFor = [](const std::string& path) { return std::make_shared<CustomUuidHelper>(path); };
    auto helper = rig.factory().makeCatalogHelper(source(SourceType::Lightroom), false, {});
    EXPECT_EQ(std::dynamic_pointer_cast<CustomUuidHelper>(helper)->uuid, "EXTERNAL-1");
}

TEST(CatalogReaderFactory, ACachedReaderIsReturnedWithoutBuildingOrReadingThePayload) {
    Rig rig;
    auto factory = rig.factory();
    auto finder = source(SourceType::Finder, "file:///photos/folder/");
    auto first = factory.catalogReader(finder);
    EXPECT_EQ(rig.config->reads.load(), 1);
    EXPECT_EQ(rig.config->lastUuid, finder.internalUuid());
    auto again = factory.catalogReader(finder);
    EXPECT_EQ(first, again);
    EXPECT_EQ(rig.helpersMade.load(), 1);
    EXPECT_EQ(rig.config->reads.load(), 1);
    EXPECT_EQ(rig.cache->catalogReader("file:///photos/folder"), first);
}

TEST(CatalogReaderFactory, AnUnreadablePayloadStillGivesAReader) {
    Rig rig;
    rig.config->fails = true;
    EXPECT_NE(rig.factory().catalogReader(source(SourceType::Finder, "file:///photos/folder/")), nullptr);
    EXPECT_EQ(rig.lastOptions[2], Kind::stopRecursionForFolders);
}

TEST(CatalogReaderFactory, ManyThreadsAskingForOneSourceGetOneReader) {
    Rig rig;
    auto factory = rig.factory();
    constexpr int threads = 32;
    std::vector<std::shared_ptr<CatalogReader>> got(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] { got[i] = factory.catalogReader(source(SourceType::Lightroom)); });
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(rig.helpersMade.load(), 1);
    for (auto& reader : got)
        EXPECT_EQ(reader, got.front());
}

TEST(CatalogReaderFactory, CreateReaderLoadsForTheSessionOrReleasesTheReader) {
    Rig rig;
    std::shared_ptr<FakeCatalogHelper> helper;
    rig.helperFor = [&](const std::string& path) {
        helper = std::make_shared<FakeCatalogHelper>(path);
        helper->loadAnswer = false;
        return helper;
    };
    auto factory = rig.factory();
    auto lightroom = source(SourceType::Lightroom);
    try {
        factory.createCatalogReader("SESSION-1", lightroom);
        FAIL() << "a catalog that does not load must fail";
    } catch (const CatalogReaderFactoryError& e) {
        EXPECT_EQ(e, CatalogReaderFactoryError::couldNotReadCatalog(lightroom, "SESSION-1"));
        EXPECT_EQ(e.sessionUuid(), "SESSION-1");
    }
    EXPECT_EQ(rig.cache->count(), 0u);
    rig.helperFor = [&](const std::string& path) {
        helper = std::make_shared<FakeCatalogHelper>(path);
        return helper;
    };
    auto reader = factory.createCatalogReader("SESSION-1", lightroom);
    EXPECT_EQ(rig.helpersMade.load(), 2); // a fresh helper after the failure
    EXPECT_EQ(helper->loads.load(), 1);
    EXPECT_EQ(rig.cache->catalogReader(lightroom.url), reader);
}

TEST(CatalogReaderFactory, CreateReaderReleasesTheReaderWhenLoadingThrows) {
    Rig rig;
    rig.helperFor = [](const std::string& path) {
        auto helper = std::make_shared<FakeCatalogHelper>(path);
        helper->loadThrows = true;
        return helper;
    };
    EXPECT_THROW(rig.factory().createCatalogReader("S", source(SourceType::Lightroom)), std::runtime_error);
    EXPECT_EQ(rig.cache->count(), 0u);
}

TEST(CatalogReaderFactory, AFolderThatIsNoCatalogIsReadAsAFolderSource) {
    Rig rig;
    QuilloTest::TempDir folder;
    auto reader = rig.factory().catalogReader(folder.path());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(rig.config->reads.load(), 1); // folder sources read their exclusion rules
    EXPECT_EQ(rig.cache->count(), 1u);
}
