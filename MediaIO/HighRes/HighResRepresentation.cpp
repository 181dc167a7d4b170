/*
 * Moves a HighResRepresentation between database rows, JSON and log text, and derives the master
 * path, size and types from its raw fields. Rows and JSON both go through eachField, which hands
 * each key and field to a callback; the callback checks at compile time whether the field is
 * optional. Optional fields may be absent, the others raise an error. The derived getters store
 * nothing and work out their result on each call.
 */
#include "MediaIO/HighRes/HighResRepresentation.h"

#include "MediaIO/HighRes/JSONFields.h"

#include <cmath>

#include "Core/Geometry/GeometryHelpers.h"
#include "CorePersistence/Database/DatabaseError.h"
#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/FileURL.h"

namespace MediaIO {
namespace {

template <typename T> std::optional<T> column(const CorePersistence::Row& row, const char* name) {
    return row.get<std::optional<T>>(name);
}

// Read as an optional first, so that a NULL is caught here and the error can name the column.
template <typename T> T requiredColumn(const CorePersistence::Row& row, const char* name) {
    auto value = row.get<std::optional<T>>(name);
    if (!value)
        throw CorePersistence::RowDecodingError(std::string("high-resolution row: no value in column ") + name);
    return *value;
}

std::string orText(const std::optional<std::string>& value, const char* fallback) {
    return value ? *value : std::string(fallback);
}

std::string number(const std::optional<std::int64_t>& value, const char* fallback) {
    return value ? std::to_string(*value) : std::string(fallback);
}

// Each field with its key, so decoding, encoding and reading rows cannot drift apart.
template <typename R, typename F> void eachField(R& r, F&& f) {
    // The key serves as both column name and JSON key, so renaming one affects the query that
    // feeds decode as well as JSON already stored. A field added to the struct but not listed here
    // keeps its default in decoded objects and is missing from the JSON.
    f("id", r.id);
    f("sourceId", r.sourceId);
    f("sourceType", r.sourceType);
    f("sourcePath", r.sourcePath);
    f("fileName", r.fileName);
    f("versionName", r.versionName);
    f("internalUuid", r.internalUuid);
    f("type", r.type);
    f("editOrigin", r.editOrigin);
    f("hasPreview", r.hasPreview);
    f("quilloOrigin", r.quilloOrigin);
    f("quilloFidelity", r.quilloFidelity);
    f("previewPath", r.previewPath);
    f("pyramidPreviewPath", r.pyramidPreviewPath);
    f("pyramidColorProfile", r.pyramidColorProfile);
    f("fullSizePreviewPath", r.fullSizePreviewPath);
    f("pixelWidth", r.pixelWidth);
    f("pixelHeight", r.pixelHeight);
    f("rotation", r.rotation);
    f("representationOrientation", r.representationOrientation);
    f("adjustmentStatus", r.adjustmentStatus);
    f("masterId", r.masterId);
    f("masterInternalUuid", r.masterInternalUuid);
    f("masterExternalUuid", r.masterExternalUuid);
    f("volumeUrl", r.volumeUrl);
    f("masterFolderRelativePath", r.masterFolderRelativePath);
    f("masterPath", r.masterPath);
    f("masterPreviewPath", r.masterPreviewPath);
    f("masterOrientation", r.masterOrientation);
    f("mediaFileType", r.mediaFileType);
    f("referenced", r.referenced);
    f("volumeId", r.volumeId);
    f("thumbnailComputationStatus", r.thumbnailComputationStatus);
    f("cameraModel", r.cameraModel);
    f("volumeUuid", r.volumeUuid);
    f("volumeName", r.volumeName);
    f("sourceName", r.sourceName);
    f("sourceUuid", r.sourceUuid);
    f("duration", r.duration);
    f("captureDate", r.captureDate);
    f("metadataTitle", r.metadataTitle);
}

// Tells optional fields from required ones and exposes the inner type as Value, which the readers
// need to ask for a column or JSON value of that type.
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};

} // namespace

HighResRepresentation HighResRepresentation::decode(const CorePersistence::Row& row) {
    HighResRepresentation r;
    eachField(r, [&](const char* key, auto& field) {
        using V = std::remove_cvref_t<decltype(field)>;
        // This must be if constexpr: Value exists only for optionals, so the wrong branch would
        // not compile for the other fields.
        if constexpr (IsOptional<V>::value)
            field = column<typename IsOptional<V>::Value>(row, key);
        else
            field = requiredColumn<V>(row, key);
    });
    return r;
}

