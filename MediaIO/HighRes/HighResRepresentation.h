#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CatalogKit/Utils/ImageType.h"
#include "Core/Geometry/CGGeometry.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace CorePersistence {
class Row;
}

namespace MediaIO {

// Everything needed to find and open the best image of one representation,
// read from one joined row. Its JSON form is stored inside export commands
// and jobs, so keys and optionality are a stored format.
struct HighResRepresentation {
    std::int64_t id = 0;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> sourceType;
    std::optional<std::string> sourcePath;
    std::optional<std::string> fileName;
    std::optional<std::string> versionName;
    std::string internalUuid;
    std::optional<Persistence::RepresentationType> type;
    std::optional<Persistence::EditOriginSoftware> editOrigin;
    bool hasPreview = false;
    std::optional<Persistence::VersionThumbnailOrigin> quilloOrigin;
    std::optional<Persistence::VersionThumbnailFidelity> quilloFidelity;
    std::optional<std::string> previewPath;
    std::optional<std::string> pyramidPreviewPath;
    std::optional<std::string> pyramidColorProfile;
    std::optional<std::string> fullSizePreviewPath;
    std::optional<double> pixelWidth;
    std::optional<double> pixelHeight;
    std::optional<std::int64_t> rotation;
    std::optional<std::int64_t> representationOrientation;
    Persistence::AdjustmentStatus adjustmentStatus;
    std::optional<std::int64_t> masterId;
    std::optional<std::string> masterInternalUuid;
    std::optional<std::string> masterExternalUuid;
    std::optional<std::string> volumeUrl;
    std::optional<std::string> masterFolderRelativePath;
    std::optional<std::string> masterPath;
    std::optional<std::string> masterPreviewPath;
    std::optional<std::int64_t> masterOrientation;
    std::optional<std::int64_t> mediaFileType;
    std::optional<bool> referenced;
    std::optional<std::int64_t> volumeId;
    std::optional<Persistence::ThumbnailComputationStatusSet> thumbnailComputationStatus;
    std::optional<std::string> cameraModel;
    std::optional<std::string> volumeUuid;
    std::optional<std::string> volumeName;
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceUuid;
    std::optional<double> duration;
    std::optional<Platform::Date> captureDate;
    std::optional<std::string> metadataTitle;

    // Columns named like the fields; the four required ones must be there and
    // not NULL. Throws the record layer's RowDecodingError.
    static HighResRepresentation decode(const CorePersistence::Row& row);

    // The volume URL's path, the folder and the master path joined and
    // normalised; none when a part is missing or the volume URL is no file URL.
    std::optional<std::filesystem::path> fullMasterPathUrl() const;
    std::optional<Core::CGSize> pixelSize() const;
    std::optional<Persistence::SourceType> resolvedSourceType() const;
    CatalogKit::ImageType masterImageType() const;
    // Multi-line text for log lines.
    std::string description() const;

    friend bool operator==(const HighResRepresentation&, const HighResRepresentation&) = default;
};

// "TopLeft" ... "LeftBottom" for 1...8, "-" otherwise.
std::string exifOrientationName(std::int64_t orientation);

void to_json(Platform::JSON& j, const HighResRepresentation& r);
// Throws Platform::DecodingError (or the JSON library's error) when a
// required key is missing or null or a value has the wrong type.
void from_json(const Platform::JSON& j, HighResRepresentation& r);

} // namespace MediaIO
