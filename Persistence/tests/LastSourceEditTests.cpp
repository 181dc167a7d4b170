#include <gtest/gtest.h>

#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/SourceEdit/LastSourceEdit.h"
#include "Platform/Foundation/JSON.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

const Platform::Date edited = Platform::Date(std::chrono::seconds(1700000000));

LastMasterEdit master(const std::string& id, std::optional<std::string> fullPath = std::nullopt) {
    LastMasterEdit m;
    m.externalId = id;
    m.lastEditedDate = edited;
    m.changeTag = 3;
    m.fullPath = std::move(fullPath);
    return m;
}

LastRepresentationEdit version(const std::string& id, const std::string& masterId, std::int64_t changeTag = 1) {
    LastRepresentationEdit v;
    v.externalId = id;
    v.masterExternalId = masterId;
    v.lastEditedDate = edited;
    v.changeTag = changeTag;
    return v;
}

LastSourceEdit stored() {
    auto m = master("M1", std::string("/p/a.jpg"));
    m.lastRepresentationsEdits["V1"] = version("V1", "M1");
    auto bare = master("M2");
    return LastSourceEdit(7, {{"M1", m}, {"M2", bare}});
}

} // namespace

TEST(LastSourceEditTests, EmptyStateChangesEverything) {
    LastSourceEdit empty(std::nullopt);
    EXPECT_TRUE(empty.hasMasterChanged(master("M1")));
    EXPECT_TRUE(empty.hasVersionChanged(version("V1", "M1")));
    EXPECT_TRUE(empty.hasChanged(master("M1"), {}));
}

TEST(LastSourceEditTests, MastersCompareSnapshotsThenFullPaths) {
    auto state = stored();
    // Sub-second differences do not count.
    auto fresh = master("M1", std::string("/p/a.jpg"));
    fresh.lastEditedDate = edited + std::chrono::milliseconds(400);
    EXPECT_FALSE(state.hasMasterChanged(fresh));
    fresh.changeTag = 4;
    EXPECT_TRUE(state.hasMasterChanged(fresh));
    EXPECT_TRUE(state.hasMasterChanged(master("M1", std::string("/p/b.jpg"))));
    EXPECT_TRUE(state.hasMasterChanged(master("M1")));
    // Stored path absent, fresh one present: changed; both absent: unchanged.
    EXPECT_TRUE(state.hasMasterChanged(master("M2", std::string("/p/c.jpg"))));
    EXPECT_FALSE(state.hasMasterChanged(master("M2")));
    EXPECT_TRUE(state.hasMasterChanged(master("M3")));
}

TEST(LastSourceEditTests, VersionsAndWholeMasters) {
    auto state = stored();
    EXPECT_FALSE(state.hasVersionChanged(version("V1", "M1")));
    EXPECT_TRUE(state.hasVersionChanged(version("V1", "M1", 2)));
    EXPECT_TRUE(state.hasVersionChanged(version("V2", "M1")));
    EXPECT_TRUE(state.hasVersionChanged(version("V1", "M9")));

    const auto m1 = master("M1", std::string("/p/a.jpg"));
    EXPECT_FALSE(state.hasChanged(m1, {}));
    EXPECT_FALSE(state.hasChanged(m1, {version("V1", "M1")}));
    EXPECT_TRUE(state.hasChanged(m1, {version("V1", "M1"), version("V2", "M1")}));
    EXPECT_TRUE(state.hasChanged(master("M3"), {version("V1", "M1")}));
}

TEST(LastSourceEditTests, RestrictedToMasters) {
    auto state = stored();
    auto none = state.restricted({});
    EXPECT_TRUE(none.mastersEdits.empty());
    EXPECT_EQ(none.sourceId, 7);
    EXPECT_EQ(state.restricted({"M1", "M2", "M5"}), state);
    auto one = state.restricted({"M2"});
    ASSERT_EQ(one.mastersEdits.size(), 1u);
    EXPECT_TRUE(one.mastersEdits.count("M2"));
}

