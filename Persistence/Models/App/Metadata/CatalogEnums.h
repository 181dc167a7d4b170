#pragma once

// Enumerations of the catalog metadata model that the media records store
// by raw value: image and video formats (text), colour label and pick flag,
// and the EXIF tag values (integers of the EXIF standard). The image kinds
// and EXIF tags are the catalog kit's; this adds their stored forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CorePersistence/Database/DatabaseValue.h"

namespace Persistence {

using CatalogKit::ImageType;
// The image kind's raw value, the text the metadata row stores.
std::string toString(ImageType type);
std::optional<ImageType> imageTypeFromString(std::string_view text);
// The integer under which the catalog database's readers and the server's
// interface carry an image kind (the codes follow neither declaration order
// nor the raw values); none outside 1 to 23.
int numericCode(ImageType type);
std::optional<ImageType> imageTypeFromNumericCode(std::int64_t code);

enum class VideoType { MOV, MP4, MPEG, MKV, AVI, MTS, HEVC, DV, MXF, RAW, Unknown };
std::string toString(VideoType type);
std::optional<VideoType> videoTypeFromString(std::string_view text);

enum class PhotoColorTag {
    clear = 0,
    red = 1,
    orange = 2,
    yellow = 3,
    green = 4,
    blue = 5,
    purple = 6,
    grey = 7,
    pink = 8,
    cyan = 9,
    brown = 10
};
std::optional<PhotoColorTag> photoColorTagFromRaw(std::int64_t raw);

enum class PhotoStatusFlag { rejected = -1, none = 0, picked = 1 };
std::optional<PhotoStatusFlag> photoStatusFlagFromRaw(std::int64_t raw);

using CatalogKit::EXIFExposureMode;
using CatalogKit::EXIFExposureProgram;
using CatalogKit::EXIFFlashCode;
using CatalogKit::EXIFLightSource;
using CatalogKit::EXIFMeteringMode;
using CatalogKit::EXIFOrientation;
using CatalogKit::EXIFWhiteBalance;

// The case of an EXIF enumeration with that tag value; none for any other number.
template <typename E> std::optional<E> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFOrientation> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFExposureMode> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFExposureProgram> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFMeteringMode> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFLightSource> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFWhiteBalance> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFFlashCode> exifValue(std::optional<std::int64_t> raw);

} // namespace Persistence

namespace CorePersistence {

template <>
struct DatabaseValueConvertible<Persistence::ImageType>
    : TextEnumConvertible<Persistence::ImageType, Persistence::toString, Persistence::imageTypeFromString> {};
template <>
struct DatabaseValueConvertible<Persistence::VideoType>
    : TextEnumConvertible<Persistence::VideoType, Persistence::toString, Persistence::videoTypeFromString> {};

// Integer labels whose decoding fails for a number that is no raw value.
template <typename E, std::optional<E> (*FromRaw)(std::int64_t)> struct CheckedIntegerEnumConvertible {
    static DatabaseValue toDatabaseValue(E v) {
        return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(v)));
    }
    static E fromDatabaseValue(const DatabaseValue& v) {
        auto e = FromRaw(DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v));
        if (!e)
            throwConversionError(v, "enumeration");
        return *e;
    }
};
template <>
struct DatabaseValueConvertible<Persistence::PhotoColorTag>
    : CheckedIntegerEnumConvertible<Persistence::PhotoColorTag, Persistence::photoColorTagFromRaw> {};
template <>
struct DatabaseValueConvertible<Persistence::PhotoStatusFlag>
    : CheckedIntegerEnumConvertible<Persistence::PhotoStatusFlag, Persistence::photoStatusFlagFromRaw> {};

} // namespace CorePersistence
