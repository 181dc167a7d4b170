#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"
#include "Persistence/Models/Signature/MasterSignature.h"
#include "Persistence/Models/UserData/Face/FaceRecords.h"
#include "Persistence/Models/UserData/Face/UndetectedFace.h"
#include "Persistence/Models/UserData/Keyword/UserKeyword.h"
#include "UserDataRecordsSupport.h"
#include "tests/support/ConfiguredLog.h"

using namespace Persistence;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;

namespace {

class OneNodeTaxonomy : public KeywordTaxonomy {
public:
    std::optional<KeywordNode> node(std::int64_t id) const override {
        if (id == 7)
            return KeywordNode{7, "Mer"};
        return std::nullopt;
    }
};

TEST(UserKeyword, UuidsEqualityAndDisplayNames) {
    UserKeyword a(std::nullopt, std::nullopt, "Sea", std::nullopt, std::nullopt);
    UserKeyword b(std::nullopt, std::nullopt, "Sea", std::nullopt, std::nullopt);
    EXPECT_NE(a.internalUuid, b.internalUuid);
    EXPECT_EQ(a.internalUuid, Platform::UUID::fromString(a.internalUuid)->uuidString());
    UserKeyword c = a;
    c.id = 9;
    c.customName = "Ocean";
    EXPECT_EQ(a, c);
    EXPECT_EQ(a.hash(), c.hash());

    setKeywordTaxonomy(std::make_shared<OneNodeTaxonomy>());
    UserKeyword unknownRef(1, std::string("U"), "Sea", 99, std::nullopt);
    EXPECT_EQ(unknownRef.displayName(), "Sea");
    UserKeyword known(1, std::string("U"), "Sea", 7, std::nullopt);
    EXPECT_EQ(known.displayName(), "Mer");
    known.customName = "";
    EXPECT_EQ(known.displayName(), "");
    setKeywordTaxonomy(nullptr);
    EXPECT_EQ(UserKeyword(1, std::string("U"), "Sea", 7, std::nullopt).displayName(), "Sea");
}

TEST(UserKeywordMatch, TheLastStatusWinsAndUnknownStatusesFail) {
    PersistenceTests::UserDataDatabase store;
    UserKeyword keyword(std::nullopt, std::nullopt, "Sea", std::nullopt, std::nullopt);
    UserKeywordMatch include(std::string("R"), std::string("S"), keyword.internalUuid,
                             UserKeywordMatch::Status::Include);
    UserKeywordMatch exclude(std::string("R"), std::string("S"), keyword.internalUuid,
                             UserKeywordMatch::Status::Exclude);
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, keyword);
        CorePersistence::insert(db, include);
        CorePersistence::insert(db, exclude);
    });
    EXPECT_TRUE(keyword.id);
    auto matches =
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<UserKeywordMatch>(db); });
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].status, UserKeywordMatch::Status::Exclude);
    store.pool().write([](Database& db) { db.execute("UPDATE keywordMatch SET status = NULL"); });
    matches = store.pool().read([](Database& db) { return CorePersistence::fetchAll<UserKeywordMatch>(db); });
    EXPECT_FALSE(matches[0].status);
    store.pool().write([](Database& db) { db.execute("UPDATE keywordMatch SET status = 2"); });
    EXPECT_THROW(
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<UserKeywordMatch>(db); }),
        CorePersistence::RowDecodingError);
    UserKeywordMatch noSource(std::string("R2"), std::nullopt, keyword.internalUuid,
                              UserKeywordMatch::Status::Include);
    EXPECT_THROW(store.pool().write([&](Database& db) { CorePersistence::insert(db, noSource); }),
                 CorePersistence::DatabaseError);
}

