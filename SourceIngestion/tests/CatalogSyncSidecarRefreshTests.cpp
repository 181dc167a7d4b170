/*
 * Checks StaleSideCarRefresher, whose boolean answer says whether a write to sidecars may go
 * ahead. It compares the modification date of each sidecar with the date of its last read; when
 * one is too new, it queues a command to read the files again and waits on the event bus for the
 * outcome that carries the ingestionUuid of that command. No real ingestion runs here: refresh()
 * blocks the test thread while a thread from answering() waits for the queued command and
 * publishes the outcome. Such a thread must be started before refresh() and joined after it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AnnouncedWriteFakes.h"
#include "AnnouncedWriteRefreshes.h"
#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "Shared/DDD/CombineEventBus.h"
#include "SourceIngestion/CatalogSync/Application/StaleSideCarRefresher.h"
#include "tests/support/Eventually.h"

using namespace SourceIngestionTests;
using Persistence::FinderFile;
namespace fs = std::filesystem;

namespace {

// A whole millisecond, so stored dates keep it exactly.
const Platform::Date reference = Platform::Date(std::chrono::milliseconds(1'800'000'000'000));

struct StaleSideCars : ::testing::Test, AnnouncedWriteRig {
    // The refresher is made in the body because it needs the scheduler and log of the base and the
    // bus member, which are all constructed by then. Representation 'R1' belongs to master 1, and
    // this is how refresh() gets from "R1" to IMG_1.CR3 and its sidecars.
    StaleSideCars() {
        refresher = std::make_shared<StaleSideCarRefresher>(std::make_shared<SourceSyncRepository>(app.connection),
                                                            scheduler, bus, log.logger());
        master = dir.write("IMG_1.CR3", "raw");
        addMaster(1, "E1", "IMG_1.CR3");
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight) VALUES (1, 1, 1, 'R1', 'V1', 3, 0, 1, 1)");
    }
    // A sidecar on disk modified `secondsAfter` its stored read, when stored.
    fs::path sideCar(const std::string& name, double secondsAfter, bool stored = true) {
        auto path = dir.write(name, "xmp");
        // Setting the time by hand makes the lead over the stored date exactly `secondsAfter`,
        // whatever the time of the test run.
        setModificationDate(path, after(reference, secondsAfter));
        // Without a row there is no stored read date, and the refresher has to use the last
        // ingestion of the source instead.
        if (stored) {
            FinderFile row;
            row.uuid = Platform::UUID().uuidString();
            row.nodeUuid = CatalogKit::readNodeIdentity(path)->nodeUuid;
            row.parentNodeUuid = CatalogKit::readNodeIdentity(dir.path())->nodeUuid;
            row.catalogIntegrityUuid = "S1";
            row.name = name;
            row.creationDate = row.attributeModificationDate = row.contentModificationDate = reference;
            app.write([&](CorePersistence::Database& db) { CorePersistence::insert(db, row); });
        }
        return path;
    }
    // Publishes the outcomes once the refresh is queued.
    std::thread answering(std::function<void(const ProcessExistingSourceCommand&)> answer) {
        // The callback is captured by value because the parameter is gone once this method
        // returns. The fixture is captured by pointer, so the thread must be joined within the
        // test.
        return std::thread([this, answer] {
            // The limit lets the thread end, and the join return, even if no command is ever
            // queued.
            bool queued = QuilloTest::eventually([&] { return !queuedRefreshes(*queue).empty(); },
                                                 std::chrono::seconds(30));
            if (queued)
                answer(queuedRefreshes(*queue).front());
        });
    }
    // Blocks until an outcome arrives or `timeOut` seconds have passed.
    bool refresh(double timeOut = 30) { return refresher->refreshStaleSideCars(source, {"R1"}, timeOut); }

    std::shared_ptr<Shared::CombineEventBus> bus = std::make_shared<Shared::CombineEventBus>();
    std::shared_ptr<StaleSideCarRefresher> refresher;
    fs::path master;
};

ExistingSourceProcessedSuccess success(const std::string& session) {
    ExistingSourceProcessedSuccess event;
    event.sessionUuid = session;
    return event;
}

} // namespace

TEST_F(StaleSideCars, OnlyFolderSourcesWithRepresentationsAreChecked) {
    // Five seconds newer than its read, so it would count as stale. The two calls below return
    // true because of the source type and the empty list, not because the files are unchanged.
    sideCar("IMG_1.xmp", 5);
    auto catalog = source;
    catalog.type = Persistence::SourceType::Lightroom;
    EXPECT_TRUE(refresher->refreshStaleSideCars(catalog, {"R1"}, 1));
    EXPECT_TRUE(refresher->refreshStaleSideCars(source, {}, 1));
    EXPECT_TRUE(queuedRefreshes(*queue).empty());
}

TEST_F(StaleSideCars, NothingStaleWritesAtOnce) {
    // A lead of 0.9 s is still accepted, while the next test shows that 1.0 s counts as stale.
    sideCar("IMG_1.xmp", 0.9);
    // Never read, and the source never ingested: not stale.
    sideCar("IMG_1.cr3.xmp", 100, false);
    EXPECT_TRUE(refresh());
    EXPECT_TRUE(queuedRefreshes(*queue).empty());
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());
}

TEST_F(StaleSideCars, StaleSidecarsAreReadAgainAndTheirOwnOutcomeAwaited) {
    const auto a = sideCar("IMG_1.xmp", 1.0);
    // The second sidecar is named after the whole file name, with the extension in another case
    // than IMG_1.CR3. Both namings must be found for the one master.
    const auto b = sideCar("IMG_1.cr3.xmp", 30);
    auto answer = answering([this](const ProcessExistingSourceCommand& command) {
        // An outcome of some other session comes first; the one that belongs to this refresh
        // carries the ingestionUuid of the command.
        bus->publish(success("ANOTHER-PASS"));
        bus->publish(success(command.ingestionUuid()));
    });
    const bool written = refresh();
    // Joined before any ASSERT, since an early return with a joinable thread would end the whole
    // process.
    answer.join();
    EXPECT_TRUE(written);
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    std::vector<std::string> expected{master.string(), a.string(), b.string()};
    // The command lists its paths in sorted order, the master among them, and the comparison
    // depends on that order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(commands[0].processingMode, ProcessingMode::MasterPathsMetadataOnly(expected));
    EXPECT_TRUE(commands[0].isSynchronizedIngestion);
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': 2 sidecar(s) changed since Quillo read them, read again "
                                  "before writing")
                  .size(),
              1u);
}

TEST_F(StaleSideCars, AFailedPassOrNoOutcomeForbidsTheWrite) {
    sideCar("IMG_1.xmp", 2);
    auto answer = answering([this](const ProcessExistingSourceCommand& command) {
        bus->publish(ExistingSourceProcessedError(source, "reader gone", command.ingestionUuid()));
    });
    EXPECT_FALSE(refresh());
    answer.join();
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': the sidecars were not read again before writing: "
                                  "ExistingSourceProcessedError(error: \"reader gone\"")
                  .size(),
              1u);

    // Queues a second pass that nobody answers, so the wait runs out after 0.2 s. That also
    // forbids the write, but is logged with a different text than a failed pass.
    EXPECT_FALSE(refresh(0.2));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': cannot read the changed sidecars again before writing: ")
                  .size(),
              1u);
}

TEST_F(StaleSideCars, WithoutAStoredReadTheLastIngestionIsTheReference) {
    sideCar("IMG_1.xmp", 3, false);
    // With no stored row, a sidecar 3 s newer than this date is stale. In NothingStaleWritesAtOnce
    // this date is not set, and a sidecar 100 s newer is let through.
    source.lastIngestionDate = reference;
    auto answer = answering([this](const ProcessExistingSourceCommand& command) {
        bus->publish(success(command.ingestionUuid()));
    });
    EXPECT_TRUE(refresh());
    answer.join();
    EXPECT_EQ(queuedRefreshes(*queue).size(), 1u);
}

TEST_F(StaleSideCars, AnUnreadableDatabaseForbidsTheWrite) {
    // Looking up the representation now fails. The error must turn into false and a log line, not
    // leave refreshStaleSideCars as an exception.
    app.execute("ALTER TABLE representation RENAME TO representationAway");
    EXPECT_FALSE(refresh());
    EXPECT_EQ(log.linesContaining("cannot read the changed sidecars again before writing: ").size(), 1u);
}
