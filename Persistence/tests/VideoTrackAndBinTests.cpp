#include <gtest/gtest.h>

#include <chrono>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Bin/Bin.h"
#include "Persistence/Models/UserData/Video/VideoTracks.h"
#include "Persistence/Repositories/VideoTrackRecordsRepository.h"
#include "UserDataRecordsSupport.h"

using namespace Persistence;
using CorePersistence::Database;
using Type = VideoSequence::SequenceType;

namespace {

VideoSequence sequence(std::string uuid, std::int64_t start, std::int64_t duration,
                       Type type = Type::SubClip) {
    return VideoSequence(std::nullopt, std::move(uuid), "M", std::string("title"), std::nullopt, start,
                         duration, 600, type, std::nullopt);
}

TEST(VideoTracks, StableIdentifiersAndTimes) {
    VideoMarker marker(std::nullopt, "K", "M", std::nullopt, std::nullopt, 1500, 600, std::nullopt);
    EXPECT_EQ(marker.stableUuid, "M-1500-600");
    EXPECT_EQ(marker.time(), (MediaTime{1500, 600}));
    auto s = sequence("S", 0, 1200);
    EXPECT_EQ(s.stableUuid, "M-0-1200-600");
    EXPECT_EQ(sequence("S", 10, 5).endValue(), 15);
    EXPECT_EQ(sequence("S", 10, 5).tick(), (MediaTime{1, 600}));
    EXPECT_THROW(sequence("S", INT64_MAX, 1).endValue(), std::overflow_error);
    auto other = sequence("S", 3, 4);
    other.title = "else";
    EXPECT_EQ(other, s);
    EXPECT_EQ(std::hash<VideoSequence>()(other), std::hash<VideoSequence>()(s));
}

TEST(VideoTracks, RangeCheckRefusesSubClipsThatDoNotLast) {
    for (std::int64_t d : {0, -5}) {
        try {
            sequence("S", 0, d).checkRange();
            FAIL() << d;
        } catch (const VideoSequence::InvalidRange& e) {
            EXPECT_EQ(e.durationValue(), d);
        }
    }
    EXPECT_NO_THROW(sequence("S", 0, 0, Type::Image).checkRange());
}

struct Tracks : PersistenceTests::UserDataDatabase {
    VideoTrackRecordsRepository repository{writer()};
    std::int64_t count(const char* table) {
        return pool()
            .read([&](Database& db) {
                return db.fetchValue<std::int64_t>(std::string("SELECT count(*) FROM ") + table);
            })
            .value_or(0);
    }
};

TEST(VideoTrackRepository, InsertTakesTheRowIdAndTheGuardRefusesASecondUuid) {
    Tracks t;
    auto s = sequence("S1", 0, 1200);
    t.repository.save(s);
    ASSERT_TRUE(s.id);
    // The stored one again, under its own id, passes.
    s.title = "retitled";
    t.repository.save(s);
    auto fresh = sequence("S1", 5, 5);
    try {
        t.repository.save(fresh);
        FAIL();
    } catch (const VideoTracksIdentityError& e) {
        EXPECT_EQ(e.code(), VideoTracksIdentityError::Code::sequenceIdentityConflict);
        EXPECT_EQ(e.uuid(), "S1");
    }
    EXPECT_FALSE(fresh.id);
    auto wrongId = sequence("S1", 5, 5);
    wrongId.id = *s.id + 10;
    EXPECT_THROW(t.repository.save(wrongId), VideoTracksIdentityError);
    EXPECT_EQ(t.count("videoSequence"), 1);
    auto stored = t.repository.sequences("M");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "retitled");
    EXPECT_EQ(stored[0].stableUuid, "M-0-1200-600");
}

TEST(VideoTrackRepository, RefusedSubClipWritesNothing) {
    Tracks t;
    auto s = sequence("S2", 0, 0);
    EXPECT_THROW(t.repository.save(s), VideoSequence::InvalidRange);
    EXPECT_EQ(t.count("videoSequence"), 0);
    auto image = sequence("S3", 0, 0, Type::Image);
    t.repository.save(image);
    EXPECT_EQ(t.count("videoSequence"), 1);
}