TEST(FaceRecords, BuiltInIdentificationsAndEquality) {
    FaceIdentification ignored{5, "DefaultUuidForIgnoredFaces", std::nullopt, std::string("poster")};
    EXPECT_TRUE(ignored.isIgnoredFacesIdentification());
    FaceIdentification named{5, "DefaultUuidForIgnoredFaces", std::string("Ann"), std::nullopt};
    EXPECT_FALSE(named.isIgnoredFacesIdentification());
    EXPECT_EQ(FaceIdentification::ignoredFacesIdentification().id, -1);
    EXPECT_EQ(FaceIdentification::restoredFacesIdentification().id, -2);
    EXPECT_EQ(FaceIdentification::restoredFacesIdentification().internalUuid, "DefaultUuidForRestoredFaces");
    FaceIdentification a{1, "U", std::string("Ann"), std::nullopt},
        b{2, "U", std::string("Ann"), std::string("p")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    FaceMatch m{1,           std::string("R"), std::string("F"),
                1,           std::string("S"), FaceMatch::FaceType::AdditionnalFace,
                std::nullopt};
    FaceMatch n = m;
    EXPECT_EQ(m.hash(), n.hash());
    n.timeStamp = Platform::dateWithTimeIntervalSince1970(1);
    EXPECT_NE(m, n);
}

TEST(FaceRecords, StoredMatchesAndTheirFaceType) {
    PersistenceTests::UserDataDatabase store;
    FaceIdentification person{std::nullopt, "P", std::string("Ann"), std::nullopt};
    store.pool().write([&](Database& db) { CorePersistence::insert(db, person); });
    ASSERT_TRUE(person.id);
    FaceMatch match{std::nullopt, std::string("R"), std::string("F"),
                    person.id,    std::string("S"), FaceMatch::FaceType::AdditionnalFace,
                    std::nullopt};
    store.pool().write([&](Database& db) { CorePersistence::insert(db, match); });
    ASSERT_TRUE(match.id);
    auto read =
        store.pool().read([&](Database& db) { return CorePersistence::fetchOne<FaceMatch>(db, *match.id); });
    EXPECT_EQ(read, match);
    auto text = store.pool().read(
        [](Database& db) { return db.fetchValue<std::string>("SELECT faceType FROM faceMatch"); });
    EXPECT_EQ(text, "AdditionnalFace");
    store.pool().write([](Database& db) { db.execute("UPDATE faceMatch SET faceType = 'AdditionalFace'"); });
    EXPECT_THROW(store.pool().read([](Database& db) { return CorePersistence::fetchAll<FaceMatch>(db); }),
                 CorePersistence::RowDecodingError);
}

TEST(UndetectedFace, IdentifiersFollowTheCellAndTheExactBox) {
    UndetectedFace centred(std::nullopt, "R", "S", {0.25, 0.25, 0.5, 0.5});
    EXPECT_EQ(centred.internalUuid, "R-3000000000-0.25_0.25_0.5_0.5-udcf");
    UndetectedFace edge(std::nullopt, "R", "S", {0.75, 0.75, 0.5, 0.5});
    EXPECT_EQ(edge.internalUuid, "R-3300000000-0.75_0.75_0.5_0.5-udcf");
    // Same centre, another size: another face.
    UndetectedFace inner(std::nullopt, "R", "S", {0.3, 0.3, 0.4, 0.4});
    EXPECT_NE(inner.internalUuid, centred.internalUuid);
    EXPECT_EQ(UndetectedFace(std::nullopt, "R", "S", {0.25, 0.25, 0.5, 0.5}).internalUuid,
              centred.internalUuid);
    UndetectedFace outside(std::nullopt, "R", "S", {-2, -2, 0.5, 0.5});
    UndetectedFace outsideAgain(std::nullopt, "R", "S", {-2, -2, 0.5, 0.5});
    EXPECT_NE(outside.internalUuid, outsideAgain.internalUuid);
    EXPECT_TRUE(UndetectedFace::isUserDrawn(outside.internalUuid));
    EXPECT_TRUE(UndetectedFace::isUserDrawn(UndetectedFace::pendingUuid));
    UndetectedFace moved = centred;
    moved.box = {0.1, 0.1, 0.1, 0.1};
    EXPECT_EQ(moved, centred);
}

TEST(UndetectedFace, SameBoxReplacesTheRowAndTheBoxIsStoredAsJSON) {
    PersistenceTests::UserDataDatabase store;
    UndetectedFace first(std::nullopt, "R", "S", {0.25, 0.5, 0.1, 0.125});
    UndetectedFace near(std::nullopt, "R", "S", {0.2501, 0.5, 0.1, 0.125});
    UndetectedFace again(std::nullopt, "R", "S", {0.25, 0.5, 0.1, 0.125});
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, first);
        CorePersistence::insert(db, near);
        CorePersistence::insert(db, again);
    });
    auto rows = store.pool().read([](Database& db) { return CorePersistence::fetchAll<UndetectedFace>(db); });
    EXPECT_EQ(rows.size(), 2u);
    auto box = store.pool().read([&](Database& db) {
        return db.fetchValue<std::string>("SELECT box FROM undetectedFace WHERE internalUuid = ?",
                                          CorePersistence::arguments(first.internalUuid));
    });
    EXPECT_EQ(box, "[[0.25,0.5],[0.1,0.125]]");
}

