// The thumbnail repository over a migrated catalog database.

#include <gtest/gtest.h>

#include "CorePersistence/Records/Record.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"
#include "SourceIngestion/tests/MigratedAppDatabase.h"

using namespace SourceIngestion;
using CorePersistence::Database;
using CorePersistence::StatementArguments;
using CorePersistence::toDatabaseValue;
using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// Converts each value for the database and keeps the order, which must be that of the question
// marks in the statement.
template <typename... T> StatementArguments arguments(const T&... values) {
    return StatementArguments{toDatabaseValue(values)...};
}

// Each test starts from a migrated database with one volume, one path location and two sources,
// because masters and representations refer to such rows. The helpers take explicit row ids so
// that tests can link the rows directly. The repository uses the connection of app and is
// therefore declared after it.
class ThumbnailRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///Volumes/Photos/', 2, 0)");
        app.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (5, 'L5', 1, '2024/Trip')");
        addSource(1, "S1");
        addSource(2, "S2");
    }
    // The uuid is bound three times: as the end of the url, as internalUuid and as externalId.
    void addSource(std::int64_t id, const std::string& uuid) {
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (?, 'S', 1, 'file:///Volumes/Photos/' || ?, 5, 1, ?, ?, 0)",
                    arguments(id, uuid, uuid, uuid));
    }
    // By default the master is an image on volume 1 without a path location. A mediaType of 1
    // makes it a video.
    void addMaster(std::int64_t id, std::int64_t sourceId, const std::string& uuid, int mediaType = 0,
                   std::optional<std::int64_t> volumeId = std::int64_t(1),
                   std::optional<std::int64_t> locationId = std::nullopt) {
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                    "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                    "VALUES (?, ?, ?, ?, ?, 'a.jpg', ?, 0, 0, ?, 1, 1, 1, 1)",
                    arguments(id, sourceId, volumeId, uuid, uuid, locationId, mediaType));
    }
    // The source and the media type are stored on the representation as well as on its master. A
    // test has to pass the same values to both helpers to get consistent rows. The status is the
    // raw bit mask.
    void addVersion(std::int64_t id, std::int64_t masterId, std::int64_t sourceId, const std::string& uuid,
                    int mediaType = 0, std::int64_t status = 1) {
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight, masterMediaFileType, thumbnailComputationStatus) "
                    "VALUES (?, ?, ?, ?, ?, 3, 0, 1, 1, ?, ?)",
                    arguments(id, masterId, sourceId, uuid, uuid, mediaType, status));
    }

    SourceIngestionTests::MigratedAppDatabase app;
    GRDBThumbnailRepository repository{app.connection};
};

// A set makes the comparison independent of the order in which the repository returns the masters.
std::set<std::string> mastersOf(const std::vector<MasterVersionsThumbnailsAggregate>& aggregates) {
    std::set<std::string> out;
    for (const auto& a : aggregates)
        out.insert(a.masterUuid());
    return out;
}

} // namespace

