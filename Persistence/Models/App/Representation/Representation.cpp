#include "Persistence/Models/App/Representation/Representation.h"

#include <charconv>
#include <cstdio>

#include "CatalogKit/Utils/ImageType.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::DatabaseValue;
using CorePersistence::Row;

namespace {

// Dates that do not read as dates are none; they never fail the row.
std::optional<Platform::Date> lenientDate(const DatabaseValue& v) {
    if (v.isNull())
        return std::nullopt;
    try {
        return CorePersistence::fromDatabaseValue<Platform::Date>(v);
    } catch (const CorePersistence::RowDecodingError&) {
        return std::nullopt;
    }
}

template <typename T> T at(const Row& row, std::size_t i) {
    return row.get<T>(i);
}

} // namespace

Representation::Representation() : internalUuid(Platform::UUID().uuidString()) {}

Representation::Representation(double width, double height) : Representation() {
    pixelWidth = width;
    pixelHeight = height;
}

const std::array<const char*, 40>& Representation::Columns::all() {
    static const std::array<const char*, 40> columns{
        id,         externalId,     internalUuid,     type,
        fileName,   versionName,    captureDate,      lastEditedDate,
        modificationDate, hasPreview, quilloOrigin,   quilloFidelity,
        previewPath, thumbnailPath, miniThumbnailPath, fullSizePreviewPath,
        pyramidPreviewPath, previewModificationDate, rotation, pixelWidth,
        pixelHeight, metadataId,    masterId,         sourceId,
        thumbnailComputationStatus, adjustmentStatus, lastMetadataSyncDate, changeTag,
        status,     orientation,    editOrigin,       crop,
        straighten, masterMediaFileType, pyramidColorProfile, thumbnailFingerPrint,
        renderSignature, renderSignatureKind, captureDateOffset, captureDateTimeZoneID};
    return columns;
}

std::optional<std::string> Representation::Columns::named(std::string_view name) {
    for (const char* c : all())
        if (name == c)
            return std::string(c);
    return std::nullopt;
}

const std::array<const char*, 40>& Representation::codingKeys() {
    static const std::array<const char*, 40> keys = [] {
        std::array<const char*, 40> k{};
        std::size_t i = 0;
        CorePersistence::detail::forEachColumn(databaseColumns(), [&](const auto& c) { k[i++] = c.name; });
        return k;
    }();
    return keys;
}

std::string Representation::selectionSQL(std::string_view alias) {
    std::string s;
    const std::string table = CorePersistence::quoteIdentifier(alias);
    for (const char* c : Columns::all())
        s += (s.empty() ? "" : ", ") + table + "." + CorePersistence::quoteIdentifier(c);
    return s;
}

std::string Representation::databaseSelection() {
    static const std::string selection = selectionSQL(databaseTableName);
    return selection;
}

Representation Representation::decode(const Row& row) {
    if (row.count() < 38)
        throw CorePersistence::RowDecodingError("representation row has " + std::to_string(row.count()) +
                                                " columns, the selection needs at least 38");
    Representation r;
    r.id = at<std::optional<std::int64_t>>(row, 0);
    r.externalId = at<std::string>(row, 1);
    r.internalUuid = at<std::string>(row, 2);
    r.type = RepresentationTypes::fromRawValue(at<std::int64_t>(row, 3)).value_or(RepresentationType::Unknown);
    r.fileName = at<std::optional<std::string>>(row, 4);
    r.versionName = at<std::optional<std::string>>(row, 5);
    r.captureDate = lenientDate(row.value(6));
    r.lastEditedDate = lenientDate(row.value(7));
    r.modificationDate = lenientDate(row.value(8));
    r.hasPreview = at<std::int64_t>(row, 9) != 0;
    r.quilloOrigin = at<std::optional<VersionThumbnailOrigin>>(row, 10);
    r.quilloFidelity = at<std::optional<VersionThumbnailFidelity>>(row, 11);
    r.previewPath = at<std::optional<std::string>>(row, 12);
    r.thumbnailPath = at<std::optional<std::string>>(row, 13);
    r.miniThumbnailPath = at<std::optional<std::string>>(row, 14);
    r.fullSizePreviewPath = at<std::optional<std::string>>(row, 15);
    r.pyramidPreviewPath = at<std::optional<std::string>>(row, 16);
    r.previewModificationDate = lenientDate(row.value(17));
    r.rotation = at<std::optional<std::int64_t>>(row, 18);
    r.pixelWidth = at<double>(row, 19);
    r.pixelHeight = at<double>(row, 20);
    r.metadataId = at<std::optional<std::int64_t>>(row, 21);
    r.masterId = at<std::optional<std::int64_t>>(row, 22);
    r.sourceId = at<std::optional<std::int64_t>>(row, 23);
    r.thumbnailComputationStatus = at<ThumbnailComputationStatusSet>(row, 24);
    r.adjustmentStatus = at<AdjustmentStatus>(row, 25);
    r.lastMetadataSyncDate = lenientDate(row.value(26));
    r.changeTag = at<std::optional<std::int64_t>>(row, 27);
    r.status = at<RecordStatus>(row, 28);
    r.orientation = at<std::optional<std::int64_t>>(row, 29);
    r.editOrigin = at<std::optional<EditOriginSoftware>>(row, 30);
    r.crop = at<std::optional<std::string>>(row, 31);
    r.straighten = at<std::optional<double>>(row, 32);
    r.masterMediaFileType = at<std::int64_t>(row, 33) == 1 ? MediaFileTypes::video : MediaFileTypes::image;
    r.pyramidColorProfile = at<std::optional<std::string>>(row, 34);
    r.thumbnailFingerPrint = at<std::optional<std::string>>(row, 35);
    r.renderSignature = at<std::optional<std::string>>(row, 36);
    r.renderSignatureKind = at<std::optional<std::string>>(row, 37);
    if (row.count() >= 40) {
        r.captureDateOffset = at<std::optional<std::int64_t>>(row, 38);
        r.captureDateTimeZoneID = at<std::optional<std::string>>(row, 39);
    }
    return r;
}

