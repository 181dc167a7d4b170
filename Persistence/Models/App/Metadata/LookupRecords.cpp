#include "Persistence/Models/App/Metadata/LookupRecords.h"

#include <cmath>

namespace Persistence {

namespace {

// Tab and the Unicode space separators (Zs), as UTF-8.
std::size_t blankLength(std::string_view s, std::size_t at, bool backwards) {
    static const std::string_view blanks[] = {"\t",           " ",
                                              "\xC2\xA0",     "\xE1\x9A\x80",
                                              "\xE2\x80\x80", "\xE2\x80\x81",
                                              "\xE2\x80\x82", "\xE2\x80\x83",
                                              "\xE2\x80\x84", "\xE2\x80\x85",
                                              "\xE2\x80\x86", "\xE2\x80\x87",
                                              "\xE2\x80\x88", "\xE2\x80\x89",
                                              "\xE2\x80\x8A", "\xE2\x80\xAF",
                                              "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto b : blanks) {
        if (backwards ? (at >= b.size() && s.substr(at - b.size(), b.size()) == b)
                      : s.substr(at, b.size()) == b)
            return b.size();
    }
    return 0;
}

std::string trimBlanks(std::string_view s) {
    std::size_t start = 0, end = s.size();
    while (start < end)
        if (auto n = blankLength(s, start, false))
            start += n;
        else
            break;
    while (end > start)
        if (auto n = blankLength(s, end, true))
            end -= n;
        else
            break;
    return std::string(s.substr(start, end - start));
}

} // namespace

std::optional<CameraMaker> makeCameraMaker(const std::optional<std::string>& maker) {
    if (!maker)
        return std::nullopt;
    return CameraMaker{std::nullopt, trimBlanks(*maker)};
}

std::optional<CameraModel> makeCameraModel(const std::optional<std::string>& model) {
    if (!model)
        return std::nullopt;
    return CameraModel{std::nullopt, *model};
}

std::optional<CameraLens> makeCameraLens(const std::optional<std::string>& name) {
    if (!name)
        return std::nullopt;
    return CameraLens{std::nullopt, *name};
}

std::optional<ISO> makeISO(std::optional<std::int64_t> value) {
    if (!value)
        return std::nullopt;
    return ISO{std::nullopt, *value};
}

ExifGPS::ExifGPS(std::optional<double> latitude, std::optional<double> longitude,
                 std::optional<double> altitude, std::optional<double> imgDirection)
    : altitude(altitude) {
    if (longitude) {
        _longitude = std::fabs(*longitude);
        _longitudeRef = *longitude < 0 ? LongitudeRef::W : LongitudeRef::E;
    }
    if (latitude) {
        _latitude = std::fabs(*latitude);
        _latitudeRef = *latitude < 0 ? LatitudeRef::S : LatitudeRef::N;
    }
    if (imgDirection) {
        double whole = std::trunc(*imgDirection);
        double fraction = *imgDirection - whole;
        auto degrees = static_cast<long long>(whole) % 360;
        if (degrees < 0)
            degrees += 360;
        _imgDirection = static_cast<double>(degrees) + fraction;
        _imgDirectionRef = ImgDirectionRef::T;
    }
}

std::optional<double> ExifGPS::longitude() const {
    if (!_longitude)
        return std::nullopt;
    if (!_longitudeRef)
        return _longitude;
    return *_longitudeRef == LongitudeRef::W ? -std::fabs(*_longitude) : std::fabs(*_longitude);
}

std::optional<double> ExifGPS::latitude() const {
    if (!_latitude)
        return std::nullopt;
    if (!_latitudeRef)
        return _latitude;
    return *_latitudeRef == LatitudeRef::S ? -std::fabs(*_latitude) : std::fabs(*_latitude);
}

std::optional<GPS> GPS::make(std::string externalId, const std::optional<ExifGPS>& exifGPS) {
    if (!exifGPS)
        return std::nullopt;
    GPS gps;
    gps.externalId = std::move(externalId);
    gps.longitude = exifGPS->longitude();
    gps.latitude = exifGPS->latitude();
    gps.altitude = exifGPS->altitude;
    gps.imgDirection = exifGPS->_imgDirection;
    if (exifGPS->_imgDirectionRef)
        // One character, built from its count: g++ 12 reports a false overlap
        // (-Wrestrict) when a literal is copied into the optional's string.
        gps.imgDirectionRef.emplace(1, *exifGPS->_imgDirectionRef == ExifGPS::ImgDirectionRef::M ? 'M' : 'T');
    return gps;
}

ExifGPS GPS::exifGPS() const {
    return ExifGPS(latitude, longitude, altitude, imgDirection);
}

} // namespace Persistence
