/*
 * Runs the saga that lists a catalog's masters and schedules them, with the small image filter
 * switched on and one read error in the middle. A fake helper feeds masters and the error to the
 * reader's target, and the saga sorts what arrives. The point is that three outcomes stay apart:
 * scheduled, left out by the filter, and not readable.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// A square photo whose one side serves as width and height, so a single number decides whether the
// size filter drops it. Id a gives the path /photos/a.jpg.
class Photo : public CatalogKit::MasterDefinition {
public:
    Photo(std::string id, double side) : id_(std::move(id)), side_(side) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return "/photos/" + id_ + ".jpg"; }
    std::optional<double> fileWidth() const override { return side_; }
    std::optional<double> fileHeight() const override { return side_; }

private:
    std::string id_;
    double side_;
};

// Two readable photos, one small one, and a master whose read fails.
class HelperWithAnUnreadableMaster final : public FakeCatalogHelper {
public:
    explicit HelperWithAnUnreadableMaster(std::filesystem::path url) : FakeCatalogHelper(std::move(url)) {}
    // The target is shared with masters, which may run on another thread, so each access to it
    // takes the mutex.
    void setTarget(std::shared_ptr<MasterTrigger> target) override {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }
    void removeTarget() override {
        std::lock_guard lock(mutex_);
        target_.reset();
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef,
                                             const std::optional<std::vector<std::string>>&) override {
        // Copies the pointer under the lock and triggers after releasing it. A trigger that called
        // removeTarget on the same thread would otherwise block on the mutex, and the copy keeps
        // the target alive if it is removed meanwhile.
        std::shared_ptr<MasterTrigger> target;
        {
            std::lock_guard lock(mutex_);
            target = target_;
        }
        std::vector<MasterDefinitionPtr> read;
        // Sides 1000 and 800 stay, and 90 is small enough to be filtered. The small one sits in
        // the middle, so b shows that the listing goes on past it.
        for (const auto& [id, side] : std::vector<std::pair<std::string, double>>{{"a", 1000}, {"small", 90}, {"b", 800}}) {
            auto master = std::make_shared<Photo>(id, side);
            read.push_back(master);
            if (target)
                target->trigger(master, 1.0);
            // The read error follows small and comes before b, so an early stop would lose b. It
            // carries no master id, which is why such a master can be counted but not named.
            if (target && id == "small")
                target->trigger(CatalogError::CatalogReadError::missingFilePath);
        }
        // Holds the three photos. The failed read appears only through the trigger, never in this
        // list.
        return read;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<MasterTrigger> target_;
};

} // namespace

TEST(PartialProcessingListing, CountsTheMastersItCouldNotReadAndNamesThoseTheFilterLeftOut) {
    QuilloTest::TempDir dir;
    // Kept in the temporary folder, so the setting below does not reach other tests.
    Platform::UserDefaults defaults("partial-listing", dir.path() / "Defaults");
    // Turns the filter on. Without it nothing would ask for small to be left out.
    defaults.set(Platform::JSON(true), "ExcludeSmallImagesFromIngestion");
    MessageQueue::MessageDatabaseOptions options;
    options.folder = dir.path() / "Queue";
    // The subfolder is created before the queue database is opened in it.
    std::filesystem::create_directories(options.folder);
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto readers = std::make_shared<InMemoryCatalogReaderCache>();
    auto processingCache = std::make_shared<SourceProcessingCache>(nullptr);
    auto sourceService = std::make_shared<FolderSourceService>();

    Persistence::Source source;
    source.id = 7;
    source.name = "Trip";
    source.type = Persistence::SourceType::Finder;
    source.url = "file:///photos/trip";
    source.setInternalUuid("SRC");
    // The reader is cached under the source's own url, the key that belongs to the source handed
    // to the saga.
    auto reader = CatalogReader::make(std::make_shared<HelperWithAnUnreadableMaster>("/photos/trip"));
    readers->setCatalogReader(source.url, reader);
    // The aggregate is stored before the saga runs, and the saga receives this same cache.
    processingCache->createSourceCache(sourceService->createSourceAggregate(*reader, source));

    ScheduleListOfCatalogMastersSagaDependencies d;
    // Built on the defaults object changed above, which is how the filter setting reaches the
    // saga.
    d.config = std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root");
    d.sourceService = sourceService;
    d.catalogReaderCache = readers;
    d.commandScheduler =
        std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
    d.sourceProcessingCache = processingCache;
    ScheduleListOfCatalogMastersSaga saga(d);
    auto result = saga.execute(ScheduleListOfCatalogMastersCommand(source, std::nullopt, true, true, "PASS", "PASS",
                                                                   MetadataOnlyMasters::none()));
    // On failure the event's own description is printed, which tells more than a false value.
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    // Of the three masters delivered, a and b are scheduled. Having b here proves that the error
    // before it did not end the listing.
    EXPECT_EQ(result.successEvent()->scheduledMastersUuids, (std::set<std::string>{"a", "b"}));
    // Just the error is counted. The filtered photo was read properly and must not raise this
    // number to 2.
    EXPECT_EQ(saga.unreadMastersCount(), 1);
    EXPECT_EQ(saga.filteredCatalogMasterIds(), (std::vector<std::string>{"small"}));
}
