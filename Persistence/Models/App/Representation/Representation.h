#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// One version or rendition of a master (table "representation"). Requests
// select the 40 columns of `Columns::all()` in that order and rows decode by
// position; the table's own column order differs, so "*" is never used.
struct Representation {
    using RepresentationType = Persistence::RepresentationType;
    using EditOriginSoftware = Persistence::EditOriginSoftware;

    std::optional<std::int64_t> id;
    std::string externalId;
    std::string internalUuid;
    RepresentationType type = RepresentationType::Unknown;
    std::optional<std::string> fileName;
    std::optional<std::string> versionName;
    // The wall clock of the capture place, held as a UTC time.
    std::optional<Platform::Date> captureDate;
    std::optional<std::int64_t> captureDateOffset;
    std::optional<std::string> captureDateTimeZoneID;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<Platform::Date> modificationDate;
    std::optional<Platform::Date> previewModificationDate;
    std::optional<std::string> previewPath;
    std::optional<std::string> thumbnailPath;
    std::optional<std::string> miniThumbnailPath;
    std::optional<std::string> pyramidPreviewPath;
    std::optional<std::string> fullSizePreviewPath;
    std::optional<std::string> pyramidColorProfile;
    bool hasPreview = false;
    std::optional<VersionThumbnailOrigin> quilloOrigin;
    std::optional<VersionThumbnailFidelity> quilloFidelity;
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> rotation;
    double pixelWidth = 0;
    double pixelHeight = 0;
    ThumbnailComputationStatusSet thumbnailComputationStatus{ThumbnailComputationStatuses::noError};
    AdjustmentStatus adjustmentStatus;
    std::optional<std::string> crop;
    std::optional<double> straighten;
    std::optional<std::int64_t> masterId;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> metadataId;
    RecordStatus status = RecordStatus::synchronized;
    std::optional<std::int64_t> changeTag;
    std::optional<EditOriginSoftware> editOrigin;
    MediaFileTypes masterMediaFileType = MediaFileTypes::image;
    std::optional<std::string> thumbnailFingerPrint;
    std::optional<std::string> renderSignature;
    std::optional<std::string> renderSignatureKind;

    // A fresh representation: a new random internal identifier, every other
    // field at its default.
    Representation();
    Representation(double pixelWidth, double pixelHeight);

    static constexpr const char* databaseTableName = "representation";
    static constexpr const char* thumbnailFingerprintSignatureKind = "thumbnailFingerprint";

    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* type = "type";
        static constexpr const char* fileName = "fileName";
        static constexpr const char* versionName = "versionName";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* lastEditedDate = "lastEditedDate";
        static constexpr const char* modificationDate = "modificationDate";
        static constexpr const char* hasPreview = "hasPreview";
        static constexpr const char* quilloOrigin = "quilloOrigin";
        static constexpr const char* quilloFidelity = "quilloFidelity";
        static constexpr const char* previewPath = "previewPath";
        static constexpr const char* thumbnailPath = "thumbnailPath";
        static constexpr const char* miniThumbnailPath = "miniThumbnailPath";
        static constexpr const char* fullSizePreviewPath = "fullSizePreviewPath";
        static constexpr const char* pyramidPreviewPath = "pyramidPreviewPath";
        static constexpr const char* previewModificationDate = "previewModificationDate";
        static constexpr const char* rotation = "rotation";
        static constexpr const char* pixelWidth = "pixelWidth";
        static constexpr const char* pixelHeight = "pixelHeight";
        static constexpr const char* metadataId = "metadataId";
        static constexpr const char* masterId = "masterId";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* thumbnailComputationStatus = "thumbnailComputationStatus";
        static constexpr const char* adjustmentStatus = "adjustmentStatus";
        static constexpr const char* lastMetadataSyncDate = "lastMetadataSyncDate";
        static constexpr const char* changeTag = "changeTag";
        static constexpr const char* status = "status";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* editOrigin = "editOrigin";
        static constexpr const char* crop = "crop";
        static constexpr const char* straighten = "straighten";
        static constexpr const char* masterMediaFileType = "masterMediaFileType";
        static constexpr const char* pyramidColorProfile = "pyramidColorProfile";
        static constexpr const char* thumbnailFingerPrint = "thumbnailFingerPrint";
        static constexpr const char* renderSignature = "renderSignature";
        static constexpr const char* renderSignatureKind = "renderSignatureKind";
        static constexpr const char* captureDateOffset = "captureDateOffset";
        static constexpr const char* captureDateTimeZoneID = "captureDateTimeZoneID";

