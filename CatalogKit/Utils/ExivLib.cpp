#include "CatalogKit/Utils/ExivMetaData.h"

#include <cmath>
#include <filesystem>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"

namespace CatalogKit {

namespace {

using Json = nlohmann::json;

template <typename T> void put(Json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

void putDate(Json& j, const char* key, const std::optional<Platform::Date>& value) {
    if (value)
        j[key] = Platform::timeIntervalSince1970(*value);
}

// Absent or null is nothing; any other kind than T throws.
template <typename T> std::optional<T> get(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            throw Json::type_error::create(302, std::string(key) + " must be a string", &*it);
    } else {
        if (!it->is_number())
            throw Json::type_error::create(302, std::string(key) + " must be a number", &*it);
    }
    return it->get<T>();
}

std::optional<Platform::Date> getDate(const Json& j, const char* key) {
    auto seconds = get<double>(j, key);
    if (!seconds)
        return std::nullopt;
    if (!std::isfinite(*seconds))
        throw Json::type_error::create(302, std::string(key) + " must be finite", &j);
    return Platform::dateWithTimeIntervalSince1970(*seconds);
}

const Json& object(const Json& j, const char* key) {
    static const Json none;
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return none;
    if (!it->is_object())
        throw Json::type_error::create(302, std::string(key) + " must be an object", &*it);
    return *it;
}

std::optional<std::string> exifText(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return std::nullopt;
    std::string text = it->toString();
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<double> exifNumber(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return std::nullopt;
    const double value = it->toFloat(0);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> exifCoordinate(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() < 3)
        return std::nullopt;
    const double value = it->toFloat(0) + it->toFloat(1) / 60.0 + it->toFloat(2) / 3600.0;
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

struct DateTriple {
    std::optional<Platform::Date> date;
    std::optional<double> offset;
};

DateTriple exifDate(const Exiv2::ExifData& exif, const char* date, const char* subseconds, const char* offset) {
    auto reading = readExifDate(exifText(exif, date), exifText(exif, subseconds), exifText(exif, offset));
    DateTriple triple{reading.date, std::nullopt};
    if (reading.offset)
        triple.offset = static_cast<double>(*reading.offset);
    return triple;
}

} // namespace

void to_json(Json& j, const ExivMetaData& value) {
    j = Json::object();
    if (const auto& f = value.fileMetadata) {
        Json o = Json::object();
        putDate(o, "captureDateLocal", f->captureDateLocal);
        putDate(o, "originalDateLocal", f->originalDateLocal);
        putDate(o, "digitizedDateLocal", f->digitizedDateLocal);
        put(o, "captureDateOffset", f->captureDateOffset);
        put(o, "originalDateOffset", f->originalDateOffset);
        put(o, "digitizedDateOffset", f->digitizedDateOffset);
        o["orientation"] = f->orientation;
        o["width"] = f->width;
        o["height"] = f->height;
        put(o, "focalLength", f->focalLength);
        put(o, "aperture", f->aperture);
        put(o, "exposureTime", f->exposureTime);
        put(o, "iso", f->iso);
        put(o, "meteringMode", f->meteringMode);
        put(o, "exposureMode", f->exposureMode);
        put(o, "exposureProgram", f->exposureProgram);
        put(o, "whiteBalance", f->whiteBalance);
        put(o, "exposureBias", f->exposureBias);
        put(o, "software", f->software);
        j["fileMetadata"] = std::move(o);
    }
    if (const auto& g = value.gpsMetadata)
        j["gpsMetadata"] = {{"latitude", g->latitude}, {"longitude", g->longitude}, {"altitude", g->altitude}};
    if (const auto& g = value.gearMetadata) {
        Json o = Json::object();
        put(o, "cameraMake", g->cameraMake);
        put(o, "cameraModel", g->cameraModel);
        put(o, "lensModel", g->lensModel);
        put(o, "lensMake", g->lensMake);
        put(o, "serialNumber", g->serialNumber);
        j["gearMetadata"] = std::move(o);
    }
}

void from_json(const Json& j, ExivMetaData& value) {
    if (!j.is_object())
        throw Json::type_error::create(302, "ExivMetaData must be an object", &j);
    value = ExivMetaData();
    if (const auto& o = object(j, "fileMetadata"); o.is_object()) {
        ExivImageProperties f;
        f.captureDateLocal = getDate(o, "captureDateLocal");
        f.originalDateLocal = getDate(o, "originalDateLocal");
        f.digitizedDateLocal = getDate(o, "digitizedDateLocal");
        f.captureDateOffset = get<double>(o, "captureDateOffset");
        f.originalDateOffset = get<double>(o, "originalDateOffset");
        f.digitizedDateOffset = get<double>(o, "digitizedDateOffset");
        f.orientation = get<std::int64_t>(o, "orientation").value_or(0);
        f.width = get<double>(o, "width").value_or(0);
        f.height = get<double>(o, "height").value_or(0);
        f.focalLength = get<double>(o, "focalLength");
        f.aperture = get<double>(o, "aperture");
        f.exposureTime = get<double>(o, "exposureTime");
        f.iso = get<double>(o, "iso");
        f.meteringMode = get<double>(o, "meteringMode");
        f.exposureMode = get<double>(o, "exposureMode");
        f.exposureProgram = get<double>(o, "exposureProgram");
        f.whiteBalance = get<double>(o, "whiteBalance");
        f.exposureBias = get<double>(o, "exposureBias");
        f.software = get<std::string>(o, "software");
        value.fileMetadata = f;
    }
    if (const auto& o = object(j, "gpsMetadata"); o.is_object())
        value.gpsMetadata = ExivGPSMetaData{get<double>(o, "latitude").value_or(0),
                                            get<double>(o, "longitude").value_or(0),
                                            get<double>(o, "altitude").value_or(0)};
    if (const auto& o = object(j, "gearMetadata"); o.is_object())
        value.gearMetadata = ExivGearMetaData{get<std::string>(o, "cameraMake"), get<std::string>(o, "cameraModel"),
                                              get<std::string>(o, "lensModel"), get<std::string>(o, "lensMake"),
                                              get<std::string>(o, "serialNumber")};
}

std::optional<ExivMetaData> ExivLib::readMetaDataFrom(const std::string& path) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const auto& exif = image->exifData();
        ExivMetaData result;
        ExivImageProperties f;
        const auto capture = exifDate(exif, "Exif.Image.DateTime", "Exif.Photo.SubSecTime", "Exif.Photo.OffsetTime");
        const auto original = exifDate(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.SubSecTimeOriginal",
                                       "Exif.Photo.OffsetTimeOriginal");
        const auto digitized = exifDate(exif, "Exif.Photo.DateTimeDigitized", "Exif.Photo.SubSecTimeDigitized",
                                        "Exif.Photo.OffsetTimeDigitized");
        f.captureDateLocal = capture.date;
        f.captureDateOffset = capture.offset;
        f.originalDateLocal = original.date;
        f.originalDateOffset = original.offset;
        f.digitizedDateLocal = digitized.date;
        f.digitizedDateOffset = digitized.offset;
        f.orientation = static_cast<std::int64_t>(exifNumber(exif, "Exif.Image.Orientation").value_or(0));
        f.width = image->pixelWidth();
        f.height = image->pixelHeight();
        f.focalLength = exifNumber(exif, "Exif.Photo.FocalLength");
        f.aperture = exifNumber(exif, "Exif.Photo.FNumber");
        f.exposureTime = exifNumber(exif, "Exif.Photo.ExposureTime");
        f.iso = exifNumber(exif, "Exif.Photo.ISOSpeedRatings");
        f.meteringMode = exifNumber(exif, "Exif.Photo.MeteringMode");
        f.exposureMode = exifNumber(exif, "Exif.Photo.ExposureMode");
        f.exposureProgram = exifNumber(exif, "Exif.Photo.ExposureProgram");
        f.whiteBalance = exifNumber(exif, "Exif.Photo.WhiteBalance");
        f.exposureBias = exifNumber(exif, "Exif.Photo.ExposureBiasValue");
        f.software = exifText(exif, "Exif.Image.Software");
        result.fileMetadata = f;
        ExivGearMetaData gear{exifText(exif, "Exif.Image.Make"), exifText(exif, "Exif.Image.Model"),
                              exifText(exif, "Exif.Photo.LensModel"), exifText(exif, "Exif.Photo.LensMake"),
                              exifText(exif, "Exif.Photo.BodySerialNumber")};
        result.gearMetadata = gear;
        const auto latitude = exifCoordinate(exif, "Exif.GPSInfo.GPSLatitude");
        const auto longitude = exifCoordinate(exif, "Exif.GPSInfo.GPSLongitude");
        if (latitude && longitude) {
            ExivGPSMetaData gps;
            gps.latitude = exifText(exif, "Exif.GPSInfo.GPSLatitudeRef") == "S" ? -*latitude : *latitude;
            gps.longitude = exifText(exif, "Exif.GPSInfo.GPSLongitudeRef") == "W" ? -*longitude : *longitude;
            const double altitude = exifNumber(exif, "Exif.GPSInfo.GPSAltitude").value_or(0);
            gps.altitude = exifNumber(exif, "Exif.GPSInfo.GPSAltitudeRef").value_or(0) == 1 ? -altitude : altitude;
            result.gpsMetadata = gps;
        }
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> ExivLib::readXMPPacketFrom(const std::string& path) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const auto& packet = image->xmpPacket();
        if (packet.empty())
            return std::nullopt;
        return packet;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace CatalogKit
