#pragma once

// The enumerations stored in a source's columns, with the rules derived per
// kind of catalog.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"

namespace Persistence {

enum class SourceType {
    Lightroom = 1,
    Aperture = 2,
    Luminar = 3,
    CaptureOne = 4,
    Finder = 5,
    Instagram = 6,
    GooglePhotos = 7,
    Unknown = 9,
    LuminarAI = 10,
    iViewMedia = 11,
    MediaPro = 12,
    ApplePhotos = 13,
    NewApplePhotos = 14,
    LuminarNeo = 15,
    CaptureOneSession = 16,
    LightroomCloud = 17,
    FinalCutPro = 18,
    iMovie = 19,
    AdobePremierePro = 20,
};

// How thumbnails made from a source's previews are turned.
enum class ThumbnailRotationPolicy { NoRotation, ApplyMasterRotation, ApplyUserRotation };

namespace SourceTypes {
std::optional<SourceType> fromRawValue(std::int64_t raw);
// The 19 kinds in declaration order.
const std::vector<SourceType>& allCases();
// The catalog model's kind that reads a source of this kind.
CatalogKit::CatalogType catalogType(SourceType type);
// Unmapped kinds (the unknown one included) log and give Unknown.
SourceType fromCatalogType(const CatalogKit::CatalogType& catalogType);
ThumbnailRotationPolicy thumbnailRotationPolicy(SourceType type);
RepresentationType representationType(SourceType type);
inline bool isCloud(SourceType type) {
    return type == SourceType::Instagram || type == SourceType::LightroomCloud;
}
inline bool isCaptureOne(SourceType type) {
    return type == SourceType::CaptureOne || type == SourceType::CaptureOneSession;
}
} // namespace SourceTypes

enum class SourceStatus { inactive = 0, active = 1, processing = 2, deleted = 3, cancelled = 4 };

namespace SourceStatuses {
std::optional<SourceStatus> fromRawValue(std::int64_t raw);
std::string text(SourceStatus status);
// The statuses of the sources whose content is listed.
const std::set<SourceStatus>& listedStatuses();
} // namespace SourceStatuses

enum class SourceIngestionStatus {
    pristine,
    loadCatalog,
    loadCatalogSuccess,
    downloadImages,
    downloadImagesSuccess,
    createRepresentations,
    createRepresentationsSuccess,
    processSourceStructure,
    processSourceStructureSuccess,
    createInstants,
    createInstantsSuccess,
    generateThumbnails,
    generateThumbnailsSuccess,
    finished,
    cancelled,
};

namespace SourceIngestionStatuses {
std::optional<SourceIngestionStatus> fromRawValue(std::int64_t raw);
// The case name.
std::string text(SourceIngestionStatus status);
} // namespace SourceIngestionStatuses

enum class SourceSubType { UserSource = 0, Workfolder = 1, HiddenManagedSource = 2 };

namespace SourceSubTypes {
std::optional<SourceSubType> fromRawValue(std::int64_t raw);
std::string text(SourceSubType subType);
} // namespace SourceSubTypes

} // namespace Persistence

namespace CorePersistence {
template <>
struct DatabaseValueConvertible<Persistence::SourceType>
    : CheckedIntegerEnumConvertible<Persistence::SourceType, Persistence::SourceTypes::fromRawValue> {};
template <>
struct DatabaseValueConvertible<Persistence::SourceStatus>
    : CheckedIntegerEnumConvertible<Persistence::SourceStatus, Persistence::SourceStatuses::fromRawValue> {};
template <>
struct DatabaseValueConvertible<Persistence::SourceIngestionStatus>
    : CheckedIntegerEnumConvertible<Persistence::SourceIngestionStatus,
                                    Persistence::SourceIngestionStatuses::fromRawValue> {};
template <>
struct DatabaseValueConvertible<Persistence::SourceSubType>
    : CheckedIntegerEnumConvertible<Persistence::SourceSubType, Persistence::SourceSubTypes::fromRawValue> {};
} // namespace CorePersistence
