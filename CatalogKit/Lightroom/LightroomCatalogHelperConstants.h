#pragma once

#include <set>

#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queries of the reader on its catalog's database, in field order.
struct LightroomCatalogHelperStatements {
    static constexpr const char* _variable_Query = "SELECT type,value\n"
                                                   "FROM Adobe_variablesTable avt\n"
                                                   "WHERE avt.name = ?\n"
                                                   "LIMIT 1";
    static constexpr const char* _import_allSessionsIdsQuery = "SELECT id_local\n"
                                                               "FROM AgLibraryImport";
    static constexpr const char* _import_importQuery = "SELECT ig.name, ig.id_local, ig.importDate\n"
                                                       "FROM AgLibraryImport ig";
    static constexpr const char* _masters_simpleCountQuery = "SELECT count(*) as numrows\n"
                                                             "FROM Adobe_images ma\n"
                                                             "WHERE ma.masterImage IS NULL\n"
                                                             "AND ma.fileformat <> 'VIDEO'";
    static constexpr const char* _masters_allMasterIdsQuery = "SELECT ma.id_global\n"
                                                              "FROM Adobe_images ma\n"
                                                              "WHERE ma.masterImage IS NULL\n"
                                                              "AND ma.fileformat <> 'VIDEO'";
    static constexpr const char* _masters_allMasterLocalGlobalQuery = "SELECT ma.id_local, ma.id_global\n"
                                                                      "FROM Adobe_images ma\n"
                                                                      "WHERE ma.masterImage IS NULL";
    static constexpr const char* _masters_photoQuery =
        "    SELECT ma.id_local,ma.id_global,ma.copyName, ma.fileFormat, ma.captureTime, "
        "ma.originalCaptureTime, amd.isRawFile, ma.fileWidth, ma.fileHeight, ma.orientation,ma.rootFile, "
        "ma.rating, im.import, ma.touchTime\n"
        "    FROM Adobe_images ma\n"
        "    LEFT OUTER JOIN Adobe_AdditionalMetadata amd ON amd.image = ma.id_local\n"
        "    LEFT OUTER JOIN AGLibraryImportImage im ON im.image = ma.id_local\n"
        "    WHERE ma.masterImage IS NULL\n"
        "    AND ma.fileformat <> 'VIDEO'\n"
        "    GROUP BY ma.id_global";
    static constexpr const char* _master_changeTag = "    SELECT ma.id_global, ma.masterImage\n"
                                                     "    FROM Adobe_images ma\n"
                                                     "    WHERE ma.masterImage IS NOT NULL\n"
                                                     "    ORDER BY id_global ASC";
    static constexpr const char* _versions_allVersionIdsQuery = "SELECT ma.id_global\n"
                                                                "FROM Adobe_images ma\n"
                                                                "WHERE ma.fileformat <> 'VIDEO'";
    static constexpr const char* _versions_allVirtualCopiesIdsQuery = "SELECT ma.id_global\n"
                                                                      "FROM Adobe_images ma\n"
                                                                      "WHERE ma.masterImage NOT NULL\n"
                                                                      "AND ma.fileformat <> 'VIDEO'";
    static constexpr const char* _versions_simpleCountQuery = "SELECT count(*) as numrows\n"
                                                              "FROM Adobe_images ma\n"
                                                              "WHERE ma.fileformat <> 'VIDEO'";
    static constexpr const char* _versions_simpleCountQuery_for_target_master =
        "SELECT count(*) as numrows\n"
        "FROM Adobe_images ma\n"
        "WHERE ma.id_local = ? OR ma.masterImage = ?";
    static constexpr const char* _collection_stacks_query =
        "SELECT ig.id_local,ig.id_global, ig.text, ig.collapsed, ig.collection\n"
        "FROM AgLibraryCollectionStack ig";
    static constexpr const char* _folder_stacks_query =
        "SELECT ig.id_local,ig.id_global, ig.text, ig.collapsed\n"
        "FROM AgLibraryFolderStack ig";
    static constexpr const char* _collections_allIdsQuery =
        "SELECT id_local\n"
        "FROM AgLibraryCollection\n"
        "WHERE creationId='com.adobe.ag.library.collection' AND systemOnly = 0";
    static constexpr const char* _collections_collectionQuery =
        "SELECT id_local, name, parent\n"
        "FROM AgLibraryCollection\n"
        "WHERE creationId='com.adobe.ag.library.collection' AND systemOnly = 0";
    static constexpr const char* _collections_singleCollectionQuery =
        "SELECT id_local, name, parent\n"
        "FROM AgLibraryCollection\n"
        "WHERE id_local = ? AND creationId='com.adobe.ag.library.collection' AND systemOnly = 0";
    static constexpr const char* _collections_contentQuery = "SELECT im.image,im.collection,ai.id_global\n"
                                                             "FROM AgLibraryCollectionImage im\n"
                                                             "LEFT outer join Adobe_images ai\n"
                                                             "WHERE im.collection = ?\n"
                                                             "AND ai.id_local = im.image";
    static constexpr const char* _faces_count_query = "SELECT count(*)\n"
                                                      "FROM AGLibraryKeyword\n"
                                                      "WHERE keywordType='person'";
    static constexpr const char* _faces_detection_count_query = "SELECT count(*)\n"
                                                                "FROM AGLibraryKeywordFace\n"
                                                                "WHERE userPick = 1";
    static constexpr const char* _masters_in_cloud_query = "select count(*) from AgLibraryImageOzAssetIds";
};

// The queues of the reader, made when it is made.
struct LightroomCatalogHelperQueues {
    static const ReaderQueueDefinition incSyncQueueSpec;
    static const ReaderQueueDefinition kvmMapSyncQueueSpec;
    static const ReaderQueueDefinition videoMapSyncQueueSpec;

    LightroomCatalogHelperQueues();

    const Platform::DispatchQueue incSyncQueue;
    const Platform::DispatchQueue kvmMapSyncQueue;
    const Platform::DispatchQueue videoMapSyncQueue;
};

// The Lightroom Classic writer leaves these image kinds out.
struct LightroomCatalogCreatorConstants {
    static const std::set<ImageType>& EXCLUDED_IMAGE_TYPES();
};

} // namespace CatalogKit
