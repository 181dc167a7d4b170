#include "Persistence/Models/Cache/RepresentationItemCacheWide.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

using CorePersistence::Row;

std::optional<RepresentationColumnIndexWide> representationColumnIndexWide(std::int64_t raw) {
    if (raw < 0 || raw > 37)
        return std::nullopt;
    return static_cast<RepresentationColumnIndexWide>(raw);
}

const std::vector<std::string>& RepresentationItemCacheWide::selectionColumns() {
    static const std::vector<std::string> columns{"id",
                                                  "internalUuid",
                                                  "colorTag",
                                                  "flagStatus",
                                                  "rating",
                                                  "favorite",
                                                  "sourceId",
                                                  "sourceType",
                                                  "masterVolumeUUID",
                                                  "representationType",
                                                  "imageFormat",
                                                  "fileSize",
                                                  "iso",
                                                  "focalLength",
                                                  "exposureValue",
                                                  "aperture",
                                                  "exposureTime",
                                                  "masterVolumeName",
                                                  "keywordIds",
                                                  "collectionIds",
                                                  "faceIds",
                                                  "captureDate",
                                                  "masterId",
                                                  "instantId",
                                                  "masterPath",
                                                  "referenced",
                                                  "likesCount",
                                                  "commentsCount",
                                                  "lastEditedDate",
                                                  "editOrigin",
                                                  "editingSoftware",
                                                  "adjustmentStatus",
                                                  "isTrashed",
                                                  "videoFormat",
                                                  "videoDuration",
                                                  "fsFolderId",
                                                  "originalName",
                                                  "mediaType"};
    return columns;
}

std::string RepresentationItemCacheWide::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& c : selectionColumns())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(c);
        return out;
    }();
    return selection;
}

RepresentationItemCacheWide RepresentationItemCacheWide::decode(const Row& row) {
    using I = RepresentationColumnIndexWide;
    if (row.count() < 38)
        throw CorePersistence::RowDecodingError("A wide cache row needs 38 columns, it has " +
                                                std::to_string(row.count()));
    auto at = [](I i) { return static_cast<std::size_t>(i); };
    auto integer = [&](I i) { return row.get<std::optional<std::int64_t>>(at(i)); };
    auto text = [&](I i) { return row.get<std::optional<std::string>>(at(i)); };
    auto real = [&](I i) { return row.get<std::optional<double>>(at(i)); };
    auto flag = [&](I i) { return row.get<std::optional<bool>>(at(i)); };
    auto date = [&](I i) { return row.get<std::optional<Platform::Date>>(at(i)); };
    RepresentationItemCacheWide w;
    w.id = integer(I::id);
    w.internalUuid = row.get<std::string>(at(I::internalUuid));
    w.colorTag = integer(I::colorTag);
    w.flagStatus = integer(I::flagStatus);
    w.rating = integer(I::rating);
    w.favorite = flag(I::favorite);
    w.sourceId = integer(I::sourceId);
    w.sourceType = integer(I::sourceType);
    w.masterVolumeUUID = text(I::masterVolumeUUID);
    w.representationType = integer(I::representationType);
    w.imageFormat = integer(I::imageFormat);
    w.fileSize = integer(I::fileSize);
    w.iso = text(I::iso);
    w.focalLength = real(I::focalLength);
    w.exposureValue = real(I::exposureValue);
    w.aperture = real(I::aperture);
    w.exposureTime = text(I::exposureTime);
    w.masterVolumeName = text(I::masterVolumeName);
    w.keywordIds = text(I::keywordIds);
    w.collectionIds = text(I::collectionIds);
    w.faceIds = text(I::faceIds);
    w.captureDate = date(I::captureDate);
    w.masterId = integer(I::masterId);
    w.instantId = integer(I::instantId);
    w.masterPath = text(I::masterPath);
    w.referenced = flag(I::referenced);
    w.likesCount = integer(I::likesCount);
    w.commentsCount = integer(I::commentsCount);
    w.lastEditedDate = date(I::lastEditedDate);
    w.editOrigin = row.get<std::optional<EditOriginSoftware>>(at(I::editOrigin));
    w.editingSoftware = text(I::editingSoftware);
    w.adjustmentStatus = row.get<std::optional<std::uint32_t>>(at(I::adjustmentStatus));
    w.isTrashed = row.get<bool>(at(I::isTrashed));
    w.videoFormat = integer(I::videoFormat);
    w.videoDuration = real(I::videoDuration);
    w.fsFolderId = integer(I::fsFolderId);
    w.originalName = text(I::originalName);
    w.mediaType = text(I::mediaType);
    return w;
}