#define QUILLO_ASSOCIATION(name, ...)                                                                        \
    const Association& Representation::Associations::name() {                                                \
        static const Association association = __VA_ARGS__;                                                 \
        return association;                                                                                  \
    }

QUILLO_ASSOCIATION(metadata, Association::belongsTo("metadata", "metadata", "metadataId"))
QUILLO_ASSOCIATION(exif, Association::through("exif", metadata(), Association::hasOne("exif", "exif", "metadataId")))
QUILLO_ASSOCIATION(iptc, Association::through("iptc", metadata(), Association::hasOne("iptc", "iptc", "metadataId")))
QUILLO_ASSOCIATION(socialMetadata,
                   Association::through("socialMetadata", metadata(),
                                        Association::hasOne("socialMetadata", "socialMetadata", "metadataId")))
QUILLO_ASSOCIATION(videoMetadataEx,
                   Association::through("videoMetadataEx", metadata(),
                                        Association::hasOne("videoMetadataEx", "videoMetadataEx", "metadataId")))
QUILLO_ASSOCIATION(master, Association::belongsTo("master", "master", "masterId"))
QUILLO_ASSOCIATION(instant,
                   Association::through("instant", master(), Association::belongsTo("instant", "instant", "instantId")))
QUILLO_ASSOCIATION(volume,
                   Association::through("volume", master(), Association::belongsTo("volume", "volume", "volumeId")))
QUILLO_ASSOCIATION(source, Association::belongsTo("source", "source", "sourceId"))
QUILLO_ASSOCIATION(representationDates,
                   Association::hasOne("representationDates", "representationDates", "representationId"))
QUILLO_ASSOCIATION(representationKeywords,
                   Association::hasMany("representationKeywords", "representationKeyword", "representationId"))
QUILLO_ASSOCIATION(keywords, Association::through("keywords", representationKeywords(),
                                                  Association::belongsTo("keyword", "keyword", "keywordId")))
QUILLO_ASSOCIATION(representationFaces,
                   Association::hasMany("representationFaces", "representationFace", "representationId"))
QUILLO_ASSOCIATION(faces, Association::through("faces", representationFaces(),
                                               Association::belongsTo("face", "face", "faceId")))
QUILLO_ASSOCIATION(representationNodes,
                   Association::hasMany("representationNodes", "representationNode", "representationId"))
QUILLO_ASSOCIATION(nodes, Association::through("nodes", representationNodes(),
                                               Association::belongsTo("node", "node", "nodeId")))

#undef QUILLO_ASSOCIATION

const std::array<Representation::QualifiedKeyPath, 5>& Representation::previewKeyPaths() {
    using F = QualifiedKeyPath::FileType;
    static const std::array<QualifiedKeyPath, 5> paths{
        QualifiedKeyPath{&Representation::fullSizePreviewPath, PreviewQuality::fullSize, F::image},
        QualifiedKeyPath{&Representation::pyramidPreviewPath, PreviewQuality::embedded, F::pyramid},
        QualifiedKeyPath{&Representation::previewPath, PreviewQuality::largeSize, F::image},
        QualifiedKeyPath{&Representation::thumbnailPath, PreviewQuality::smallSize, F::image},
        QualifiedKeyPath{&Representation::miniThumbnailPath, PreviewQuality::miniSize, F::image}};
    return paths;
}

