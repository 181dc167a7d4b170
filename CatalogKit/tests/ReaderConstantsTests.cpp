#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "CatalogKit/Aperture/ApertureCatalogHelperConstants.h"
#include "CatalogKit/ApplePhotos/ApplePhotosCatalogHelperConstants.h"
#include "CatalogKit/CaptureOne/CaptureOneCatalogHelperConstants.h"
#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelperConstants.h"
#include "CatalogKit/Conversion/ConversionCoordinatorConstants.h"
#include "CatalogKit/FileSystem/FinderCatalogHelperConstants.h"
#include "CatalogKit/GooglePhotos/GooglePhotoCatalogHelperConstants.h"
#include "CatalogKit/Lightroom/LightroomCatalogHelperConstants.h"
#include "CatalogKit/Luminar/LuminarCatalogHelperConstants.h"
#include "CatalogKit/VideoEditors/VideoEditorCatalogHelperConstants.h"
#include "CorePersistence/Database/Database.h"

using namespace CatalogKit;
using Attributes = Platform::DispatchQueue::Attributes;

namespace {

TEST(ReaderConstants, QueueSpecifications) {
    struct Case {
        const ReaderQueueDefinition& definition;
        const char* label;
        Attributes kind;
        QueuePriority priority;
        bool replaceable;
    } cases[] = {
        {LightroomCatalogHelperQueues::incSyncQueueSpec, "io.tavik.Sync.LightroomCatalogHelper",
         Attributes::concurrent, QueuePriority::unspecified, false},
        {LightroomCatalogHelperQueues::kvmMapSyncQueueSpec, "io.tavik.KvmMap.LightroomCatalogHelper",
         Attributes::serial, QueuePriority::unspecified, false},
        {LightroomCatalogHelperQueues::videoMapSyncQueueSpec, "io.tavik.VideoMap.LightroomCatalogHelper",
         Attributes::serial, QueuePriority::unspecified, false},
        {PremiereProCatalogHelperQueues::syncVersionQueueSpec, "io.tavik.CatalogKit.PremierePro.versionsync",
         Attributes::serial, QueuePriority::defaultPriority, true},
        {ApertureCatalogHelperQueues::incSyncQueueSpec, "io.tavik.Sync.ApertureCatalogHelper",
         Attributes::concurrent, QueuePriority::unspecified, false},
        {ApplePhotosCatalogHelperQueues::progressQueueSpec, "ApplePhotos.Progress", Attributes::serial,
         QueuePriority::background, false},
        {CaptureOneCatalogHelperQueues::incSyncQueueSpec, "io.tavik.Sync.CaptureOneCatalogHelper",
         Attributes::serial, QueuePriority::userInitiated, false},
        {CaptureOneCatalogHelperQueues::videoMapSyncQueueSpec, "io.tavik.Sync.CaptureOneCatalogHelper",
         Attributes::serial, QueuePriority::userInitiated, false},
        {CaptureOneCatalogHelperQueues::progressQueueSpec, "PhaseOneCaptureOne.Progress", Attributes::serial,
         QueuePriority::background, false},
        {ConversionCoordinatorQueues::queueSpec, "io.tavik.ConversionCoordinator.DataMutex",
         Attributes::serial, QueuePriority::unspecified, true},
        {FinderCatalogHelperQueues::syncVersionQueueSpec, "io.tavik.CatalogKit.Finder.versionsync",
         Attributes::serial, QueuePriority::defaultPriority, true},
        {FinderCatalogHelperQueues::syncKeywordQueueSpec, "io.tavik.CatalogKit.Finder.keywordsync",
         Attributes::serial, QueuePriority::defaultPriority, true},
        {GooglePhotoCatalogHelperQueues::syncVersionQueueSpec, "io.tavik.CatalogKit.GooglePhoto.versionsync",
         Attributes::concurrent, QueuePriority::unspecified, false},
        {FinalCutProCatalogHelperQueues::syncVersionQueueSpec, "io.tavik.CatalogKit.FCP.versionsync",
         Attributes::serial, QueuePriority::defaultPriority, true},
        {GRDBDatabaseCatalogHelperQueues::publishingQueueSpec, "io.tavik.GRDBMasterPublish",
         Attributes::serial, QueuePriority::defaultPriority, false},
        {GRDBDatabaseCatalogHelperQueues::progressQueueSpec, "CatalogHelper sync Queue", Attributes::serial,
         QueuePriority::userInitiated, false},
        {LuminarCatalogHelperQueues::progressQueueSpec, "Luminar.Progress", Attributes::serial,
         QueuePriority::background, false},
        {LuminarCatalogHelperQueues::incSyncQueueSpec, "io.tavik.Sync.LuminarCatalogHelper",
         Attributes::concurrent, QueuePriority::unspecified, false},
        {LuminarCatalogCachedPreviewsHelperQueues::queueSpec, "luminar.previews.mutex", Attributes::serial,
         QueuePriority::unspecified, false},
        {NewApplePhotosCatalogHelperQueues::progressQueueSpec, "AppleAperture.Progress", Attributes::serial,
         QueuePriority::background, false},
        {NewApplePhotosCatalogHelperQueues::incSyncQueueSpec, "io.tavik.Sync.NewApplePhotosCatalogHelper",
         Attributes::concurrent, QueuePriority::unspecified, false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.definition.label, c.label);
        EXPECT_EQ(c.definition.kind, c.kind) << c.label;
        EXPECT_EQ(c.definition.priority, c.priority) << c.label;
        EXPECT_EQ(c.definition.replaceable, c.replaceable) << c.label;
        auto queue = c.definition.make();
        EXPECT_EQ(queue.label(), c.label);
        EXPECT_EQ(queue.isConcurrent(), c.kind == Attributes::concurrent) << c.label;
    }
    EXPECT_STREQ(GRDBDatabaseCatalogHelperConstants::initialLockKey, "Tavik Database Reader");
}

TEST(ReaderConstants, TheTwoCaptureOneSyncQueuesAreIndependent) {
    CaptureOneCatalogHelperQueues queues;
    EXPECT_EQ(queues.incSyncQueue.label(), queues.videoMapSyncQueue.label());
    std::promise<void> release;
    auto released = release.get_future().share();
    queues.incSyncQueue.async([released] { released.wait(); });
    // The other queue runs its work while the first is held.
    auto done =
        std::async(std::launch::async, [&] { return queues.videoMapSyncQueue.sync([] { return 7; }); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
    EXPECT_EQ(done.get(), 7);
    queues.incSyncQueue.sync([] {});
}

TEST(ReaderConstants, ReplaceableQueuesCanBeReplaced) {
    FinderCatalogHelperQueues finder;
    finder.syncVersionQueue = Platform::DispatchQueue("elsewhere");
    EXPECT_EQ(finder.syncVersionQueue.label(), "elsewhere");
    EXPECT_EQ(finder.syncKeywordQueue.label(), "io.tavik.CatalogKit.Finder.keywordsync");
}

TEST(ReaderConstants, ExcludedImageTypes) {
    for (const auto* types : {&LightroomCatalogCreatorConstants::EXCLUDED_IMAGE_TYPES(),
                              &NewApplePhotosCatalogCreatorConstants::EXCLUDED_IMAGE_TYPES()}) {
        EXPECT_EQ(types->size(), 1u);
        EXPECT_TRUE(types->count(ImageType::PDF));
        EXPECT_FALSE(types->count(ImageType::JPG));
        EXPECT_FALSE(types->count(ImageType::TIFF));
        EXPECT_FALSE(types->count(ImageType::RAW));
    }
}

TEST(ReaderConstants, StatementTextsSpotChecks) {
    using LR = LightroomCatalogHelperStatements;
    EXPECT_STREQ(LR::_variable_Query,
                 "SELECT type,value\nFROM Adobe_variablesTable avt\nWHERE avt.name = ?\nLIMIT 1");
    EXPECT_STREQ(LR::_masters_in_cloud_query, "select count(*) from AgLibraryImageOzAssetIds");
    EXPECT_STREQ(LR::_master_changeTag,
                 "    SELECT ma.id_global, ma.masterImage\n    FROM Adobe_images ma\n    "
                 "WHERE ma.masterImage IS NOT NULL\n    ORDER BY id_global ASC");
    using AP = ApertureCatalogHelperStatements;
    EXPECT_STREQ(AP::_faces_namedDetectionCount_query,
                 "SELECT count(*)\nFROM RKVersionFaceContent df\nWHERE df.isNamed=1");
    EXPECT_STREQ(
        AP::_masters_exifNumberQuery,
        "    SELECT propertyKey,numberProperty\n    FROM RKExifNumberProperty a\n    WHERE a.versionId= ?");
    using PH = ApplePhotosCatalogHelperStatements;
    EXPECT_STREQ(PH::_masters_mediaPropertyDataQuery, "    SELECT rk.value\n    FROM RKMaster_dataNote rk\n  "
                                                      "  WHERE rk.attachedToId = ? AND rk.keyPath = ?");
    EXPECT_STREQ(PH::_masters_countQuery,
                 "SELECT UTI, count(*) as numrows\nFROM RKMaster rk\nWHERE rk.isInTrash == 0\nGROUP by UTI");
    using LU = LuminarCatalogHelperStatements;
    EXPECT_STREQ(LU::_masters_filesize_query,
                 "            SELECT SUM(file_size_int_64) as fileSize\n            "
                 "FROM images\n            WHERE  marked_to_delete_bool = 0");
    const std::string photos = LU::_masters_photoQuery;
    EXPECT_NE(
        photos.find("\n      LEFT OUTER JOIN paths_images pi ON _val_id_int_64 = ma._id_int_64\n    WHERE"),
        std::string::npos);
    EXPECT_EQ(photos.rfind("AND iua.tutorial = 0"), photos.size() - 20);
}

std::unique_ptr<CorePersistence::Database> lightroomCatalog() {
    auto db = CorePersistence::Database::open(":memory:", {});
    db->execute(
        "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, id_global TEXT, masterImage INTEGER, "
        "fileformat TEXT);"
        "INSERT INTO Adobe_images VALUES (1, 'A', NULL, 'JPG'), (2, 'B', 1, 'JPG'), (3, 'C', 1, 'RAW'),"
        " (4, 'D', NULL, 'VIDEO'), (5, 'E', NULL, 'DNG'), (6, 'F', 4, 'VIDEO');");
    return db;
}

TEST(ReaderConstants, LightroomCountsRunOnACatalog) {
    using LR = LightroomCatalogHelperStatements;
    auto db = lightroomCatalog();
    EXPECT_EQ(db->fetchValue<std::int64_t>(LR::_versions_simpleCountQuery_for_target_master,
                                           CorePersistence::arguments(std::int64_t(1), std::int64_t(1))),
              3);
    EXPECT_EQ(db->fetchValue<std::int64_t>(LR::_masters_simpleCountQuery), 2);
    EXPECT_EQ(db->fetchValues<std::string>(LR::_versions_allVersionIdsQuery).size(), 4u);
    EXPECT_EQ(db->fetchValue<std::int64_t>(LR::_versions_simpleCountQuery), 4);
    EXPECT_EQ(db->fetchValues<std::string>(LR::_versions_allVirtualCopiesIdsQuery).size(), 2u);
    EXPECT_EQ(db->fetchAll(LR::_masters_allMasterLocalGlobalQuery).size(), 3u); // videos included
    EXPECT_EQ(db->fetchValues<std::string>(LR::_masters_allMasterIdsQuery).size(), 2u);
}

TEST(ReaderConstants, ApplePhotosStringNotesWithAndWithoutTheirKeyPath) {
    using PH = ApplePhotosCatalogHelperStatements;
    auto db = CorePersistence::Database::open(":memory:", {});
    db->execute("CREATE TABLE RKMaster_stringNote (attachedToId INTEGER, value TEXT, keyPath INTEGER);"
                "CREATE TABLE liStringAtom (modelId INTEGER, string TEXT);"
                "INSERT INTO liStringAtom VALUES (10, 'title'), (11, 'caption');"
                "INSERT INTO RKMaster_stringNote VALUES (7, 'Sea', 10), (7, 'Waves', 11), (7, 'Orphan', 99),"
                " (8, 'Other', 10);");
    auto inefficient = db->fetchAll(PH::_masters_propertyStringQuery_inefficient,
                                    CorePersistence::arguments(std::int64_t(7)));
    auto joined = db->fetchAll(PH::_masters_propertyStringQuery, CorePersistence::arguments(std::int64_t(7)));
    EXPECT_EQ(inefficient.size(), 3u);
    EXPECT_EQ(joined.size(), 2u);
    bool orphanWithoutText = false;
    for (const auto& row : inefficient)
        if (row.get<std::string>(1) == "Orphan")
            orphanWithoutText = row.value(2).isNull();
    EXPECT_TRUE(orphanWithoutText);
    for (const auto& row : joined)
        EXPECT_NE(row.get<std::string>(1), "Orphan");
}

} // namespace
