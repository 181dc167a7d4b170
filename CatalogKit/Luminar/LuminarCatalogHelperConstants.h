#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queries of the reader on its catalog's database, in field order.
struct LuminarCatalogHelperStatements {
    static constexpr const char* _timeline_query =
        "    select julian, count(_id_int_64) as count from\n"
        "    (select JULIANDAY(DATE(DATETIME(creation_date_int_64,'unixepoch'))) as julian, _id_int_64\n"
        "    FROM images\n"
        "    WHERE marked_to_delete_bool = 0 AND creation_date_int_64 IS NOT NULL\n"
        "    AND DATETIME(creation_date_int_64,'unixepoch') IS NOT NULL)\n"
        "    GROUP by julian";
    static constexpr const char* _masters_filesize_query =
        "            SELECT SUM(file_size_int_64) as fileSize\n"
        "            FROM images\n"
        "            WHERE  marked_to_delete_bool = 0";
    static constexpr const char* _import_allSessionsIdsQuery =
        "            SELECT distinct import_date_int_64\n"
        "            FROM images";
    static constexpr const char* _import_importQuery = "SELECT distinct import_index, import_date_int_64\n"
                                                       "FROM images\n"
                                                       "WHERE  marked_to_delete_bool = 0";
    static constexpr const char* _masters_simpleCountQuery =
        "SELECT count(*) as numrows\n"
        "FROM images ma\n"
        "LEFT OUTER JOIN image_user_attributes iua ON iua._out_id_int_64 = ma._id_int_64\n"
        "WHERE ma.marked_to_delete_bool = 0  AND iua.trash_bool = 0 AND iua.tutorial = 0";
    static constexpr const char* _masters_allMasterIdsQuery =
        "SELECT ma.guid_wide_ch as uuid\n"
        "FROM images ma\n"
        "LEFT OUTER JOIN image_user_attributes iua ON iua._out_id_int_64 = ma._id_int_64\n"
        "WHERE ma.marked_to_delete_bool = 0  AND iua.trash_bool = 0 AND iua.tutorial = 0";
    static constexpr const char* _masters_photoQuery =
        "    SELECT ma._id_int_64,ma.guid_wide_ch,ma.path_wide_ch, ma.width, ma.height, ma.file_size_int_64, "
        "ma.modification_date_int_64, ma.import_date_int_64, ma.creation_date_int_64,iua.marker, iua.color, "
        "iua.rating, iua.edit_date_int_64, pi._key_id_int_64 as path_id_int_64\n"
        "    FROM images ma\n"
        "    LEFT OUTER JOIN image_user_attributes iua ON iua._out_id_int_64 = ma._id_int_64\n"
        "      LEFT OUTER JOIN paths_images pi ON _val_id_int_64 = ma._id_int_64\n"
        "    WHERE ma.marked_to_delete_bool = 0 AND iua.trash_bool = 0 AND iua.tutorial = 0";
};

// The queues of the reader, made when it is made.
struct LuminarCatalogHelperQueues {
    static const ReaderQueueDefinition progressQueueSpec;
    static const ReaderQueueDefinition incSyncQueueSpec;

    LuminarCatalogHelperQueues();

    const Platform::DispatchQueue progressQueue;
    const Platform::DispatchQueue incSyncQueue;
};

// The queues of the reader, made when it is made.
struct LuminarCatalogCachedPreviewsHelperQueues {
    static const ReaderQueueDefinition queueSpec;

    LuminarCatalogCachedPreviewsHelperQueues();

    const Platform::DispatchQueue queue;
};

} // namespace CatalogKit
