#include <gtest/gtest.h>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/SourceConfiguration.h"
#include "Persistence/Models/SyncRecords.h"
#include "Persistence/Models/ZelmoAnalysisResult.h"
#include "Persistence/Models/ZelmoLinkRecords.h"
#include "UserDataRecordsSupport.h"

using namespace Persistence;
using CorePersistence::Database;

namespace {

Platform::Date at(const char* text) {
    return Platform::dateFromDatabaseString(text).value();
}

TEST(AnnouncedWriteKeys, PathAndPhotosKeysTable) {
    EXPECT_EQ(AnnouncedWrite::normalizedPathKey("/Volumes/Disk/a/./b/../c.jpg"), "/Volumes/Disk/a/c.jpg");
    // "e" followed by a combining acute accent composes into one character.
    EXPECT_EQ(AnnouncedWrite::normalizedPathKey("/photos/Caf\x65\xCC\x81.jpg"), "/photos/Caf\xC3\xA9.jpg");
    const std::pair<const char*, const char*> photos[] = {
        {"ap:1A2B-3C/L0/001", "1A2B-3C"}, {"1A2B-3C/L0/001", "1A2B-3C"}, {"1A2B-3C", "1A2B-3C"}, {"ap:", ""}};
    for (const auto& [identifier, key] : photos)
        EXPECT_EQ(AnnouncedWrite::normalizedPhotosKey(identifier), key) << identifier;
    EXPECT_EQ(AnnouncedWrite::keyKindFromString("lr"), AnnouncedWrite::KeyKind::lightroomIdGlobal);
    EXPECT_EQ(AnnouncedWrite::keyKindFromString("ap"), AnnouncedWrite::KeyKind::photosLocalIdentifier);
    EXPECT_FALSE(AnnouncedWrite::keyKindFromString("photos"));
}

TEST(CompanionSyncRecords, StoredValuesAndTheirEnumerations) {
    PersistenceTests::UserDataDatabase store;
    AnnouncedWrite write{std::nullopt, AnnouncedWrite::KeyKind::photosLocalIdentifier,
                         "K",          std::nullopt,
                         10,           at("2024-01-01 00:00:00"),
                         std::nullopt, at("2024-01-02 00:00:00"),
                         std::nullopt};
    ZelmoOutboxEntry entry{"R",          std::nullopt, ZelmoOutboxEntry::State::sent, 2,
                           std::nullopt, std::nullopt, at("2024-01-01 00:00:00")};
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, write);
        CorePersistence::insert(db, entry);
    });
    ASSERT_TRUE(write.id);
    auto read = store.pool().read([](Database& db) { return CorePersistence::fetchAll<AnnouncedWrite>(db); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], write);
    auto applied = write;
    applied.appliedAt = at("2024-01-01 12:00:00");
    EXPECT_NE(applied, write);
    auto outbox =
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoOutboxEntry>(db); });
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0], entry);
    EXPECT_FALSE(outbox[0].runId);
    EXPECT_EQ(outbox[0].hash(), entry.hash());
    store.pool().write([](Database& db) {
        db.execute("UPDATE zelmo_outbox SET state = 'done'");
        db.execute("UPDATE zelmo_expected_write SET key_kind = 'photos'");
    });
    EXPECT_THROW(
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoOutboxEntry>(db); }),
        CorePersistence::RowDecodingError);
    EXPECT_THROW(
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<AnnouncedWrite>(db); }),
        CorePersistence::RowDecodingError);
    EXPECT_EQ(ZelmoOutboxEntry::allStates().size(), 4u);
}

TEST(CompanionLinks, SourceLinksBlacklistAndEquality) {
    PersistenceTests::UserDataDatabase store;
    ZelmoSourceLink link{"S", "CAT", std::nullopt, at("2024-01-01 00:00:00")};
    ZelmoLinkBlacklistEntry first{"R", "I1", "P"}, second{"R", "I2", "P"};
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, link);
        CorePersistence::insert(db, first);
        CorePersistence::insert(db, second);
    });
    ZelmoSourceLink again{"S", "CAT2", std::string("folder"), at("2024-02-01 00:00:00")};
    EXPECT_THROW(store.pool().write([&](Database& db) { CorePersistence::insert(db, again); }),
                 CorePersistence::DatabaseError);
    store.pool().write([&](Database& db) { CorePersistence::save(db, again); });
    auto links =
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoSourceLink>(db); });
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], again);
    auto later = again;
    later.linkedAt = at("2025-01-01 00:00:00");
    EXPECT_NE(later, again);
    EXPECT_EQ(store.pool().read(
                  [](Database& db) { return CorePersistence::fetchCount<ZelmoLinkBlacklistEntry>(db); }),
              2);
}

