#include "Persistence/Models/App/Master/Master.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "CatalogKit/Utils/MetaUtilities.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::Row;

std::optional<Master::CaptureDateReread> Master::captureDateRereadFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<CaptureDateReread>(raw);
}

Master::Master() : externalId(Platform::UUID().uuidString()), internalUuid(Platform::UUID().uuidString()) {}

const std::array<const char*, 31>& Master::selectedColumns() {
    static const std::array<const char*, 31> columns{"id",
                                                     "externalId",
                                                     "internalUuid",
                                                     "captureDate",
                                                     "locationId",
                                                     "masterPath",
                                                     "referenced",
                                                     "thumbnailPath",
                                                     "miniThumbnailPath",
                                                     "previewPath",
                                                     "rotation",
                                                     "fileWidth",
                                                     "fileHeight",
                                                     "pixelWidth",
                                                     "pixelHeight",
                                                     "pHash",
                                                     "instantScoreReliability",
                                                     "metadataId",
                                                     "instantId",
                                                     "sourceId",
                                                     "volumeId",
                                                     "originalName",
                                                     "status",
                                                     "lastEditedDate",
                                                     "lastMetadataSyncDate",
                                                     "changeTag",
                                                     "orientation",
                                                     "mediaFileType",
                                                     "videoPath",
                                                     "duration",
                                                     "fsFolderID"};
    return columns;
}

std::string Master::databaseSelection() {
    static const std::string selection = [] {
        std::string s;
        for (const char* c : selectedColumns())
            s += (s.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(databaseTableName) + "." +
                 CorePersistence::quoteIdentifier(c);
        return s;
    }();
    return selection;
}

Master Master::decode(const Row& row) {
    if (row.count() < selectedColumns().size())
        throw CorePersistence::RowDecodingError("master row has " + std::to_string(row.count()) +
                                                " columns, the selection needs 31");
    Master m;
    m.id = row.get<std::optional<std::int64_t>>(std::size_t(0));
    m.externalId = row.get<std::string>(std::size_t(1));
    m.internalUuid = row.get<std::string>(std::size_t(2));
    m.captureDate = row.get<std::optional<Platform::Date>>(std::size_t(3));
    m.locationId = row.get<std::optional<std::int64_t>>(std::size_t(4));
    m.masterPath = row.get<std::optional<std::string>>(std::size_t(5));
    m.referenced = row.get<std::optional<bool>>(std::size_t(6));
    m.thumbnailPath = row.get<std::optional<std::string>>(std::size_t(7));
    m.miniThumbnailPath = row.get<std::optional<std::string>>(std::size_t(8));
    m.previewPath = row.get<std::optional<std::string>>(std::size_t(9));
    m.rotation = row.get<std::optional<std::int64_t>>(std::size_t(10));
    m.fileWidth = row.get<double>(std::size_t(11));
    m.fileHeight = row.get<double>(std::size_t(12));
    m.pixelWidth = row.get<double>(std::size_t(13));
    m.pixelHeight = row.get<double>(std::size_t(14));
    m.pHash = row.get<std::optional<std::int64_t>>(std::size_t(15));
    m.instantScoreReliability = row.get<double>(std::size_t(16));
    m.metadataId = row.get<std::optional<std::int64_t>>(std::size_t(17));
    m.instantId = row.get<std::optional<std::int64_t>>(std::size_t(18));
    m.sourceId = row.get<std::optional<std::int64_t>>(std::size_t(19));
    m.volumeId = row.get<std::optional<std::int64_t>>(std::size_t(20));
    m.originalName = row.get<std::optional<std::string>>(std::size_t(21));
    m.status = row.get<RecordStatus>(std::size_t(22));
    m.lastEditedDate = row.get<std::optional<Platform::Date>>(std::size_t(23));
    m.lastMetadataSyncDate = row.get<std::optional<Platform::Date>>(std::size_t(24));
    m.changeTag = row.get<std::optional<std::int64_t>>(std::size_t(25));
    m.orientation = row.get<std::optional<std::uint32_t>>(std::size_t(26));
    m.mediaFileType =
        row.get<std::int64_t>(std::size_t(27)) == 1 ? MediaFileTypes::video : MediaFileTypes::image;
    m.videoPath = row.get<std::optional<std::string>>(std::size_t(28));
    m.duration = row.get<std::optional<double>>(std::size_t(29));
    m.fsFolderID = row.get<std::optional<std::int64_t>>(std::size_t(30));
    return m;
}

std::vector<std::string> Master::carriedColumns() const {
    std::vector<std::string> columns;
    for (const char* c : selectedColumns())
        if (std::string_view(c) != Columns::id)
            columns.emplace_back(c);
    if (alternateMasterUuid)
        columns.emplace_back(Columns::alternateMasterUuid);
    if (parentMasterUuid)
        columns.emplace_back(Columns::parentMasterUuid);
    if (parentVersionUuid)
        columns.emplace_back(Columns::parentVersionUuid);
    return columns;
}

void updateMaster(CorePersistence::Database& db, const Master& master) {
    CorePersistence::update(db, master, master.carriedColumns());
}

std::optional<std::string> Master::fileName() const {
    if (!masterPath)
        return std::nullopt;
    return std::filesystem::path(*masterPath).filename().string();
}

std::optional<std::string> Master::displayName() const {
    return originalName ? originalName : fileName();
}

std::optional<std::uint32_t> Master::validOrientation() const {
    if (orientation && *orientation >= 1 && *orientation <= 8)
        return orientation;
    return std::nullopt;
}

EXIFOrientation Master::exifOrientation() const {
    if (auto valid = validOrientation())
        return static_cast<EXIFOrientation>(*valid);
    if (rotation == 90)
        return EXIFOrientation::RightTop;
    if (rotation == 180)
        return EXIFOrientation::BottomRight;
    if (rotation == 270)
        return EXIFOrientation::LeftBottom;
    return EXIFOrientation::TopLeft;
}

std::string Master::formatDescription() const {
    std::string extension = "unknown";
    if (auto name = fileName()) {
        auto ext = std::filesystem::path(*name).extension().string();
        extension = ext.empty() ? "" : ext.substr(1);
    }
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, " (%.0f x %0.fpx)", fileWidth, fileHeight);
    return extension + sizes;
}