bool Representation::hasThumbnailFingerprintSignature() const {
    return renderSignatureKind && *renderSignatureKind == thumbnailFingerprintSignatureKind;
}

std::optional<std::int64_t> Representation::imageOrientation() const {
    if (orientation && *orientation >= 1 && *orientation <= 8)
        return orientation;
    return std::nullopt;
}

std::optional<Representation::Rect> Representation::cropRectangle() const {
    if (!crop)
        return std::nullopt;
    std::array<double, 4> values{};
    std::size_t count = 0;
    std::string_view rest(*crop);
    while (true) {
        auto colon = rest.find(':');
        auto part = rest.substr(0, colon);
        if (count == 4 || part.empty())
            return std::nullopt;
        double v = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        values[count++] = v;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    if (count != 4)
        return std::nullopt;
    return Rect{values[0], values[1], values[2], values[3]};
}

std::optional<int> Representation::rotationQuarterTurns() const {
    if (!rotation)
        return std::nullopt;
    std::int64_t degrees = *rotation;
    if (degrees < 0 || degrees > 360)
        degrees = ((degrees % 360) + 360) % 360;
    switch (degrees) {
    case 90:
        return 1;
    case 180:
        return 2;
    case 270:
        return 3;
    default:
        return 0;
    }
}

std::optional<std::string> Representation::originDescription() const {
    if (!quilloOrigin)
        return std::nullopt;
    return quilloOrigin->localizedDescription();
}

std::optional<std::string> Representation::fidelityDescription() const {
    if (!quilloFidelity)
        return std::nullopt;
    return VersionThumbnailFidelities::localizedDescription(*quilloFidelity);
}

std::string Representation::debugDescription() const {
    char sizes[128];
    std::snprintf(sizes, sizeof sizes, " size:\u2194\uFE0E:%.3f \u2195\uFE0E:%.3f", pixelWidth, pixelHeight);
    return fileName.value_or("") + " - type:" + RepresentationTypes::localizedName(type) + sizes;
}

std::optional<std::string> Representation::editingApplicationName(const std::optional<std::string>& fileExtension) {
    if (!fileExtension)
        return std::nullopt;
    using T = CatalogKit::ImageType;
    switch (CatalogKit::ImageTypes::fromFileExtension(fileExtension)) {
    case T::PSD:
    case T::PSB:
        return std::string("Adobe Photoshop");
    case T::PXD:
        return std::string("Pixelmator Pro");
    case T::AFPHOTO:
        return std::string("Affinity Photo");
    case T::AFDESIGN:
        return std::string("Affinity Designer");
    case T::AFPUB:
        return std::string("Affinity Publisher");
    case T::VESPIRO:
        return std::string("Vespiro");
    case T::AF:
        return std::string("Affinity");
    default:
        return std::nullopt;
    }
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

void to_json(Platform::JSON& j, const Representation& r) {
    j = Platform::JSON::object();
    auto put = [&](const char* key, const auto& value) {
        using V = std::remove_cvref_t<decltype(value)>;
        if constexpr (CorePersistence::detail::IsOptional<V>::value) {
            if (value)
                j[key] = *value;
        } else {
            j[key] = value;
        }
    };
    put("id", r.id);
    put("externalId", r.externalId);
    put("internalUuid", r.internalUuid);
    put("type", r.type);
    put("fileName", r.fileName);
    put("versionName", r.versionName);
    put("captureDate", r.captureDate);
    put("captureDateOffset", r.captureDateOffset);
    put("captureDateTimeZoneID", r.captureDateTimeZoneID);
    put("lastEditedDate", r.lastEditedDate);
    put("lastMetadataSyncDate", r.lastMetadataSyncDate);
    put("modificationDate", r.modificationDate);
    put("previewModificationDate", r.previewModificationDate);
    put("previewPath", r.previewPath);
    put("thumbnailPath", r.thumbnailPath);
    put("miniThumbnailPath", r.miniThumbnailPath);
    put("pyramidPreviewPath", r.pyramidPreviewPath);
    put("fullSizePreviewPath", r.fullSizePreviewPath);
    put("pyramidColorProfile", r.pyramidColorProfile);
    put("hasPreview", r.hasPreview);
    put("quilloOrigin", r.quilloOrigin);
    put("quilloFidelity", r.quilloFidelity);
    put("orientation", r.orientation);
    put("rotation", r.rotation);
    put("pixelWidth", r.pixelWidth);
    put("pixelHeight", r.pixelHeight);
    put("thumbnailComputationStatus", r.thumbnailComputationStatus);
    put("adjustmentStatus", r.adjustmentStatus);
    put("crop", r.crop);
    put("straighten", r.straighten);
    put("masterId", r.masterId);
    put("sourceId", r.sourceId);
    put("metadataId", r.metadataId);
    j["status"] = static_cast<std::int64_t>(r.status);
    put("changeTag", r.changeTag);
    put("editOrigin", r.editOrigin);
    j["masterMediaFileType"] = static_cast<std::int64_t>(r.masterMediaFileType);
    put("thumbnailFingerPrint", r.thumbnailFingerPrint);
    put("renderSignature", r.renderSignature);
    put("renderSignatureKind", r.renderSignatureKind);
}

void from_json(const Platform::JSON& j, Representation& r) {
    Representation d;
    d.id = optionalKey<std::int64_t>(j, "id");
    d.externalId = required<std::string>(j, "externalId");
    d.internalUuid = required<std::string>(j, "internalUuid");
    d.type = required<RepresentationType>(j, "type");
    d.fileName = optionalKey<std::string>(j, "fileName");
    d.versionName = optionalKey<std::string>(j, "versionName");
    d.captureDate = optionalKey<Platform::Date>(j, "captureDate");
    d.captureDateOffset = optionalKey<std::int64_t>(j, "captureDateOffset");
    d.captureDateTimeZoneID = optionalKey<std::string>(j, "captureDateTimeZoneID");
    d.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    d.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    d.modificationDate = optionalKey<Platform::Date>(j, "modificationDate");
    d.previewModificationDate = optionalKey<Platform::Date>(j, "previewModificationDate");
    d.previewPath = optionalKey<std::string>(j, "previewPath");
    d.thumbnailPath = optionalKey<std::string>(j, "thumbnailPath");
    d.miniThumbnailPath = optionalKey<std::string>(j, "miniThumbnailPath");
    d.pyramidPreviewPath = optionalKey<std::string>(j, "pyramidPreviewPath");
    d.fullSizePreviewPath = optionalKey<std::string>(j, "fullSizePreviewPath");
    d.pyramidColorProfile = optionalKey<std::string>(j, "pyramidColorProfile");
    d.hasPreview = required<bool>(j, "hasPreview");
    d.quilloOrigin = optionalKey<VersionThumbnailOrigin>(j, "quilloOrigin");
    d.quilloFidelity = optionalKey<VersionThumbnailFidelity>(j, "quilloFidelity");
    d.orientation = optionalKey<std::int64_t>(j, "orientation");
    d.rotation = optionalKey<std::int64_t>(j, "rotation");
    d.pixelWidth = required<double>(j, "pixelWidth");
    d.pixelHeight = required<double>(j, "pixelHeight");
    d.thumbnailComputationStatus = required<ThumbnailComputationStatusSet>(j, "thumbnailComputationStatus");
    d.adjustmentStatus = required<AdjustmentStatus>(j, "adjustmentStatus");
    d.crop = optionalKey<std::string>(j, "crop");
    d.straighten = optionalKey<double>(j, "straighten");
    d.masterId = optionalKey<std::int64_t>(j, "masterId");
    d.sourceId = optionalKey<std::int64_t>(j, "sourceId");
    d.metadataId = optionalKey<std::int64_t>(j, "metadataId");
    auto status = recordStatusFromRaw(required<std::int64_t>(j, "status"));
    if (!status)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "unknown record status");
    d.status = *status;
    d.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    d.editOrigin = optionalKey<EditOriginSoftware>(j, "editOrigin");
    auto mediaType = required<std::int64_t>(j, "masterMediaFileType");
    if (mediaType != 0 && mediaType != 1)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "unknown media file type");
    d.masterMediaFileType = mediaType == 1 ? MediaFileTypes::video : MediaFileTypes::image;
    d.thumbnailFingerPrint = optionalKey<std::string>(j, "thumbnailFingerPrint");
    d.renderSignature = optionalKey<std::string>(j, "renderSignature");
    d.renderSignatureKind = optionalKey<std::string>(j, "renderSignatureKind");
    r = std::move(d);
}

} // namespace Persistence