TEST(CompanionPhotoLinks, QualityAndSourceOfTruthAreCheckedTexts) {
    PersistenceTests::UserDataDatabase store;
    ZelmoPhotoLink link{};
    link.representationUuid = "R";
    link.installId = "I";
    link.photoId = "P";
    link.linkQuality = ZelmoPhotoLink::Quality::userConfirmed;
    link.linkedAt = at("2024-01-01 00:00:00");
    link.sourceOfTruth = ZelmoPhotoLink::SourceOfTruth::xmp;
    store.pool().write([&](Database& db) { CorePersistence::insert(db, link); });
    auto stored = store.pool().read([](Database& db) {
        return db.fetchOne("SELECT link_quality, source_of_truth, frame_edited FROM zelmo_link");
    });
    EXPECT_EQ(stored->get<std::string>(std::size_t(0)), "user_confirmed");
    EXPECT_EQ(stored->get<std::string>(std::size_t(1)), "xmp");
    auto read = store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoPhotoLink>(db); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], link);
    EXPECT_FALSE(read[0].frameEdited);
    EXPECT_FALSE(read[0].frameCrop);
    store.pool().write(
        [](Database& db) { db.execute("UPDATE zelmo_link SET link_quality = 'userConfirmed'"); });
    EXPECT_THROW(
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoPhotoLink>(db); }),
        CorePersistence::RowDecodingError);
    const auto& all = ZelmoPhotoLink::allQualities();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3], ZelmoPhotoLink::Quality::userConfirmed);
    EXPECT_EQ(ZelmoPhotoLink::toString(ZelmoPhotoLink::Quality::masterOnly), "master_only");
}

TEST(CompanionDetections, StatusIsFreeTextWithKnownValues) {
    PersistenceTests::UserDataDatabase store;
    auto d = ZelmoDetection::make("R", "d1", ZelmoDetection::Status::validated);
    store.pool().write([&](Database& db) { CorePersistence::insert(db, d); });
    auto row = store.pool().read([](Database& db) { return db.fetchOne("SELECT * FROM zelmo_detection"); });
    EXPECT_EQ(row->get<std::string>("status"), "validated");
    EXPECT_TRUE(row->value("bbox_x").isNull());
    EXPECT_EQ(row->get<std::int64_t>("locked"), 0);
    store.pool().write([](Database& db) { db.execute("UPDATE zelmo_detection SET status = 'pending'"); });
    auto read = store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoDetection>(db); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].statusValue());
    EXPECT_EQ(ZelmoDetection::toString(ZelmoDetection::Status::toReview), "to_review");
}

TEST(CompanionTaxa, NamesAreStoredSortedAndReadTolerantly) {
    ZelmoTaxon taxon("Pica pica", {{"fr", "Pie bavarde"}, {"en", "Magpie"}}, std::string("species"),
                     std::nullopt);
    EXPECT_EQ(taxon.names, R"({"en":"Magpie","fr":"Pie bavarde"})");
    EXPECT_EQ(ZelmoTaxon("X", std::map<std::string, std::string>{}, std::nullopt, std::nullopt).names, "{}");
    ZelmoTaxon stored = taxon;
    stored.names = R"({"en":["", "Common magpie", "Magpie"],"de":"","ja":5})";
    EXPECT_EQ(stored.nameMap(), (std::map<std::string, std::string>{{"en", "Common magpie"}}));
    for (const char* bad : {"[1,2]", "not json", ""}) {
        stored.names = std::string(bad);
        EXPECT_TRUE(stored.nameMap().empty()) << bad;
    }
    stored.names.reset();
    EXPECT_TRUE(stored.nameMap().empty());
    EXPECT_EQ(ZelmoTaxon::nameLanguages(), (std::vector<std::string>{"en", "fr", "es", "de", "ja"}));
    PersistenceTests::UserDataDatabase store;
    store.pool().write([&](Database& db) { CorePersistence::insert(db, taxon); });
    auto read = store.pool().read([](Database& db) { return CorePersistence::fetchAll<ZelmoTaxon>(db); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], taxon);
    EXPECT_EQ(read[0].hash(), taxon.hash());
}

TEST(SourceConfigurationRecords, KeyedFormsAndStatusText) {
    SourceConfigurationChangeOrder order;
    order.uuid = "O";
    order.sourceUuid = "S";
    order.targetPayload = "{}";
    order.status = SourceConfigurationChangeOrder::Status::inProgress;
    order.createdAt = order.updatedAt = at("2024-01-01 00:00:00");
    Platform::JSON j = order;
    EXPECT_EQ(j["status"], "inProgress");
    EXPECT_FALSE(j.contains("id"));
    EXPECT_FALSE(j.contains("note"));
    EXPECT_EQ(j.get<SourceConfigurationChangeOrder>(), order);
    j["status"] = "inprogress";
    EXPECT_THROW(j.get<SourceConfigurationChangeOrder>(), Platform::DecodingError);
    SourceConfiguration configuration{std::nullopt, "S", "{}", order.createdAt, order.updatedAt};
    Platform::JSON c = configuration;
    EXPECT_EQ(c.get<SourceConfiguration>(), configuration);
    c.erase("payload");
    EXPECT_THROW(c.get<SourceConfiguration>(), Platform::DecodingError);
}

} // namespace