Core::Rotation90 Master::rotation90() const {
    if (!rotation)
        return Core::Rotation90::noRotation;
    // Reduced first, so that any stored number fits the conversion's int.
    return Core::Rotation90s::fromDegrees(static_cast<int>(*rotation % 360)).value_or(Core::Rotation90::noRotation);
}

std::vector<std::string> Master::thumbnailCandidates() const {
    std::vector<std::string> candidates;
    for (const auto* path : {&miniThumbnailPath, &thumbnailPath, &previewPath})
        if (*path)
            candidates.push_back(**path);
    return candidates;
}

bool Master::mayServeAsThumbnail(const std::string& path) {
    using CatalogKit::MetaUtilities;
    auto extension = MetaUtilities::lowercased(MetaUtilities::pathExtension(path));
    if (extension != "dng" && MetaUtilities::isRaw(extension))
        return false;
    std::error_code error;
    return std::filesystem::exists(path, error);
}

namespace {
// A number as the log shows it: 256.0, 512.5.
std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string result = text;
    if (result.find_first_of(".en") == std::string::npos)
        result += ".0";
    return result;
}
} // namespace

void Master::logBestThumbnail(double minimumEdge, const std::string& path, double longerSide) {
    CorePersistence::logger()->logMessage(Platform::LogLevel::debug,
                                          "bestThumbnail for a minimum size:" + decimal(minimumEdge) + " returned " +
                                              std::filesystem::path(path).filename().string() +
                                              " of size:" + decimal(longerSide));
}

namespace {

template <typename T> T required(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      std::string("missing key ") + key);
    return j.at(key).get<T>();
}

template <typename T> std::optional<T> optionalKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<T>();
}

} // namespace