        // The row selection, positions 0 to 39.
        static const std::array<const char*, 40>& all();
        // None for a name that is no column.
        static std::optional<std::string> named(std::string_view name);
    };
    // The coding keys, in declaration order.
    static const std::array<const char*, 40>& codingKeys();

    static auto databaseColumns() {
        using CorePersistence::column;
        using R = Representation;
        return std::tuple{column(Columns::id, &R::id),
                          column(Columns::externalId, &R::externalId),
                          column(Columns::internalUuid, &R::internalUuid),
                          column(Columns::type, &R::type),
                          column(Columns::fileName, &R::fileName),
                          column(Columns::versionName, &R::versionName),
                          column(Columns::captureDate, &R::captureDate),
                          column(Columns::captureDateOffset, &R::captureDateOffset),
                          column(Columns::captureDateTimeZoneID, &R::captureDateTimeZoneID),
                          column(Columns::lastEditedDate, &R::lastEditedDate),
                          column(Columns::lastMetadataSyncDate, &R::lastMetadataSyncDate),
                          column(Columns::modificationDate, &R::modificationDate),
                          column(Columns::previewModificationDate, &R::previewModificationDate),
                          column(Columns::previewPath, &R::previewPath),
                          column(Columns::thumbnailPath, &R::thumbnailPath),
                          column(Columns::miniThumbnailPath, &R::miniThumbnailPath),
                          column(Columns::pyramidPreviewPath, &R::pyramidPreviewPath),
                          column(Columns::fullSizePreviewPath, &R::fullSizePreviewPath),
                          column(Columns::pyramidColorProfile, &R::pyramidColorProfile),
                          column(Columns::hasPreview, &R::hasPreview),
                          column(Columns::quilloOrigin, &R::quilloOrigin),
                          column(Columns::quilloFidelity, &R::quilloFidelity),
                          column(Columns::orientation, &R::orientation),
                          column(Columns::rotation, &R::rotation),
                          column(Columns::pixelWidth, &R::pixelWidth),
                          column(Columns::pixelHeight, &R::pixelHeight),
                          column(Columns::thumbnailComputationStatus, &R::thumbnailComputationStatus),
                          column(Columns::adjustmentStatus, &R::adjustmentStatus),
                          column(Columns::crop, &R::crop),
                          column(Columns::straighten, &R::straighten),
                          column(Columns::masterId, &R::masterId),
                          column(Columns::sourceId, &R::sourceId),
                          column(Columns::metadataId, &R::metadataId),
                          column(Columns::status, &R::status),
                          column(Columns::changeTag, &R::changeTag),
                          column(Columns::editOrigin, &R::editOrigin),
                          column(Columns::masterMediaFileType, &R::masterMediaFileType),
                          column(Columns::thumbnailFingerPrint, &R::thumbnailFingerPrint),
                          column(Columns::renderSignature, &R::renderSignature),
                          column(Columns::renderSignatureKind, &R::renderSignatureKind)};
    }
    // The 40 selected columns, qualified by `alias` ("representation" by default).
    static std::string databaseSelection();
    static std::string selectionSQL(std::string_view alias);
    // Positions 0 to 37 are required; 38 and 39 are read when the row has them.
    static Representation decode(const CorePersistence::Row& row);

    // Associations, by their default keys.
    struct Associations {
        static const Association& metadata();
        static const Association& exif();
        static const Association& iptc();
        static const Association& socialMetadata();
        static const Association& videoMetadataEx();
        static const Association& master();
        static const Association& instant();
        static const Association& volume();
        static const Association& source();
        static const Association& representationDates();
        static const Association& representationKeywords();
        static const Association& keywords();
        static const Association& representationFaces();
        static const Association& faces();
        static const Association& representationNodes();
        static const Association& nodes();
    };

    // One preview field with what its file is.
    struct QualifiedKeyPath {
        enum class FileType { image, pyramid, dngMasterPreview };
        std::optional<std::string> Representation::*keyPath;
        PreviewQuality previewQuality;
        FileType fileType;
    };
    static const std::array<QualifiedKeyPath, 5>& previewKeyPaths();

    friend bool operator==(const Representation& a, const Representation& b) {
        return a.internalUuid == b.internalUuid;
    }
    const std::string& entityUuid() const { return internalUuid; }
    const std::string& entityExternalId() const { return externalId; }

    bool hasThumbnailFingerprintSignature() const;
    // 1 to 8, else none.
    std::optional<std::int64_t> imageOrientation() const;
    Master::Size pixelSize() const { return {pixelWidth, pixelHeight}; }
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // "x:y:width:height", exactly four numbers.
    std::optional<Rect> cropRectangle() const;
    std::optional<int> rotationQuarterTurns() const;
    std::optional<std::string> originDescription() const;
    std::optional<std::string> fidelityDescription() const;
    std::string debugDescription() const;
    static std::optional<std::string> editingApplicationName(const std::optional<std::string>& fileExtension);
};

// Every field under its coding key; absent optionals left out.
void to_json(Platform::JSON& j, const Representation& r);
void from_json(const Platform::JSON& j, Representation& r);

} // namespace Persistence

template <> struct std::hash<Persistence::Representation> {
    std::size_t operator()(const Persistence::Representation& r) const noexcept {
        return std::hash<std::string>()(r.internalUuid);
    }
};
