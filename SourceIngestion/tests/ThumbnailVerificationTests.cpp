// Verification of a master's thumbnails and the batch buffer of extracted videos.

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "SourceIngestion/tests/ThumbnailServiceFixture.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailEventBuffer.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/VerifyMasterThumbnailsSaga.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// Stands in for the event bus. It keeps the published events in order for the tests to inspect,
// and it can be told to refuse them.
class RecordingBus final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        // Thrown before the event is stored, so events holds just what was accepted.
        if (refuse)
            throw std::runtime_error("bus down");
        events.push_back(std::move(event));
    }
    // Returns at once without starting the work or waiting, since these tests do not wait for
    // events.
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<Shared::EventPtr> events;
    bool refuse = false;
};

// Only the status rows of a master are read by the verification.
class StatusRows final : public ThumbnailRepository {
public:
    // Handed out whichever uuid is asked for, so a test describes one master at a time.
    std::vector<RepresentationThumnbnailIntegrity> rows;
    bool fails = false;
    std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string&) override { return {}; }
    std::optional<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregate(const std::string&) override {
        return std::nullopt;
    }
    std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string&, bool, const std::optional<std::vector<std::string>>&) override {
        return {};
    }
    MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& a) override {
        return a;
    }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string&) override { return rows; }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrityForMaster(const std::string&) override {
        // Simulates a database error in the one query that the verification makes.
        if (fails)
            throw std::runtime_error("database is locked");
        return rows;
    }
};

struct ThumbnailVerificationTest : ::testing::Test {
    SourceIngestionTests::ThumbnailServiceFixture media;
    QuilloTest::TempDir defaultsDir{"verify-defaults"};
    std::shared_ptr<SourceIngestionAppConfig> config =
        std::make_shared<SourceIngestionAppConfig>(Platform::UserDefaults("verify", defaultsDir.path()));
    std::shared_ptr<StatusRows> repository = std::make_shared<StatusRows>();
    QuilloTest::RecordingLogger log;
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    VerifyMasterThumbnailsSaga saga{repository, std::make_shared<ThumbnailDetectionService>(config, media.service),
                                    log.logger()};

    // The constructor of the saga takes no publisher, so it is attached here, before a test can
    // call execute.
    ThumbnailVerificationTest() { saga.eventPublisherDelegate = bus; }

    // A version whose three configured thumbnails are recorded and on disk.
    void addComplete(const std::string& uuid) {
        // The sizes come from the same config as those the detection service checks. The format is
        // JPEG because the status below has no heicFormat bit.
        for (auto size : config->thumbnailSizes()) {
            auto url = *media.service->imageThumbnailURL(3, uuid, size, Core::ThumbnailFormat::JPEG);
            std::filesystem::create_directories(url.parent_path());
            std::ofstream(url) << "x";
        }
        repository->rows.push_back(
            {uuid, {Status::miniIsPresent, Status::mediumIsPresent, Status::largeIsPresent}, 3, "S", "M",
             Persistence::MediaFileTypes::image});
    }
    // No status bits and no files, so the detection service reports this version as missing.
    void addMissing(const std::string& uuid) {
        repository->rows.push_back({uuid, {}, 3, "S", "M", Persistence::MediaFileTypes::image});
    }
    // Leaves out the other log levels, so the exact comparisons in the tests do not depend on
    // informational lines.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == spdlog::level::warn)
                out.push_back(line.text);
        return out;
    }
};

} // namespace

TEST_F(ThumbnailVerificationTest, EmptyListIsASuccess) {
    // A version without a thumbnail exists but is not listed in the command. Success therefore
    // shows that the rows are narrowed to the listed versions.
    addMissing("AAAA0001");
    auto result = saga.execute(VerifyMasterThumbnailsCommand("S", "M", {}, std::nullopt, "X"));
    ASSERT_TRUE(result.successEvent());
    EXPECT_TRUE(result.successEvent()->versionsUuids.empty());
    // The outcome is returned and also published, exactly once.
    EXPECT_EQ(bus->events.size(), 1u);
}