void to_json(Platform::JSON& j, const Master& m) {
    j = Platform::JSON::object();
    if (m.id)
        j["id"] = *m.id;
    j["externalId"] = m.externalId;
    j["internalUuid"] = m.internalUuid;
    if (m.captureDate)
        j["captureDate"] = *m.captureDate;
    if (m.masterPath)
        j["masterPath"] = *m.masterPath;
    if (m.referenced)
        j["referenced"] = *m.referenced;
    if (m.thumbnailPath)
        j["thumbnailPath"] = *m.thumbnailPath;
    if (m.miniThumbnailPath)
        j["miniThumbnailPath"] = *m.miniThumbnailPath;
    if (m.previewPath)
        j["previewPath"] = *m.previewPath;
    if (m.rotation)
        j["rotation"] = *m.rotation;
    if (m.orientation)
        j["orientation"] = *m.orientation;
    j["pixelWidth"] = m.pixelWidth;
    j["pixelHeight"] = m.pixelHeight;
    if (m.pHash)
        j["pHash"] = *m.pHash;
    j["fileWidth"] = m.fileWidth;
    j["fileHeight"] = m.fileHeight;
    if (m.locationId)
        j["locationId"] = *m.locationId;
    if (m.instantId)
        j["instantId"] = *m.instantId;
    if (m.metadataId)
        j["metadataId"] = *m.metadataId;
    if (m.sourceId)
        j["sourceId"] = *m.sourceId;
    if (m.volumeId)
        j["volumeId"] = *m.volumeId;
    j["instantScoreReliability"] = m.instantScoreReliability;
    if (m.originalName)
        j["originalName"] = *m.originalName;
    j["status"] = static_cast<std::int64_t>(m.status);
    if (m.changeTag)
        j["changeTag"] = *m.changeTag;
    if (m.lastEditedDate)
        j["lastEditedDate"] = *m.lastEditedDate;
    if (m.lastMetadataSyncDate)
        j["lastMetadataSyncDate"] = *m.lastMetadataSyncDate;
    if (m.alternateMasterUuid)
        j["alternateMasterUuid"] = *m.alternateMasterUuid;
    if (m.parentMasterUuid)
        j["parentMasterUuid"] = *m.parentMasterUuid;
    if (m.parentVersionUuid)
        j["parentVersionUuid"] = *m.parentVersionUuid;
    j["mediaFileType"] = static_cast<std::int64_t>(m.mediaFileType);
    if (m.videoPath)
        j["videoPath"] = *m.videoPath;
    if (m.duration)
        j["duration"] = *m.duration;
    if (m.fsFolderID)
        j["fsFolderID"] = *m.fsFolderID;
}

void from_json(const Platform::JSON& j, Master& m) {
    m.id = optionalKey<std::int64_t>(j, "id");
    m.externalId = required<std::string>(j, "externalId");
    m.internalUuid = required<std::string>(j, "internalUuid");
    m.captureDate = optionalKey<Platform::Date>(j, "captureDate");
    m.masterPath = optionalKey<std::string>(j, "masterPath");
    m.referenced = optionalKey<bool>(j, "referenced");
    m.thumbnailPath = optionalKey<std::string>(j, "thumbnailPath");
    m.miniThumbnailPath = optionalKey<std::string>(j, "miniThumbnailPath");
    m.previewPath = optionalKey<std::string>(j, "previewPath");
    m.rotation = optionalKey<std::int64_t>(j, "rotation");
    m.orientation = optionalKey<std::uint32_t>(j, "orientation");
    m.pixelWidth = required<double>(j, "pixelWidth");
    m.pixelHeight = required<double>(j, "pixelHeight");
    m.pHash = optionalKey<std::int64_t>(j, "pHash");
    m.fileWidth = required<double>(j, "fileWidth");
    m.fileHeight = required<double>(j, "fileHeight");
    m.locationId = optionalKey<std::int64_t>(j, "locationId");
    m.instantId = optionalKey<std::int64_t>(j, "instantId");
    m.metadataId = optionalKey<std::int64_t>(j, "metadataId");
    m.sourceId = optionalKey<std::int64_t>(j, "sourceId");
    m.volumeId = optionalKey<std::int64_t>(j, "volumeId");
    m.instantScoreReliability = required<double>(j, "instantScoreReliability");
    m.originalName = optionalKey<std::string>(j, "originalName");
    {
        auto s = recordStatusFromRaw(required<std::int64_t>(j, "status"));
        if (!s)
            throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                          "invalid value for key status");
        m.status = *s;
    }
    m.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    m.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    m.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    m.alternateMasterUuid = optionalKey<std::string>(j, "alternateMasterUuid");
    m.parentMasterUuid = optionalKey<std::string>(j, "parentMasterUuid");
    m.parentVersionUuid = optionalKey<std::string>(j, "parentVersionUuid");
    m.mediaFileType =
        required<std::int64_t>(j, "mediaFileType") == 1 ? MediaFileTypes::video : MediaFileTypes::image;
    m.videoPath = optionalKey<std::string>(j, "videoPath");
    m.duration = optionalKey<double>(j, "duration");
    m.fsFolderID = optionalKey<std::int64_t>(j, "fsFolderID");
}

const Association& Master::Associations::representations() {
    static const Association a = Association::hasMany("representations", "representation", "masterId");
    return a;
}

const Association& Master::Associations::source() {
    static const Association a = Association::belongsTo("source", "source", "sourceId");
    return a;
}

const Association& Master::Associations::volume() {
    static const Association a = Association::belongsTo("volume", "volume", "volumeId");
    return a;
}

const Association& Master::Associations::pathLocation() {
    static const Association a = Association::belongsTo("pathLocation", "pathLocation", "locationId");
    return a;
}

const Association& Master::Associations::instant() {
    static const Association a = Association::belongsTo("instant", "instant", "instantId");
    return a;
}

} // namespace Persistence