TEST(LastSourceEditTests, RowsAndKeyedDocuments) {
    auto state = stored();
    auto json = Platform::JSON(state);
    EXPECT_EQ(json.at("sourceId"), 7);
    auto back = json.get<LastSourceEdit>();
    EXPECT_EQ(back, state);
    EXPECT_EQ(back.mastersEdits.at("M1").fullPath, std::string("/p/a.jpg"));
    EXPECT_EQ(back.mastersEdits.at("M1").lastRepresentationsEdits.at("V1").changeTag, 1);
    EXPECT_FALSE(Platform::JSON(LastSourceEdit(std::nullopt)).contains("sourceId"));
    EXPECT_THROW(Platform::JSON::parse(R"({"sourceId": 1})").get<LastSourceEdit>(), nlohmann::json::exception);

    auto db = DatabaseQueue::inMemory();
    db->write([&](Database& d) {
        d.execute("CREATE TABLE t (sourceId INTEGER, mastersEdits TEXT)");
        d.execute("INSERT INTO t VALUES (7, ?), (NULL, '{}'), (1, 'not json'), (2, NULL)",
                  arguments(json.at("mastersEdits").dump()));
        std::vector<Row> rows;
        d.forEachRow("SELECT * FROM t", {}, [&](const Row& r) { rows.push_back(r); });
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(LastSourceEdit::decode(rows[0]), state);
        EXPECT_FALSE(LastSourceEdit::decode(rows[1]).sourceId);
        EXPECT_THROW(LastSourceEdit::decode(rows[2]), Platform::DecodingError);
        EXPECT_THROW(LastSourceEdit::decode(rows[3]), Platform::DecodingError);
        std::vector<Row> withoutSource;
        d.forEachRow("SELECT mastersEdits FROM t LIMIT 1", {}, [&](const Row& r) { withoutSource.push_back(r); });
        EXPECT_FALSE(LastSourceEdit::decode(withoutSource.front()).sourceId);
    });
}

TEST(LastSourceEditTests, CatalogItemsAreComparedThroughTheirSnapshots) {
    auto state = stored();
    CatalogMasterEdit m1{"M1", CatalogMasterEdit::Editable{edited, std::nullopt, 3, std::string("/p/a.jpg")}};
    EXPECT_FALSE(state.hasMasterChanged(m1));
    // A master that is not editable has no dates nor tag: it differs from the stored one.
    EXPECT_TRUE(state.hasMasterChanged(CatalogMasterEdit{"M1", std::nullopt}));
    EXPECT_FALSE(lastMasterEdit(CatalogMasterEdit{"M1", std::nullopt}).changeTag);

    LastRepresentationEdits::VersionDefinition v1{"V1", "M1", edited,
                                                  LastRepresentationEdits::VersionDefinition::Editable{std::nullopt, 1}};
    auto v2 = v1;
    v2.identifier = "V2";
    EXPECT_FALSE(state.hasVersionChanged(v1));
    auto retagged = v1;
    retagged.editable->changeTag = 2;
    EXPECT_TRUE(state.hasVersionChanged(retagged));
    EXPECT_TRUE(state.hasVersionChanged(v2));
    EXPECT_TRUE(state.hasChanged(m1, {v1, v2}));
    EXPECT_FALSE(state.hasChanged(m1, {}));
}

// A file's date is compared with the stored one as the database keeps it:
// milliseconds, rounded, then the whole second.
TEST(LastSourceEditTests, EditDatesCompareToTheSecondAsStored) {
    using namespace std::chrono;
    const Platform::Date second = Platform::Date(seconds(1700000000));
    const auto stored = [](Platform::Date d) {
        return CorePersistence::fromDatabaseValue<Platform::Date>(
            CorePersistence::DatabaseValueConvertible<Platform::Date>::toDatabaseValue(d));
    };
    struct Case {
        const char* name;
        Platform::Date onDisk;
        Platform::Date recorded;
        bool same;
    } cases[] = {
        {"within one second", second + milliseconds(200), second + milliseconds(800), true},
        {"half a millisecond before the next second, as stored", second + microseconds(999600),
         second + microseconds(999600), true},
        {"a second apart", second + milliseconds(900), second + milliseconds(1100), false},
        {"a tenth of a millisecond before a second is stored in that second", second - microseconds(100), second,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameEditDate(c.onDisk, stored(c.recorded)), c.same);
        EXPECT_EQ(sameEditDate(stored(c.recorded), c.onDisk), c.same);
    }
    EXPECT_TRUE(sameEditDate(std::nullopt, std::nullopt));
    EXPECT_FALSE(sameEditDate(second, std::nullopt));
}