TEST_F(ThumbnailVerificationTest, ListedVersionsWithoutThumbnailFailWithTheirCount) {
    addComplete("AAAA0001");
    addMissing("AAAA0002");
    addMissing("AAAA0003");
    addMissing("AAAA0004"); // not listed: never reported
    // Three versions are listed. AAAA0001 is complete, which leaves AAAA0002 and AAAA0003, hence
    // the count of 2. The failure names these two and not the whole list.
    auto result = saga.execute(
        VerifyMasterThumbnailsCommand("S", "M", {"AAAA0001", "AAAA0002", "AAAA0003"}, std::string("/p/m.jpg"), "X"));
    ASSERT_TRUE(result.failureEvent());
    const auto failure = *result.failureEvent();
    EXPECT_EQ(failure.error, "2 representation(s) without thumbnail");
    EXPECT_EQ(failure.versionsUuids, (std::set<std::string>{"AAAA0002", "AAAA0003"}));
    ASSERT_TRUE(failure.masterPath);
    EXPECT_EQ(*failure.masterPath, "/p/m.jpg");
    EXPECT_EQ(failure.sessionUuid, "X");
    // With a path in the command, the warning names the master by its path.
    EXPECT_EQ(warnings(), std::vector<std::string>{"[VerifyMasterThumbnailsSaga] 2 representation(s) without thumbnail for /p/m.jpg"});
}

TEST_F(ThumbnailVerificationTest, WarningNamesTheMasterWithoutPath) {
    addMissing("AAAA0002");
    // Without a path the warning falls back to the uuid of the master, here M.
    saga.execute(VerifyMasterThumbnailsCommand("S", "M", {"AAAA0002"}, std::nullopt, "X"));
    EXPECT_EQ(warnings(), std::vector<std::string>{"[VerifyMasterThumbnailsSaga] 1 representation(s) without thumbnail for M"});
}

TEST_F(ThumbnailVerificationTest, ListingErrorFailsWithItsTextAndNoWarning) {
    repository->fails = true;
    // The bus refuses as well, so the failure event cannot be published either. Neither exception
    // may leave execute, and the result must carry the database error and not the text of the bus.
    bus->refuse = true;
    auto result = saga.execute(VerifyMasterThumbnailsCommand("S", "M", {"AAAA0002"}, std::nullopt, "X"));
    ASSERT_TRUE(result.failureEvent());
    EXPECT_EQ(result.failureEvent()->error, "database is locked");
    // No version could be checked, so the failure names the full list from the command.
    EXPECT_EQ(result.failureEvent()->versionsUuids, std::set<std::string>{"AAAA0002"});
    EXPECT_TRUE(warnings().empty());
}

TEST(ThumbnailEventBufferTests, FlushPublishesAndKeepsTheBufferWhenRefused) {
    auto bus = std::make_shared<RecordingBus>();
    ThumbnailEventBuffer buffer(bus);
    // Flushing an empty buffer is not skipped: it still publishes an event, with an empty list.
    buffer.flush();
    ASSERT_EQ(bus->events.size(), 1u);
    // A cast to a reference throws if the event has another type, so the type is checked together
    // with the content.
    EXPECT_TRUE(dynamic_cast<const BatchOfVideoContentExtracted&>(*bus->events[0]).representationUuidComputed.empty());

    buffer.representationsUuidBuffer = {"a", "b"};
    bus->refuse = true;
    // The exception must reach the caller, and the buffer may be emptied only after the bus has
    // accepted the event. Emptied earlier, the two uuids would be lost.
    EXPECT_THROW(buffer.flush(), std::runtime_error);
    EXPECT_EQ(buffer.representationsUuidBuffer, (std::vector<std::string>{"a", "b"}));
    bus->refuse = false;
    // The second attempt sends the same two uuids again, now with success, and empties the buffer.
    buffer.flush();
    EXPECT_TRUE(buffer.representationsUuidBuffer.empty());
    // The last event is the one to look at, because the first is the empty batch from the start of
    // the test and the refused one was not recorded.
    EXPECT_EQ(dynamic_cast<const BatchOfVideoContentExtracted&>(*bus->events.back()).representationUuidComputed,
              (std::vector<std::string>{"a", "b"}));
}
