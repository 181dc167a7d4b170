#pragma once

// The search cache's wide row of one representation (analytic-store table
// "Qo_RepresentationItemCacheWide", alias QoRepWide in search SQL).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"
#include "Persistence/Models/Cache/IdList.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// Positions of the record's selection.
enum class RepresentationColumnIndexWide {
    id,
    internalUuid,
    colorTag,
    flagStatus,
    rating,
    favorite,
    sourceId,
    sourceType,
    masterVolumeUUID,
    representationType,
    imageFormat,
    fileSize,
    iso,
    focalLength,
    exposureValue,
    aperture,
    exposureTime,
    masterVolumeName,
    keywordIds,
    collectionIds,
    faceIds,
    captureDate,
    masterId,
    instantId,
    masterPath,
    referenced,
    likesCount,
    commentsCount,
    lastEditedDate,
    editOrigin,
    editingSoftware,
    adjustmentStatus,
    isTrashed,
    videoFormat,
    videoDuration,
    fsFolderId,
    originalName,
    mediaType,
};
std::optional<RepresentationColumnIndexWide> representationColumnIndexWide(std::int64_t raw);

struct RepresentationItemCacheWide {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::optional<std::int64_t> colorTag;
    std::optional<std::int64_t> flagStatus;
    std::optional<std::int64_t> rating;
    std::optional<bool> favorite;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> sourceType;
    std::optional<std::string> masterVolumeUUID;
    std::optional<std::int64_t> representationType;
    // Format codes of the cache builder, not the names the store keeps.
    std::optional<std::int64_t> imageFormat;
    std::optional<std::int64_t> videoFormat;
    std::optional<double> videoDuration;
    std::optional<std::int64_t> fileSize;
    std::optional<std::string> iso;
    std::optional<double> focalLength;
    std::optional<double> exposureValue;
    std::optional<double> aperture;
    std::optional<std::string> exposureTime;
    std::optional<std::string> masterVolumeName;
    std::optional<std::string> keywordIds;
    std::optional<std::string> collectionIds;
    std::optional<std::string> faceIds;
    std::optional<Platform::Date> captureDate;
    std::optional<std::int64_t> masterId;
    std::optional<std::int64_t> instantId;
    std::optional<std::string> masterPath;
    std::optional<bool> referenced;
    std::optional<std::int64_t> likesCount;
    std::optional<std::int64_t> commentsCount;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<EditOriginSoftware> editOrigin;
    std::optional<std::string> editingSoftware;
    std::optional<std::uint32_t> adjustmentStatus;
    bool isTrashed = false;
    std::optional<std::int64_t> fsFolderId;
    std::optional<std::string> originalName;
    std::optional<std::string> mediaType;

    static constexpr const char* databaseTableName = "Qo_RepresentationItemCacheWide";
    struct Constants {
        static constexpr const char* separator = IdList::separator;
        static constexpr char separatorSet[] = {'|'};
    };
    // Coding keys in field order; they are the column names.
    static auto databaseColumns() {
        using CorePersistence::column;
        using W = RepresentationItemCacheWide;
        return std::tuple{column("id", &W::id),
                          column("internalUuid", &W::internalUuid),
                          column("colorTag", &W::colorTag),
                          column("flagStatus", &W::flagStatus),
                          column("rating", &W::rating),
                          column("favorite", &W::favorite),
                          column("sourceId", &W::sourceId),
                          column("sourceType", &W::sourceType),
                          column("masterVolumeUUID", &W::masterVolumeUUID),
                          column("representationType", &W::representationType),
                          column("imageFormat", &W::imageFormat),
                          column("videoFormat", &W::videoFormat),
                          column("videoDuration", &W::videoDuration),
                          column("fileSize", &W::fileSize),
                          column("iso", &W::iso),
                          column("focalLength", &W::focalLength),
                          column("exposureValue", &W::exposureValue),
                          column("aperture", &W::aperture),
                          column("exposureTime", &W::exposureTime),
                          column("masterVolumeName", &W::masterVolumeName),
                          column("keywordIds", &W::keywordIds),
                          column("collectionIds", &W::collectionIds),
                          column("faceIds", &W::faceIds),
                          column("captureDate", &W::captureDate),
                          column("masterId", &W::masterId),
                          column("instantId", &W::instantId),
                          column("masterPath", &W::masterPath),
                          column("referenced", &W::referenced),
                          column("likesCount", &W::likesCount),
                          column("commentsCount", &W::commentsCount),
                          column("lastEditedDate", &W::lastEditedDate),
                          column("editOrigin", &W::editOrigin),
                          column("editingSoftware", &W::editingSoftware),
                          column("adjustmentStatus", &W::adjustmentStatus),
                          column("isTrashed", &W::isTrashed),
                          column("fsFolderId", &W::fsFolderId),
                          column("originalName", &W::originalName),
                          column("mediaType", &W::mediaType)};
    }
    // The 38 columns in the order of RepresentationColumnIndexWide.
    static const std::vector<std::string>& selectionColumns();
    static std::string databaseSelection();
    // By position; throws CorePersistence::RowDecodingError for a row that is
    // not one of this record.
    static RepresentationItemCacheWide decode(const CorePersistence::Row& row);

    RepresentationItemCacheWide() = default;
    RepresentationItemCacheWide(std::optional<std::int64_t> id, std::string internalUuid)
        : id(id), internalUuid(std::move(internalUuid)) {}
    void didInsert(std::int64_t rowID) { id = rowID; }

    // The analytic store's table, all 46 columns.
    static const char* createTableSQL();
    // Columns added after the table's first form.
    static const char* upgradeTableSQL();
    // The key search groups representations by: a representation outside
    // any instant (-1) forms a group of its own, "I" and its id.
    static const char* instantGroupingKeySQL();
    static std::string instantGroupingKey(std::int64_t id, std::int64_t instantId);
};

} // namespace Persistence