std::optional<std::filesystem::path> HighResRepresentation::fullMasterPathUrl() const {
    if (!volumeUrl || !masterFolderRelativePath || !masterPath)
        return std::nullopt;
    auto volume = Persistence::FileURL::path(*volumeUrl);
    if (!volume)
        return std::nullopt;
    // Joining "/Volumes/A", "2020/./trip" and "a.nef" gives "/Volumes/A/2020/trip/a.nef". An
    // absolute folder or master path would replace what stands before it. The normalising works on
    // the text alone and neither touches the disk nor resolves links.
    return (*volume / *masterFolderRelativePath / *masterPath).lexically_normal();
}

std::optional<Core::CGSize> HighResRepresentation::pixelSize() const {
    // Both sides are needed; a single known side gives no size.
    if (!pixelWidth || !pixelHeight)
        return std::nullopt;
    return Core::CGSize{*pixelWidth, *pixelHeight};
}

std::optional<Persistence::SourceType> HighResRepresentation::resolvedSourceType() const {
    if (!sourceType)
        return std::nullopt;
    return Persistence::SourceTypes::fromRawValue(*sourceType);
}

CatalogKit::ImageType HighResRepresentation::masterImageType() const {
    if (!masterPath)
        return CatalogKit::ImageTypes::fromFileExtension(std::nullopt);
    auto extension = std::filesystem::path(*masterPath).extension().string();
    // extension() keeps the dot, so ".NEF" becomes "NEF"; the case is left as it is. A name
    // without an extension passes an empty string, whereas a missing master path passes nullopt.
    if (!extension.empty())
        extension.erase(0, 1);
    return CatalogKit::ImageTypes::fromFileExtension(extension);
}

std::string exifOrientationName(std::int64_t orientation) {
    static const char* names[] = {"TopLeft",  "TopRight", "BottomRight", "BottomLeft",
                                  "LeftTop",  "RightTop", "RightBottom", "LeftBottom"};
    // The range check guards the array access below, which is shifted by one: 1 reads names[0],
    // "TopLeft", and 6 reads names[5], "RightTop".
    if (orientation < 1 || orientation > 8)
        return "-";
    return names[orientation - 1];
}

std::string HighResRepresentation::description() const {
    // A missing orientation prints "?", while a stored value outside 1 to 8 prints "-", so the log
    // tells the two apart.
    auto orientation = [](const std::optional<std::int64_t>& o) {
        return o ? exifOrientationName(*o) : std::string("?");
    };
    std::string size = "-";
    if (pixelWidth && pixelHeight)
        size = Core::Geometry::shortDescription(Core::CGSize{*pixelWidth, *pixelHeight}, 0.001);
    auto master = fullMasterPathUrl();
    std::string text = "HighResRepresentation\n - sType:" + number(sourceType, "-1");
    text += "\n - fileName:" + orText(fileName, "-");
    text += "\n - rotation:" + number(rotation, "?");
    text += "\n - rOrient:" + orientation(representationOrientation);
    text += "\n - mOrient:" + orientation(masterOrientation);
    text += "\n - size:" + size;
    text += "\n - fullSize:" + orText(fullSizePreviewPath, "?");
    text += "\n - masterPath:" + orText(masterPath, "?");
    text += "\n - masterPreviewPath:" + orText(masterPreviewPath, "?");
    text += "\n - fullmasterPathUrl:" + (master ? master->string() : std::string("?"));
    text += "\n - volumeUrl:" + orText(volumeUrl, "?");
    text += "\n - masterFolderRelativePath:" + orText(masterFolderRelativePath, "?");
    return text;
}

void to_json(Platform::JSON& j, const HighResRepresentation& r) {
    // Replaces whatever j held, so no keys of an earlier value survive.
    j = Platform::JSON::object();
    eachField(r, [&](const char* key, const auto& field) {
        using V = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<V>::value) {
            // Empty optionals are left out instead of being written as null, which keeps the
            // stored form short.
            if (field)
                j[key] = *field;
        } else {
            j[key] = field;
        }
    });
}

void from_json(const Platform::JSON& j, HighResRepresentation& r) {
    if (!j.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "HighResRepresentation: expected an object");
    // Decoded into a local object and moved at the end, so r keeps its old value when a field
    // throws.
    HighResRepresentation d;
    eachField(d, [&](const char* key, auto& field) {
        using V = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<V>::value)
            field = JSONFields::optional<typename IsOptional<V>::Value>(j, key);
        else
            field = JSONFields::required<V>(j, key, "HighResRepresentation");
    });
    r = std::move(d);
}

} // namespace MediaIO
