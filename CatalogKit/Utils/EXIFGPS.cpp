#include "CatalogKit/Utils/EXIFGPS.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "CatalogKit/Utils/ExifToolLib.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

namespace {

template <typename... Args> std::string printf(const std::string& pattern, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), args...);
    return buffer;
}

struct Parts {
    double degrees;
    double minutes;
};

// Whole degrees and decimal minutes of an unsigned coordinate; 0 minutes
// for a coordinate that is not finite.
Parts degreesAndMinutes(double value) {
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude))
        return {magnitude, 0};
    const double d = std::trunc(magnitude);
    return {d, (magnitude - d) * 60};
}

std::optional<std::string> dms(std::optional<double> value, const std::optional<std::string>& letter) {
    if (!value || !letter)
        return std::nullopt;
    const auto [d, m] = degreesAndMinutes(*value);
    const double wholeMinutes = std::isfinite(m) ? std::trunc(m) : 0;
    const double seconds = std::isfinite(m) ? (m - wholeMinutes) * 60 : 0;
    return printf("%.0f°%.0f'%.6f\" %s", d, wholeMinutes, seconds, letter->c_str());
}

std::optional<std::string> dm(std::optional<double> value, const std::optional<std::string>& letter,
                              const std::string& format) {
    if (!value || !letter)
        return std::nullopt;
    const auto [d, m] = degreesAndMinutes(*value);
    return printf(format, d, m, letter->c_str());
}

} // namespace

ExifGPS::ExifGPS(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> imgDirection,
                 std::optional<double> altitude_)
    : altitude(altitude_) {
    if (latitude)
        setLatitude(latitude);
    if (longitude)
        setLongitude(longitude);
    if (imgDirection) {
        setImgDirection(imgDirection);
        _imgDirectionRef = ExifImgDirectionRef::T;
    }
}

std::optional<double> ExifGPS::latitude() const {
    if (!_latitude)
        return std::nullopt;
    if (!_latitudeRef)
        return _latitude;
    return std::fabs(*_latitude) * ExifRefs::sign(*_latitudeRef);
}

void ExifGPS::setLatitude(std::optional<double> value) {
    if (!value) {
        _latitude.reset();
        return;
    }
    _latitude = std::fabs(*value);
    _latitudeRef = *value < 0 ? ExifLatitudeRef::S : ExifLatitudeRef::N;
}

std::optional<double> ExifGPS::longitude() const {
    if (!_longitude)
        return std::nullopt;
    if (!_longitudeRef)
        return _longitude;
    return std::fabs(*_longitude) * ExifRefs::sign(*_longitudeRef);
}

void ExifGPS::setLongitude(std::optional<double> value) {
    if (!value) {
        _longitude.reset();
        return;
    }
    _longitude = std::fabs(*value);
    _longitudeRef = *value < 0 ? ExifLongitudeRef::W : ExifLongitudeRef::E;
}

void ExifGPS::setImgDirection(std::optional<double> value) {
    if (!value)
        return;
    if (!std::isfinite(*value) || std::fabs(*value) >= 9.2233720368547758e18) {
        // A direction without a finite value is unknown.
        _imgDirection.reset();
        return;
    }
    _imgDirection = MetaUtilities::normalizedDegrees(*value);
}

void ExifGPS::setLatitude(std::optional<double> value, const std::optional<std::string>& reference) {
    if (!value)
        return;
    double x = *value;
    if (reference && *reference == "S")
        x = -x;
    setLatitude(std::optional<double>(x));
}

void ExifGPS::setLongitude(std::optional<double> value, const std::optional<std::string>& reference) {
    if (!value)
        return;
    double x = *value;
    if (reference && *reference == "W")
        x = -x;
    setLongitude(std::optional<double>(x));
}

void ExifGPS::setLatitude(std::optional<double> degrees, std::optional<double> minutes,
                          const std::optional<std::string>& reference) {
    if (!degrees || !minutes)
        return;
    setLatitude(std::optional<double>(*degrees + *minutes / 60), reference);
}