TEST(VideoTrackRepository, MarkersGuardAndRowsWithoutStableUuid) {
    Tracks t;
    VideoMarker m(std::nullopt, "K1", "M", std::string("t"), std::nullopt, 1500, 600, std::string("red"));
    t.repository.save(m);
    ASSERT_TRUE(m.id);
    VideoMarker again(std::nullopt, "K1", "M", std::nullopt, std::nullopt, 10, 600, std::nullopt);
    try {
        t.repository.save(again);
        FAIL();
    } catch (const VideoTracksIdentityError& e) {
        EXPECT_EQ(e.code(), VideoTracksIdentityError::Code::markerIdentityConflict);
    }
    t.pool().write([](Database& db) { db.execute("UPDATE videoMarker SET stableUuid = NULL"); });
    auto first = t.repository.markers("M");
    auto second = t.repository.markers("M");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].timecodeValue, 1500);
    EXPECT_EQ(first[0].color, "red");
    EXPECT_NE(first[0].stableUuid, second[0].stableUuid);
}

TEST(VideoTracks, KeyedFormLeavesOptionalsOutAndChecksType) {
    auto s = sequence("S", 1, 2, Type::Marker);
    Platform::JSON j = s;
    EXPECT_FALSE(j.contains("id"));
    EXPECT_FALSE(j.contains("description"));
    EXPECT_EQ(j["type"], 3);
    EXPECT_EQ(j.get<VideoSequence>().stableUuid, s.stableUuid);
    j["type"] = 4;
    EXPECT_THROW(j.get<VideoSequence>(), Platform::DecodingError);
}

Bin sampleBin() {
    Bin b;
    b.internalUuid = "B";
    b.name = "Bin";
    b.createdDate = Platform::dateFromDatabaseString("2021-05-01 10:00:00").value();
    return b;
}

TEST(Bins, StoredWithoutFormatAndReadBack) {
    PersistenceTests::UserDataDatabase store;
    Bin b = sampleBin();
    store.pool().write([&](Database& db) { CorePersistence::insert(db, b); });
    ASSERT_TRUE(b.id);
    auto row = store.pool().read([&](Database& db) { return db.fetchOne("SELECT * FROM bin"); });
    EXPECT_TRUE(row->value("formatedFrameDurationValue").isNull());
    EXPECT_TRUE(row->value("formatedTimescale").isNull());
    auto read = store.pool().read([&](Database& db) { return CorePersistence::fetchOne<Bin>(db, *b.id); });
    EXPECT_EQ(read, b);
    store.pool().write([&](Database& db) { db.execute("UPDATE bin SET status = 9"); });
    EXPECT_THROW(store.pool().read([&](Database& db) { return CorePersistence::fetchAll<Bin>(db); }),
                 CorePersistence::RowDecodingError);
}

TEST(Bins, EqualityAndHashCoverEveryField) {
    Bin a = sampleBin(), b = sampleBin();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.order = 2;
    EXPECT_NE(a, b);
    b = a;
    b.status = RecordStatus::deleted;
    EXPECT_NE(a, b);
    Platform::JSON j = a;
    EXPECT_EQ(j.get<Bin>(), a);
    j["status"] = 9;
    EXPECT_THROW(j.get<Bin>(), Platform::DecodingError);
}

TEST(Bins, PlacementsKeepTheirOwnCut) {
    PersistenceTests::UserDataDatabase store;
    Bin b = sampleBin();
    auto s = sequence("S", 0, 100);
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, b);
        VideoTrackRecordsRepository::save(s, db);
        BinContent plain{*b.id, *s.id, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        BinContent cut{*b.id, *s.id, 1, 10, 20, 600, std::string("own")};
        CorePersistence::insert(db, plain);
        CorePersistence::insert(db, cut);
    });
    auto contents = store.pool().read(
        [](Database& db) { return CorePersistence::fetchAll<BinContent>(db, "ORDER BY \"order\""); });
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_FALSE(contents[0].startValue);
    EXPECT_FALSE(contents[0].timescale);
    auto moved = contents[1].with(5);
    EXPECT_EQ(moved.order, 5);
    EXPECT_EQ(moved.title, "own");
    EXPECT_EQ(moved.durationValue, 20);
    CorePersistence::Row missing{{"binId", CorePersistence::toDatabaseValue(std::int64_t(1))}};
    EXPECT_THROW(CorePersistence::decodeRecord<BinContent>(missing), CorePersistence::RowDecodingError);
}

} // namespace