Platform::Data blob(std::int64_t count, const std::vector<float>& values) {
    Platform::Data out(8);
    std::memcpy(out.data(), &count, 8);
    for (float f : values) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &f, 4);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

struct SignatureStore {
    std::unique_ptr<Database> db = Database::open(":memory:", CorePersistence::Configuration());
    SignatureStore() { V1_Signature_Init().migrate(*db); }
};

TEST(MasterSignature, BlobLayoutAndRoundTrip) {
    FVImageSignatureFloat signature{{1.5f, -2.0f, 0.25f}};
    auto encoded = signature.binaryEncoded();
    ASSERT_EQ(encoded.size(), 20u);
    EXPECT_EQ(encoded, blob(3, {1.5f, -2.0f, 0.25f}));
    SignatureStore store;
    MasterSignature s(4, Core::QuilloHashes{1, 2, 3}, 9, signature);
    s.mHash = 8;
    CorePersistence::insert(*store.db, s);
    auto row = store.db->fetchOne("SELECT pHash, mHash, typeof(compressedFVSignature) FROM masterSignature");
    EXPECT_EQ(row->get<std::int64_t>(std::size_t(0)), 3);
    EXPECT_EQ(row->get<std::int64_t>(std::size_t(1)), 8);
    EXPECT_EQ(row->get<std::string>(std::size_t(2)), "blob");
    auto read = CorePersistence::fetchOne<MasterSignature>(*store.db, std::int64_t(4));
    EXPECT_EQ(read, s);
    EXPECT_EQ(read->hashes(), (Core::QuilloHashes{1, 2, 3}));
    MasterSignature replacement(4, std::nullopt, 9, std::nullopt);
    CorePersistence::insert(*store.db, replacement);
    EXPECT_EQ(CorePersistence::fetchCount<MasterSignature>(*store.db), 1);
    EXPECT_FALSE(
        CorePersistence::fetchOne<MasterSignature>(*store.db, std::int64_t(4))->compressedFVSignature);
}

TEST(MasterSignature, DamagedBlobsReadAsNoSignature) {
    struct Case {
        const char* name;
        DatabaseValue value;
        bool logs;
        std::optional<std::vector<float>> expected;
    };
    Platform::Data seven(7, 0);
    const Case cases[] = {
        {"seven bytes", DatabaseValue(DatabaseValue::Storage(seven)), true, std::nullopt},
        {"count beyond the bytes", DatabaseValue(DatabaseValue::Storage(blob(3, {1.0f}))), true,
         std::nullopt},
        {"huge count", DatabaseValue(DatabaseValue::Storage(blob(INT64_MAX / 2, {}))), true, std::nullopt},
        {"negative count", DatabaseValue(DatabaseValue::Storage(blob(-1, {1.0f}))), true, std::nullopt},
        {"text", DatabaseValue(DatabaseValue::Storage(std::string("abc"))), false, std::nullopt},
        {"extra bytes", DatabaseValue(DatabaseValue::Storage(blob(1, {2.0f, 3.0f}))), false,
         std::vector<float>{2.0f}},
        {"empty", DatabaseValue(DatabaseValue::Storage(blob(0, {}))), false, std::vector<float>{}},
    };
    for (const auto& c : cases) {
        QuilloTest::ConfiguredLog log;
        CorePersistence::logger()->setLevel(Platform::LogLevel::debug);
        SignatureStore store;
        store.db->execute("INSERT INTO masterSignature (id, compressedFVSignature) VALUES (1, ?)", {c.value});
        auto read = CorePersistence::fetchOne<MasterSignature>(*store.db, std::int64_t(1));
        ASSERT_TRUE(read) << c.name;
        if (c.expected)
            EXPECT_EQ(read->compressedFVSignature->_data, *c.expected) << c.name;
        else
            EXPECT_FALSE(read->compressedFVSignature) << c.name;
        EXPECT_EQ(log.text().find("Failed to decode Compressed Fv Signature data : ") != std::string::npos,
                  c.logs)
            << c.name;
    }
}

TEST(MasterSignature, KeyedFormCarriesTheSignatureArray) {
    MasterSignature s(2, std::nullopt, std::nullopt, FVImageSignatureFloat{{1.0f}});
    Platform::JSON j = s;
    EXPECT_FALSE(j.contains("aHash"));
    EXPECT_EQ(j["compressedFVSignature"]["_data"][0], 1.0);
    EXPECT_EQ(j.get<MasterSignature>(), s);
}

} // namespace
