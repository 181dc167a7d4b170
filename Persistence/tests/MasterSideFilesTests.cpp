#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/Master/MasterSideFiles.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

TEST(MasterFullSizePreviewPathTests, OrientationFromTheOrientationThenTheExactRotations) {
    struct Case {
        std::optional<std::int64_t> orientation;
        std::optional<std::int64_t> rotation;
        EXIFOrientation expected;
    };
    for (const auto& c : std::vector<Case>{{6, 180, EXIFOrientation::RightTop},
                                           {1, 90, EXIFOrientation::TopLeft},
                                           {8, std::nullopt, EXIFOrientation::LeftBottom},
                                           {0, 180, EXIFOrientation::BottomRight},
                                           {9, 180, EXIFOrientation::BottomRight},
                                           {std::nullopt, 90, EXIFOrientation::RightTop},
                                           {std::nullopt, 270, EXIFOrientation::LeftBottom},
                                           {std::nullopt, -90, EXIFOrientation::TopLeft},
                                           {std::nullopt, 450, EXIFOrientation::TopLeft},
                                           {std::nullopt, 360, EXIFOrientation::TopLeft},
                                           {std::nullopt, std::nullopt, EXIFOrientation::TopLeft}}) {
        MasterFullSizePreviewPath p;
        p.orientation = c.orientation;
        p.rotation = c.rotation;
        EXPECT_EQ(p.exifOrientation(), c.expected)
            << c.orientation.value_or(-1) << " " << c.rotation.value_or(-1);
    }
}

TEST(MasterFullSizePreviewPathTests, AnyPreviewPathButNotTheColourProfile) {
    MasterFullSizePreviewPath p;
    EXPECT_FALSE(p.hasAnyPreviewPath());
    p.pyramidColorProfile = std::string("Display P3");
    EXPECT_FALSE(p.hasAnyPreviewPath());
    for (auto member : {&MasterFullSizePreviewPath::pyramidPreviewPath, &MasterFullSizePreviewPath::fullSizePreviewPath,
                        &MasterFullSizePreviewPath::previewPath, &MasterFullSizePreviewPath::masterPreviewPath}) {
        MasterFullSizePreviewPath one;
        one.*member = std::string("/p.jpg");
        EXPECT_TRUE(one.hasAnyPreviewPath());
    }
}

TEST(MasterFullSizePreviewPathTests, SourceTypesRefusedPerSelector) {
    using P = MasterFullSizePreviewPath;
    struct Case {
        int selector;
        std::vector<std::int64_t> refused;
    };
    for (const auto& c : std::vector<Case>{{P::refusingPhotoLibraries, {2, 14, 17}},
                                           {P::refusingLuminarCatalogs, {3, 10, 15}},
                                           {P::refusingDesktopCatalogs, {1, 11, 12}},
                                           {3, {}},
                                           {-1, {}}}) {
        for (std::int64_t type = -1; type <= 21; ++type) {
            bool refused = std::find(c.refused.begin(), c.refused.end(), type) != c.refused.end();
            EXPECT_EQ(P::allowsSourceType(c.selector, type), !refused) << c.selector << " " << type;
        }
        EXPECT_TRUE(P::allowsSourceType(c.selector, std::nullopt));
    }
    P luminar;
    luminar.sourceType = 3;
    EXPECT_FALSE(luminar.allowsSourceType(P::refusingLuminarCatalogs));
    EXPECT_TRUE(luminar.allowsSourceType(P::refusingDesktopCatalogs));
}

TEST(MasterFullSizePreviewPathTests, ReadFromARowByNameAndKeyedByFieldName) {
    TempDir dir;
    auto c = GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
    auto p = c->dbPool().read([](Database& db) {
        return fetchAllSQL<MasterFullSizePreviewPath>(
            db, "SELECT 7 AS masterId, 'R' AS representationInternalUUID, NULL AS pyramidPreviewPath, "
                "'/full.jpg' AS fullSizePreviewPath, NULL AS pyramidColorProfile, NULL AS previewPath, "
                "'/m.jpg' AS masterPreviewPath, 90 AS rotation, NULL AS orientation, 2 AS sourceId, "
                "13 AS sourceType, 36 AS adjustmentStatus");
    });
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].masterId, 7);
    EXPECT_EQ(p[0].fullSizePreviewPath, "/full.jpg");
    EXPECT_EQ(p[0].pyramidPreviewPath, std::nullopt);
    EXPECT_EQ(p[0].adjustmentStatus, AdjustmentStatus(36));
    EXPECT_EQ(p[0].exifOrientation(), EXIFOrientation::RightTop);

    auto j = Platform::JSON(p[0]);
    EXPECT_FALSE(j.contains("pyramidPreviewPath"));
    EXPECT_EQ(j.at("adjustmentStatus"), 36);
    auto back = j.get<MasterFullSizePreviewPath>();
    EXPECT_EQ(back.masterPreviewPath, "/m.jpg");
    EXPECT_EQ(back.adjustmentStatus, p[0].adjustmentStatus);
    EXPECT_THROW((Platform::JSON{{"masterId", 1}}.get<MasterFullSizePreviewPath>()), std::exception);
}

TEST(MasterSideCarTests, NoTableBacksItAndAnInsertKeepsTheId) {
    TempDir dir;
    auto c = GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
    GRDBMigrator m(c, DatabasesSettings::makeApp());
    m.migrate();
    MasterSideCar sideCar{std::nullopt, 1, "/photos/IMG_1.xmp"};
    EXPECT_THROW(c->dbPool().write([&](Database& db) { insert(db, sideCar); }), DatabaseError);
    EXPECT_THROW(c->dbPool().read([](Database& db) { return fetchAll<MasterSideCar>(db); }), DatabaseError);

    // Where a table exists, the row is stored and the record still has no id.
    c->dbPool().write([&](Database& db) {
        db.execute("CREATE TEMP TABLE masterSideCar (id INTEGER PRIMARY KEY AUTOINCREMENT, masterId INTEGER "
                   "NOT NULL, sideCar TEXT NOT NULL)");
        insert(db, sideCar);
        EXPECT_EQ(sideCar.id, std::nullopt);
        auto stored = fetchAll<MasterSideCar>(db);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_TRUE(stored[0].id);
        EXPECT_EQ(stored[0].sideCar, "/photos/IMG_1.xmp");
    });
    EXPECT_EQ(MasterSideCar::master().key, "master");
    EXPECT_EQ(MasterSideCar::master().legs.back().previousColumn, "masterId");
    auto j = Platform::JSON(sideCar);
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j.get<MasterSideCar>(), sideCar);
    EXPECT_THROW((Platform::JSON{{"masterId", 1}}.get<MasterSideCar>()), std::exception);
}