const char* RepresentationItemCacheWide::createTableSQL() {
    return "CREATE OR REPLACE TABLE Qo_RepresentationItemCacheWide (\n"
           "    id BIGINT PRIMARY KEY,\n"
           "    internalUuid TEXT NOT NULL UNIQUE,\n"
           "    colorTag BIGINT,\n"
           "    flagStatus BIGINT,\n"
           "    rating BIGINT,\n"
           "    favorite BOOLEAN,\n"
           "    sourceId BIGINT,\n"
           "    sourceType BIGINT,\n"
           "    masterVolumeUUID TEXT,\n"
           "    representationType BIGINT,\n"
           "    imageFormat TEXT,\n"
           "    fileSize BIGINT,\n"
           "    width DOUBLE,\n"
           "    height DOUBLE,\n"
           "    thumbnailComputationStatus BIGINT,\n"
           "    iso TEXT,\n"
           "    focalLength DOUBLE,\n"
           "    exposureValue DOUBLE,\n"
           "    aperture DOUBLE,\n"
           "    exposureTime TEXT,\n"
           "    masterVolumeName TEXT,\n"
           "    keywordIds TEXT DEFAULT NULL,\n"
           "    collectionIds TEXT DEFAULT NULL,\n"
           "    faceIds TEXT DEFAULT NULL,\n"
           "    captureDate TIMESTAMP,\n"
           "    masterId BIGINT,\n"
           "    instantId BIGINT,\n"
           "    masterPath TEXT,\n"
           "    referenced BOOLEAN,\n"
           "    likesCount BIGINT,\n"
           "    commentsCount BIGINT,\n"
           "    lastEditedDate TIMESTAMP,\n"
           "    editOrigin BIGINT DEFAULT NULL,\n"
           "    editingSoftware TEXT DEFAULT NULL,\n"
           "    adjustmentStatus BIGINT DEFAULT NULL,\n"
           "    isTrashed BOOLEAN NOT NULL DEFAULT 0,\n"
           "    videoFormat TEXT DEFAULT 'Unknown',\n"
           "    videoDuration DOUBLE,\n"
           "    fsFolderId BIGINT,\n"
           "    originalName TEXT,\n"
           "    mediaType TEXT,\n"
           "    externalId TEXT,\n"
           "    versionName TEXT,\n"
           "    adjustments BIGINT,\n"
           "    zelmoState BIGINT DEFAULT 0,\n"
           "    zelmoCount BIGINT DEFAULT 0\n"
           ")";
}

const char* RepresentationItemCacheWide::upgradeTableSQL() {
    return "ALTER TABLE Qo_RepresentationItemCacheWide ADD COLUMN IF NOT EXISTS zelmoState BIGINT DEFAULT "
           "0;\n"
           "ALTER TABLE Qo_RepresentationItemCacheWide ADD COLUMN IF NOT EXISTS zelmoCount BIGINT DEFAULT 0;";
}

const char* RepresentationItemCacheWide::instantGroupingKeySQL() {
    return "CASE WHEN instantId = -1 THEN 'I' || CAST(id AS TEXT) ELSE CAST(instantId AS TEXT) END";
}

std::string RepresentationItemCacheWide::instantGroupingKey(std::int64_t id, std::int64_t instantId) {
    return instantId == -1 ? "I" + std::to_string(id) : std::to_string(instantId);
}

} // namespace Persistence