void ExifGPS::setLongitude(std::optional<double> degrees, std::optional<double> minutes,
                           const std::optional<std::string>& reference) {
    if (!degrees || !minutes)
        return;
    setLongitude(std::optional<double>(*degrees + *minutes / 60), reference);
}

void ExifGPS::merge(const ExifGPS& other) {
    if (!_longitude && other._longitude)
        setLongitude(other.longitude());
    if (!_latitude && other._latitude)
        setLatitude(other.latitude());
    if (!_imgDirection && other._imgDirection)
        setImgDirection(other._imgDirection);
    if (!altitude)
        altitude = other.altitude;
}

void ExifGPS::fill(const std::string& fromISO6709) {
    try {
        const auto parsed = MetaUtilities::coordinates(fromISO6709);
        if (!_longitude)
            setLongitude(parsed.longitude);
        if (!_latitude)
            setLatitude(parsed.latitude);
        if (!altitude)
            altitude = parsed.altitude;
    } catch (const MetadataError&) {
    }
}

std::optional<double> ExifGPS::altitudeFromISO6709(const std::string& fromISO6709) {
    try {
        return MetaUtilities::coordinates(fromISO6709).altitude;
    } catch (const MetadataError&) {
        return std::nullopt;
    }
}

std::optional<std::string> ExifGPS::latitudeText() const {
    if (!latitude() || !_latitudeRef)
        return std::nullopt;
    return shortestDecimal(*latitude()) + ExifRefs::rawValue(*_latitudeRef);
}

std::optional<std::string> ExifGPS::longitudeText() const {
    if (!longitude() || !_longitudeRef)
        return std::nullopt;
    return shortestDecimal(*longitude()) + ExifRefs::rawValue(*_longitudeRef);
}

std::optional<std::string> ExifGPS::altitudeText() const {
    if (!altitude)
        return std::nullopt;
    return printf("%.6f", std::fabs(*altitude));
}

std::optional<std::string> ExifGPS::latitudeDMS() const {
    return dms(_latitude, _latitudeRef ? std::optional(ExifRefs::rawValue(*_latitudeRef)) : std::nullopt);
}
std::optional<std::string> ExifGPS::longitudeDMS() const {
    return dms(_longitude, _longitudeRef ? std::optional(ExifRefs::rawValue(*_longitudeRef)) : std::nullopt);
}
std::optional<std::string> ExifGPS::latitudeDM(const std::string& format) const {
    return dm(_latitude, _latitudeRef ? std::optional(ExifRefs::rawValue(*_latitudeRef)) : std::nullopt, format);
}
std::optional<std::string> ExifGPS::longitudeDM(const std::string& format) const {
    return dm(_longitude, _longitudeRef ? std::optional(ExifRefs::rawValue(*_longitudeRef)) : std::nullopt, format);
}
std::optional<std::string> ExifGPS::xmpLatitude() const { return latitudeDM("%.0f,%.6f%s"); }
std::optional<std::string> ExifGPS::xmpLongitude() const { return longitudeDM("%.0f,%.6f%s"); }

std::string ExifGPS::description() const {
    return "Latitude:" + xmpLatitude().value_or("-") + "  Longitude:" + xmpLongitude().value_or("-") +
           "  Altitude:" + (altitude ? printf("%.6f", std::fabs(*altitude)) : std::string("-"));
}

void ExifGPS::write(const std::string& toFile) const { write(toFile, ExifToolLib::shared()); }

void ExifGPS::write(const std::string& toFile, ExifToolLib& writer) const {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(toFile, ec)))
        throw MetadataError(MetadataError::Code::noSuchFileError);
    if (!_latitude || !_longitude)
        return;
    const double lat = *latitude(), lon = *longitude();
    const bool written = altitude ? writer.writeGPSData(lat, lon, *altitude, toFile) : writer.writeGPSData(lat, lon, toFile);
    if (!written)
        throw MetadataError(MetadataError::Code::failedToWriteGPSData);
}

} // namespace CatalogKit
