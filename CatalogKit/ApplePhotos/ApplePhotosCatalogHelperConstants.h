#pragma once

#include <set>

#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queries of the reader on its catalog's database, in field order.
struct ApplePhotosCatalogHelperStatements {
    static constexpr const char* _import_allSessionsIdsQuery = "SELECT ig.uuid\n"
                                                               "FROM RKImportGroup ig\n"
                                                               "WHERE isSynthesized = 0";
    static constexpr const char* _import_importQuery = "SELECT ig.name, ig.uuid, ig.importDate\n"
                                                       "FROM RKImportGroup ig\n"
                                                       "WHERE isSynthesized = 0";
    static constexpr const char* _masters_inCloudOnly_CountQueryUTI =
        "SELECT count(*) from (\n"
        "    SELECT distinct rk.uuid,rk.fingerprint,rk.uti\n"
        "    FROM RKMaster rk\n"
        "    INNER JOIN RKCloudResource rc\n"
        "    ON rk.fingerprint = rc.fingerprint\n"
        "    WHERE rk.isInTrash == 0 AND rc.isOnDisk = 0\n"
        ")\n"
        "GROUP BY uti";
    static constexpr const char* _masters_inCloudOnly_fileSize =
        "SELECT SUM(fileSize) from (\n"
        "    SELECT distinct rk.uuid,rk.fingerprint,rk.fileSize,rk.uti\n"
        "    FROM RKMaster rk\n"
        "    INNER JOIN RKCloudResource rc\n"
        "    ON rk.fingerprint = rc.fingerprint\n"
        "    WHERE rk.isInTrash == 0 AND rc.isOnDisk = 0\n"
        ")";
    static constexpr const char* _masters_inCloudOnly_CountQuery =
        "SELECT count(*) from (\n"
        "    SELECT distinct rk.uuid,rk.fingerprint,rk.uti\n"
        "    FROM RKMaster rk\n"
        "    INNER JOIN RKCloudResource rc\n"
        "    ON rk.fingerprint = rc.fingerprint\n"
        "    WHERE rk.isInTrash == 0 AND rc.isOnDisk = 0\n"
        ")";
    static constexpr const char* _masters_OnDisk_CountQuery =
        "SELECT count(*) from (\n"
        "    SELECT distinct rk.uuid,rk.fingerprint,rk.uti\n"
        "    FROM RKMaster rk\n"
        "    INNER JOIN RKCloudResource rc\n"
        "    ON rk.fingerprint = rc.fingerprint\n"
        "    WHERE rk.isInTrash == 0 AND rc.isOnDisk = 1\n"
        ")";
    static constexpr const char* _masters_simpleCountQuery = "SELECT count(*) as numrows\n"
                                                             "FROM RKMaster rk\n"
                                                             "WHERE rk.isInTrash == 0";
    static constexpr const char* _masters_countQuery = "SELECT UTI, count(*) as numrows\n"
                                                       "FROM RKMaster rk\n"
                                                       "WHERE rk.isInTrash == 0\n"
                                                       "GROUP by UTI";
    static constexpr const char* _masters_allMasterIdsQuery = "SELECT ma.uuid\n"
                                                              "FROM RKMaster ma\n"
                                                              "WHERE ma.isInTrash=0";
    static constexpr const char* _masters_photoQuery =
        "    SELECT ma.uuid, ma.importGroupUuid, ma.name, ma.UTI, ve.type, ve.subtype, "
        "ma.originalVersionName, ma.imagePath, ma.imageDate, ma.importGroupUuid, ma.modelId, "
        "ma.alternateMasterUuid, ma.fileSize, ma.width, ma.height, ma.orientation, ma.isTrulyRaw, "
        "ve.latitude, ve.longitude, ma.fileIsReference\n"
        "    FROM RKMaster ma\n"
        "    LEFT OUTER JOIN RKVersion ve ON ve.masterId = ma.modelId\n"
        "    WHERE ma.isInTrash=0\n"
        "    GROUP BY ma.uuid";
    static constexpr const char* _versions_countQuery = "SELECT count(*) AS numrows\n"
                                                        "FROM RKVersion rk\n"
                                                        "WHERE rk.isInTrash == 0 and rk.showInLibrary=1";
    static constexpr const char* _versions_allVersionIdsQuery = "SELECT ve.uuid\n"
                                                                "FROM RKVersion ve\n"
                                                                "WHERE ve.isInTrash=0 and ve.showInLibrary=1";
    static constexpr const char* _versions_photoQuery =
        "SELECT ve.uuid, ve.name, ma.originalVersionName, ve.masterUuid, ve.masterId, ve.processedHeight, "
        "ve.processedWidth, ve.masterHeight, ve.masterWidth, ve.orientation, ve.createDate, ve.imageDate, "
        "ve.versionNumber, ve.hasAdjustments, ve.adjustmentUuid, ma.imagePath, ve.modelId, ve.mainRating, "
        "ve.subType, ve.extendedDescription, ve.isFavorite, ve.latitude, ve.longitude, ve.exifLatitude, "
        "ve.exifLongitude\n"
        "FROM RKVersion ve, RKMaster ma\n"
        "WHERE ve.masterId = ma.modelId AND ve.isInTrash=0 and ve.showInLibrary=1";
    static constexpr const char* _masters_propertyIntegerQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKMaster_integerNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _versions_propertyIntegerQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKVersion_integerNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _masters_propertyStringQuery_inefficient =
        "    SELECT rk.attachedToId, rk.value,\n"
        "        (\n"
        "            SELECT string\n"
        "            FROM liStringAtom\n"
        "            WHERE modelId = rk.keyPath\n"
        "        ) as string\n"
        "    FROM RKMaster_stringNote rk\n"
        "    WHERE rk.attachedToId = ?";
    static constexpr const char* _masters_propertyStringQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKMaster_stringNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _versions_propertyStringQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKVersion_stringNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _versions_propertyDateQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKVersion_dateNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _versions_propertyDecimalQuery =
        "SELECT rk.attachedToId, rk.value, atom.string\n"
        "FROM RKVersion_decimalNote rk, liStringAtom atom\n"
        "WHERE rk.attachedToId = ? and  atom.modelId = rk.keyPath";
    static constexpr const char* _masters_mediaPropertyDataQuery =
        "    SELECT rk.value\n"
        "    FROM RKMaster_dataNote rk\n"
        "    WHERE rk.attachedToId = ? AND rk.keyPath = ?";
};

// The queues of the reader, made when it is made.
struct ApplePhotosCatalogHelperQueues {
    static const ReaderQueueDefinition progressQueueSpec;

    ApplePhotosCatalogHelperQueues();

    const Platform::DispatchQueue progressQueue;
};

// The queues of the reader, made when it is made.
struct NewApplePhotosCatalogHelperQueues {
    static const ReaderQueueDefinition progressQueueSpec;
    static const ReaderQueueDefinition incSyncQueueSpec;

    NewApplePhotosCatalogHelperQueues();

    const Platform::DispatchQueue progressQueue;
    const Platform::DispatchQueue incSyncQueue;
};

// The Apple Photos writer leaves these image kinds out.
struct NewApplePhotosCatalogCreatorConstants {
    static const std::set<ImageType>& EXCLUDED_IMAGE_TYPES();
};

} // namespace CatalogKit
