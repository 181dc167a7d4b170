#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queries of the reader on its catalog's database, in field order.
struct ApertureCatalogHelperStatements {
    static constexpr const char* _masters_inCloudOnly_CountQuery =
        "SELECT count(*) as numassets from RKMaster\n"
        "WHERE streamAssetId IS NOT NULL";
    static constexpr const char* _versions_photoQuery =
        "SELECT ve.uuid, ve.name, ve.masterUuid, ve.masterId, ve.processedHeight, ve.processedWidth, "
        "ve.masterHeight, ve.masterWidth, ve.rotation, ve.createDate, ve.imageDate, ve.versionNumber, "
        "ve.hasAdjustments, ve.hasEnabledAdjustments, ma.imagePath, ve.modelId, ve.mainRating, ve.isFlagged, "
        "ve.colorLabelIndex, ve.isOriginal, ve.createDate, ma.type,ma.subtype\n"
        "FROM RKVersion ve, RKMaster ma\n"
        "WHERE ve.masterId = ma.modelId AND ma.type = 'IMGT' AND ve.isInTrash=0 and ve.showInLibrary=1";
    // Run as a prepared statement.
    static constexpr const char* _versions_countPhotoQuery =
        "SELECT COUNT(*) as numrows\n"
        "FROM RKVersion ve\n"
        "LEFT OUTER JOIN RKMaster ma ON ma.modelId = ve.masterId\n"
        "WHERE ma.type = 'IMGT' AND ve.isInTrash=0 and ve.showInLibrary=1";
    static constexpr const char* _versions_photoQuery_for_target_master =
        "SELECT ve.uuid, ve.name, ve.masterUuid, ve.masterId, ve.processedHeight, ve.processedWidth, "
        "ve.masterHeight, ve.masterWidth, ve.rotation, ve.createDate, ve.imageDate, ve.versionNumber, "
        "ve.hasAdjustments, ve.hasEnabledAdjustments, ma.imagePath, ve.modelId, ve.mainRating, ve.isFlagged, "
        "ve.colorLabelIndex, ve.isOriginal, ve.createDate, ma.type,ma.subtype\n"
        "FROM RKVersion ve, RKMaster ma\n"
        "WHERE ve.masterId = ma.modelId AND ma.uuid = ? AND ma.type = 'IMGT' AND ve.isInTrash=0 and "
        "ve.showInLibrary=1";
    static constexpr const char* _versions_countPhotoQuery_for_target_master =
        "SELECT COUNT(*) as numrows\n"
        "FROM RKVersion ve\n"
        "LEFT OUTER JOIN RKMaster ma ON ma.modelId = ve.masterId\n"
        "WHERE ma.type = 'IMGT' AND ma.uuid = ? AND ve.isInTrash=0 and ve.showInLibrary=1";
    static constexpr const char* _versions_iptcQuery = "        SELECT a.propertyKey,b.stringProperty\n"
                                                       "        FROM RKUniqueString b, RKIptcProperty a\n"
                                                       "        WHERE a.stringId = b.modelId\n"
                                                       "        AND a.versionId= ?";
    static constexpr const char* _versions_exifQuery =
        "        SELECT a.propertyKey,b.stringProperty\n"
        "        FROM RKUniqueString b, RKExifStringProperty a\n"
        "        WHERE a.stringId = b.modelId\n"
        "        AND a.versionId= ?";
    static constexpr const char* _versions_exifNumberQuery = "        SELECT propertyKey,numberProperty\n"
                                                             "        FROM RKExifNumberProperty\n"
                                                             "        WHERE versionId= ?";
    static constexpr const char* _versions_otherQuery =
        "        SELECT a.propertyKey,b.stringProperty\n"
        "        FROM RKUniqueString b, RKOtherProperty a\n"
        "        WHERE a.stringId = b.modelId\n"
        "        AND (a.propertyType = 7 OR a.propertyType = 5)\n"
        "        AND a.versionId= ?";
    static constexpr const char* _versions_imageProxyQuery =
        "        select fullSizePreviewPath, thumbnailPath, miniThumbnailPath, thumbnailWidth, "
        "thumbnailHeight\n"
        "        from RKImageProxyState\n"
        "        WHERE versionUuid= ?";
    static constexpr const char* _versions_keywordsQuery = "        SELECT keywordId\n"
                                                           "        FROM RKKeywordForVersion kvv\n"
                                                           "        WHERE kvv.versionId = ?";
    // Run as a prepared statement.
    static constexpr const char* _versions_countVideoQuery =
        "        SELECT COUNT(*) as numrows\n"
        "        FROM RKVersion ve\n"
        "        LEFT OUTER JOIN RKMaster ma ON ma.modelId = ve.masterId\n"
        "        WHERE ma.type = 'VIDT' AND ve.isInTrash=0 and ve.showInLibrary=1";
    // Run as a prepared statement.
    static constexpr const char* _versions_videoUuidQuery =
        "SELECT ve.uuid\n"
        "FROM RKVersion ve\n"
        "LEFT OUTER JOIN RKMaster ma ON ma.modelId = ve.masterId\n"
        "WHERE ma.type = 'VIDT' AND ve.isInTrash=0 and ve.showInLibrary=1";
    // Run as a prepared statement.
    static constexpr const char* _versions_videoQuery =
        "SELECT ve.uuid, ve.name, ve.masterUuid, ve.masterId, ve.processedHeight, ve.processedWidth, "
        "ve.masterHeight, ve.masterWidth, ve.rotation, ve.createDate, ve.imageDate, ve.versionNumber, "
        "ve.hasAdjustments, ve.hasEnabledAdjustments, ma.imagePath, ve.modelId, ve.mainRating, ve.isFlagged, "
        "ve.colorLabelIndex, ve.isOriginal, ve.createDate, ma.type,ma.subtype\n"
        "FROM RKVersion ve, RKMaster ma\n"
        "WHERE ve.masterId = ma.modelId AND ma.type = 'VIDT' AND ve.isInTrash=0 and ve.showInLibrary=1";
    static constexpr const char* _faces_count_query = "SELECT count(*)\n"
                                                      "FROM RKFaceName";
    static constexpr const char* _faces_detectionCount_query =
        "SELECT count(*)\n"
        "FROM RKDetectedFace df, RKFaceName fn\n"
        "WHERE df.ignore=0 AND df.rejected=0 AND fn.faceKey = df.faceKey";
    // Named faces of the versions' face contents.
    static constexpr const char* _faces_namedDetectionCount_query = "SELECT count(*)\n"
                                                                    "FROM RKVersionFaceContent df\n"
                                                                    "WHERE df.isNamed=1";
    static constexpr const char* _masters_iptcQuery = "    SELECT a.propertyKey,b.stringProperty\n"
                                                      "    FROM RKIptcProperty a\n"
                                                      "    LEFT OUTER JOIN RKUniqueString b\n"
                                                      "    ON a.stringId = b.modelId\n"
                                                      "    WHERE a.versionId= ?";
    static constexpr const char* _masters_exifQuery = "    SELECT a.propertyKey,b.stringProperty\n"
                                                      "    FROM RKExifStringProperty a\n"
                                                      "    LEFT OUTER JOIN RKUniqueString b\n"
                                                      "    ON a.stringId = b.modelId\n"
                                                      "    WHERE a.versionId= ?";
    static constexpr const char* _masters_exifNumberQuery = "    SELECT propertyKey,numberProperty\n"
                                                            "    FROM RKExifNumberProperty a\n"
                                                            "    WHERE a.versionId= ?";
    static constexpr const char* _masters_otherStringQuery =
        "    SELECT a.propertyKey,b.stringProperty\n"
        "    FROM RKOtherProperty a\n"
        "    LEFT OUTER JOIN RKUniqueString b\n"
        "    ON a.stringId = b.modelId\n"
        "    WHERE (a.propertyType = 7 OR a.propertyType = 5)\n"
        "    AND a.versionId= ?";
};

// The queues of the reader, made when it is made.
struct ApertureCatalogHelperQueues {
    static const ReaderQueueDefinition incSyncQueueSpec;

    ApertureCatalogHelperQueues();

    const Platform::DispatchQueue incSyncQueue;
};

} // namespace CatalogKit