TEST_F(ThumbnailRepositoryTest, AggregateCarriesSourceVolumeLocationAndEveryRepresentation) {
    addMaster(1, 1, "M1", 0, 1, 5);
    addVersion(1, 1, 1, "V1");
    addVersion(2, 1, 1, "V2");
    auto a = repository.fetchThumbnailsAggregate("M1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sourceUuid, "S1");
    EXPECT_EQ(a->sourceId, 1);
    // addSource stores the type 5, which is read back as Finder.
    EXPECT_EQ(a->sourceType, Persistence::SourceType::Finder);
    EXPECT_EQ(a->masterVolume.uuid, "VOL");
    // Master 1 was added with location 5, the row inserted in SetUp.
    ASSERT_TRUE(a->masterPathLocation);
    EXPECT_EQ(a->representationsUuids(), (std::vector<std::string>{"V1", "V2"}));
    EXPECT_FALSE(repository.fetchThumbnailsAggregate("nope"));
}

TEST_F(ThumbnailRepositoryTest, MastersWithoutVolumeRowAreLeftOut) {
    addMaster(1, 1, "M1");
    addMaster(2, 1, "M2");
    // A damaged catalog: references that dangle.
    app.connection->dbPool().writeWithoutTransaction([](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        db.execute("UPDATE master SET volumeId = 99 WHERE id = 2");
        db.execute("PRAGMA foreign_keys = ON");
    });
    auto none = repository.fetchThumbnailsAggregate("M1");
    ASSERT_TRUE(none);
    // M1 has a volume but no location, so the location is optional in an aggregate, while a
    // missing volume row excludes the master, as M2 shows.
    EXPECT_FALSE(none->masterPathLocation);
    EXPECT_FALSE(repository.fetchThumbnailsAggregate("M2"));
    EXPECT_EQ(mastersOf(repository.fetchThumbnailsAggregates("S1")), (std::set<std::string>{"M1"}));
    EXPECT_TRUE(repository.fetchThumbnailsAggregates("unknown").empty());
}

TEST_F(ThumbnailRepositoryTest, VideoAggregatesFollowTheSummaryBitAndTheFilter) {
    // Bit 30 marks a summary as present. The masters below cover a finished video, one that is
    // half finished, an image, a video without representations and a video of another source.
    const std::int64_t summary = std::int64_t(1) << 30;
    addMaster(1, 1, "Done", 1);
    addVersion(1, 1, 1, "V1", 1, summary | 1);
    addMaster(2, 1, "Half", 1);
    // V2 has the bit and V3 lacks it, so the master as a whole still has work to do.
    addVersion(2, 2, 1, "V2", 1, summary);
    addVersion(3, 2, 1, "V3", 1, 1);
    addMaster(3, 1, "Image", 0);
    addVersion(4, 3, 1, "V4", 0);
    addMaster(4, 1, "Empty", 1);
    addMaster(5, 2, "Elsewhere", 1);
    addVersion(5, 5, 2, "V5", 1);

    EXPECT_EQ(mastersOf(repository.fetchVideoThumbnailsAggregates("S1", false, std::nullopt)),
              (std::set<std::string>{"Done", "Half"}));
    // With true as the second argument, a master is returned if at least one representation lacks
    // the summary bit. Half qualifies through V3, while Done has the bit on its sole
    // representation.
    EXPECT_EQ(mastersOf(repository.fetchVideoThumbnailsAggregates("S1", true, std::nullopt)),
              (std::set<std::string>{"Half"}));
    // An empty filter means no filter, the same as nullopt, and does not mean that nothing
    // matches.
    EXPECT_EQ(mastersOf(repository.fetchVideoThumbnailsAggregates("S1", false, std::vector<std::string>{})),
              (std::set<std::string>{"Done", "Half"}));
    // V1 narrows the result to Done. V5 is named too, but its master belongs to S2, so the filter
    // cannot widen the search beyond the source.
    EXPECT_EQ(mastersOf(repository.fetchVideoThumbnailsAggregates("S1", false, std::vector<std::string>{"V1", "V5"})),
              (std::set<std::string>{"Done"}));
    // A quotation mark in a uuid is only a value.
    EXPECT_TRUE(repository.fetchVideoThumbnailsAggregates("S1' OR '1'='1", false, std::nullopt).empty());
}

TEST_F(ThumbnailRepositoryTest, SaveUpdatesInsertsAndWritesSummaryTiming) {
    addMaster(1, 1, "M1", 1);
    app.execute("INSERT INTO metadata (id, externalId) VALUES (7, 'X')");
    // The timing is stored in this row, which the representation reaches through metadata 7. The
    // link is set by the UPDATE below, since addVersion leaves metadataId empty.
    app.execute("INSERT INTO videoMetadataEx (externalId, streamType, metadataId) VALUES ('X', 0, 7)");
    addVersion(1, 1, 1, "V1", 1);
    app.execute("UPDATE representation SET metadataId = 7 WHERE id = 1");
    auto a = *repository.fetchThumbnailsAggregate("M1");
    a.setThumbnailComputationStatus({Status::videoSummaryIsPresent}, "V1");
    auto fresh = *a.representation("V1");
    // Without an id the copy counts as new and is inserted, while V1 keeps its id and is updated.
    // It also gets uuids of its own and no metadata link, so that it is not a second V1.
    fresh.id.reset();
    fresh.internalUuid = "V9";
    fresh.externalId = "V9";
    fresh.metadataId.reset();
    a.storeRepresentation(fresh);
    // Duration value, timescale and frame count in this order. The absent timescale must read back
    // as NULL and not as 0.
    a.summaryMetadata = SummaryMetadata{120, std::nullopt, 24};

    auto saved = repository.saveThumbnailsAggregate(a);
    // The new row id appears in the returned aggregate, while the one passed in stays as it was. A
    // caller who wants to go on working with the saved rows must use the return value.
    EXPECT_TRUE(saved.representation("V9")->id);
    EXPECT_FALSE(a.representation("V9")->id);
    auto reread = *repository.fetchThumbnailsAggregate("M1");
    EXPECT_EQ(reread.representationsByUuid.size(), 2u);
    EXPECT_TRUE(reread.representation("V1")->thumbnailComputationStatus.contains(Status::videoSummaryIsPresent));
    auto timing = app.read([](Database& db) {
        // The table holds a single row in this test, so the query needs no condition.
        auto row = db.fetchOne("SELECT summaryDurationValue, summaryTimescale, summaryFrameCount FROM videoMetadataEx");
        return std::tuple{row->get<std::optional<std::int64_t>>(std::size_t(0)),
                          row->get<std::optional<std::int64_t>>(std::size_t(1)),
                          row->get<std::optional<std::int64_t>>(std::size_t(2))};
    });
    EXPECT_EQ(timing, std::make_tuple(std::optional<std::int64_t>(120), std::optional<std::int64_t>(),
                                      std::optional<std::int64_t>(24)));
}

TEST_F(ThumbnailRepositoryTest, IntegrityRowsOfASourceOrAMaster) {
    addMaster(1, 1, "M1", 1);
    // These two bits are read back below as the HEIC format and as tinyIsPresent.
    addVersion(1, 1, 1, "V1", 1, (std::int64_t(1) << 22) | (std::int64_t(1) << 21));
    addMaster(2, 2, "M2");
    addVersion(2, 2, 2, "V2");
    app.connection->dbPool().writeWithoutTransaction([](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        // A representation of source 1 whose master 99 does not exist. It must not appear among
        // the rows of S1, although its sourceId matches. As above, the foreign key check has to be
        // off for the insert.
        db.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                   "pixelWidth, pixelHeight) VALUES (3, 99, 1, 'Orphan', 'Orphan', 3, 0, 1, 1)");
        db.execute("PRAGMA foreign_keys = ON");
    });
    auto rows = repository.fetchThumbnailIntegrity("S1");
    // An ASSERT, because the lines below index the first row and would read past the end of an
    // empty list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].internalUuid, "V1");
    EXPECT_EQ(rows[0].masterUuid, "M1");
    EXPECT_EQ(rows[0].sourceUuid, "S1");
    EXPECT_EQ(rows[0].sourceId, 1);
    EXPECT_EQ(rows[0].masterMediaFileType, Persistence::MediaFileTypes::video);
    EXPECT_EQ(rows[0].thumbnailFormat(), Core::ThumbnailFormat::HEIC);
    EXPECT_TRUE(rows[0].thumbnailComputationStatus.contains(Status::tinyIsPresent));
    // The same rows can be asked for by master. Here the source is found through the master, which
    // belongs to S2.
    auto ofMaster = repository.fetchThumbnailIntegrityForMaster("M2");
    ASSERT_EQ(ofMaster.size(), 1u);
    EXPECT_EQ(ofMaster[0].sourceUuid, "S2");
}
