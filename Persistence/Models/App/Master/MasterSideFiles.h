#pragma once

// Files that accompany a master: its sidecar files, and the preview files
// known for one master and one of its versions.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

// One sidecar file of a master (table "masterSideCar"). The catalog schema
// has no such table: reading or writing one fails with the database's
// missing-table error.
struct MasterSideCar {
    std::optional<std::int64_t> id;
    std::int64_t masterId = 0;
    std::string sideCar;

    static constexpr const char* databaseTableName = "masterSideCar";
    // An insert leaves id as it was.
    static constexpr bool takesInsertedRowID = false;
    struct CodingKeys {
        static constexpr const char* id = "id";
        static constexpr const char* masterId = "masterId";
        static constexpr const char* sideCar = "sideCar";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(CodingKeys::id, &MasterSideCar::id),
                          column(CodingKeys::masterId, &MasterSideCar::masterId),
                          column(CodingKeys::sideCar, &MasterSideCar::sideCar)};
    }
    // The master row whose id is masterId; key "master".
    static const Association& master();
    friend bool operator==(const MasterSideCar&, const MasterSideCar&) = default;
};

void to_json(Platform::JSON& j, const MasterSideCar& s);
void from_json(const Platform::JSON& j, MasterSideCar& s);

// The preview files known for one master and one of its versions, with the
// version's rotation and orientation, its source and its adjustments. Read
// from a row by column name; no table backs it.
struct MasterFullSizePreviewPath {
    std::optional<std::int64_t> masterId;
    std::optional<std::string> representationInternalUUID;
    std::optional<std::string> pyramidPreviewPath;
    std::optional<std::string> fullSizePreviewPath;
    std::optional<std::string> pyramidColorProfile;
    std::optional<std::string> previewPath;
    std::optional<std::string> masterPreviewPath;
    std::optional<std::int64_t> rotation;
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> sourceType;
    AdjustmentStatus adjustmentStatus;

    static constexpr const char* databaseTableName = "masterFullSizePreviewPath";
    struct CodingKeys {
        static constexpr const char* masterId = "masterId";
        static constexpr const char* representationInternalUUID = "representationInternalUUID";
        static constexpr const char* pyramidPreviewPath = "pyramidPreviewPath";
        static constexpr const char* fullSizePreviewPath = "fullSizePreviewPath";
        static constexpr const char* pyramidColorProfile = "pyramidColorProfile";
        static constexpr const char* previewPath = "previewPath";
        static constexpr const char* masterPreviewPath = "masterPreviewPath";
        static constexpr const char* rotation = "rotation";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* sourceType = "sourceType";
        static constexpr const char* adjustmentStatus = "adjustmentStatus";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using P = MasterFullSizePreviewPath;
        using K = CodingKeys;
        return std::tuple{column(K::masterId, &P::masterId),
                          column(K::representationInternalUUID, &P::representationInternalUUID),
                          column(K::pyramidPreviewPath, &P::pyramidPreviewPath),
                          column(K::fullSizePreviewPath, &P::fullSizePreviewPath),
                          column(K::pyramidColorProfile, &P::pyramidColorProfile),
                          column(K::previewPath, &P::previewPath),
                          column(K::masterPreviewPath, &P::masterPreviewPath),
                          column(K::rotation, &P::rotation),
                          column(K::orientation, &P::orientation),
                          column(K::sourceId, &P::sourceId),
                          column(K::sourceType, &P::sourceType),
                          column(K::adjustmentStatus, &P::adjustmentStatus)};
    }

    // The orientation when it is 1 to 8; otherwise the exact rotations 90,
    // 180 and 270 turn, anything else (or none) is TopLeft.
    EXIFOrientation exifOrientation() const;
    // Any of the four preview files; the colour profile does not count.
    bool hasAnyPreviewPath() const;

    // The selectors of allowsSourceType, each named after the source types it refuses.
    static constexpr int refusingPhotoLibraries = 0;    // Aperture, NewApplePhotos, LightroomCloud
    static constexpr int refusingLuminarCatalogs = 1;   // Luminar, LuminarAI, LuminarNeo
    static constexpr int refusingDesktopCatalogs = 2;   // Lightroom, iViewMedia, MediaPro
    // False only for a present source type that the selector refuses.
    static bool allowsSourceType(int selector, std::optional<std::int64_t> sourceType);
    bool allowsSourceType(int selector) const { return allowsSourceType(selector, sourceType); }
};

void to_json(Platform::JSON& j, const MasterFullSizePreviewPath& p);
void from_json(const Platform::JSON& j, MasterFullSizePreviewPath& p);

} // namespace Persistence
