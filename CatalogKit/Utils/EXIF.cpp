#include "CatalogKit/Utils/EXIF.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

namespace {

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string rationalText(double value) {
    const auto [n, d] = rationalApproximation(value, 0.000001);
    return std::to_string(n) + "/" + std::to_string(d);
}

std::optional<std::int64_t> truncated(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

bool keepsDimensions(const std::optional<EXIFOrientation>& orientation) {
    return !orientation || !EXIFOrientationGeometry::swapsDimensions(*orientation);
}

// Halves away from zero, as Foundation rounds.
double roundHalfAway(double value) { return std::round(value); }

} // namespace

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::optional<ZonedDate> zonedDate(std::optional<Platform::Date> local, std::optional<std::int64_t> offset) {
    if (!local || !offset)
        return std::nullopt;
    // The platform accepts offsets of at most 18 hours either way.
    if (*offset > 18 * 3600 || *offset < -18 * 3600)
        return std::nullopt;
    return ZonedDate{*local - std::chrono::seconds(*offset), Platform::TimeZone::gmtOffset(static_cast<int>(*offset)),
                     *offset};
}

EXIF::ExifFlash::ExifFlash(std::int64_t v)
    : exifFired((v & 1) != 0), exifReturn((v >> 1) & 3), exifMode((v >> 3) & 3), exifFunction((v & 0x20) == 0),
      exifRedEyeMode((v & 0x40) != 0) {}

std::int64_t EXIF::ExifFlash::tagValue() const {
    std::int64_t v = exifFired ? 1 : 0;
    v += exifReturn << 1;
    v += exifMode << 3;
    if (!exifFunction)
        v += 0x20;
    if (exifRedEyeMode)
        v += 0x40;
    return v;
}

CameraMake EXIF::ExifPhoto::cameraMake() const { return CameraMakes::fromMake(make); }

std::vector<double> EXIF::ExifPhoto::lensSpecification() const {
    return {minFocalLength.value_or(0), maxFocalLength.value_or(0), minFocalAperture.value_or(0),
            maxFocalAperture.value_or(0)};
}

void EXIF::ExifPhoto::setLensSpecification(const std::vector<double>& values) {
    if (values.size() != 4)
        return;
    minFocalLength = values[0];
    maxFocalLength = values[1];
    minFocalAperture = values[2];
    maxFocalAperture = values[3];
}

std::optional<std::vector<std::string>> EXIF::ExifPhoto::lensInfoRationals() const {
    if (!minFocalLength || !maxFocalLength)
        return std::nullopt;
    std::vector<std::string> out{rationalText(*minFocalLength), rationalText(*maxFocalLength)};
    if (minFocalAperture && maxFocalAperture) {
        out.push_back(rationalText(*minFocalAperture));
        out.push_back(rationalText(*maxFocalAperture));
    } else {
        out.push_back("0/0");
        out.push_back("0/0");
    }
    return out;
}

void EXIF::ExifPhoto::setLensInfoRationals(const std::optional<std::vector<std::string>>& texts) {
    if (!texts || texts->size() != 4)
        return;
    minFocalLength = MetaUtilities::rationalValue((*texts)[0]);
    maxFocalLength = MetaUtilities::rationalValue((*texts)[1]);
    minFocalAperture = MetaUtilities::rationalValue((*texts)[2]);
    maxFocalAperture = MetaUtilities::rationalValue((*texts)[3]);
}

std::optional<std::string> EXIF::ExifPhoto::lensInfo() const {
    if (!minFocalLength || !maxFocalLength)
        return std::nullopt;
    std::string text = rationalText(*minFocalLength) + " " + rationalText(*maxFocalLength);
    if (!minFocalAperture || !maxFocalAperture)
        return text + " 0/0 0/0";
    return text + " " + rationalText(*minFocalAperture) + " " + rationalText(*maxFocalAperture);
}

void EXIF::ExifPhoto::setLensInfo(const std::optional<std::string>& text) {
    if (!text)
        return;
    // Every white-space character separates, so two in a row make an empty piece.
    std::vector<std::string> pieces{std::string()};
    for (char c : *text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    if (pieces.size() != 4)
        return;
    setLensInfoRationals(pieces);
}

std::optional<std::string> EXIF::ExifPhoto::focalLengthText() const {
    if (!focalLength || !(*focalLength > 0))
        return std::nullopt;
    return shortestDecimal(*focalLength) + "mm";
}

std::optional<std::string> EXIF::ExifPhoto::focalLength35mmText() const {
    if (!focalLengthIn35mmFilm || *focalLengthIn35mmFilm < 1)
        return std::nullopt;
    return std::to_string(*focalLengthIn35mmFilm) + "mm";
}

std::optional<double> EXIF::ExifPhoto::focalLengthFromText(const std::optional<std::string>& fromText) {
    if (!fromText)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("(\\d+(\\.\\d+)?)mm"), UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const auto input = icu::UnicodeString::fromUTF8(*fromText);
    matcher.reset(input);
    if (!matcher.find(status) || U_FAILURE(status))
        return std::nullopt;
    std::string group;
    matcher.group(1, status).toUTF8String(group);
    return std::stod(group);
}

std::optional<double> EXIF::ExifExposure::apertureValue() const {
    if (!aperture || !(*aperture > 0))
        return std::nullopt;
    return 2 * std::log2(*aperture);
}

void EXIF::ExifExposure::setApertureValue(std::optional<double> value) {
    if (!value) {
        aperture.reset();
        return;
    }
    aperture = std::pow(2.0, *value / 2);
}

std::optional<double> EXIF::ExifExposure::shutterSpeedValue() const {
    if (!exposureTime)
        return std::nullopt;
    return -std::log2(*exposureTime);
}

void EXIF::ExifExposure::setShutterSpeedValue(std::optional<double> value) {
    if (!value)
        return;
    const double t = std::pow(2.0, -*value);
    exposureTime = t >= 1 ? roundHalfAway(t) : 1.0 / roundHalfAway(1.0 / t);
}

std::optional<double> EXIF::ExifExposure::exposureValue() const {
    if (!aperture || !(*aperture > 0) || !exposureTime)
        return std::nullopt;
    return 2 * std::log2(*aperture) - std::log2(*exposureTime);
}

std::optional<std::string> EXIF::ExifExposure::apertureText() const {
    if (!aperture || !(*aperture > 0))
        return std::nullopt;
    return format("\xF0\x9D\x91\x93/%3.1f", *aperture);
}

std::optional<std::string> EXIF::ExifExposure::isoText() const {
    if (!ISO || *ISO < 1)
        return std::nullopt;
    return "ISO " + std::to_string(*ISO);
}

std::optional<std::string> EXIF::ExifExposure::exposureTimeFraction() const {
    if (!exposureTime)
        return std::nullopt;
    const double t = *exposureTime;
    if (t >= 1)
        return shortestDecimal(std::trunc(t * 10) / 10);
    const double n = roundHalfAway(1.0 / t);
    const auto [p, q] = rationalApproximation(n, 0.001);
    return std::to_string(q) + "/" + std::to_string(p);
}

std::optional<std::string> EXIF::ExifExposure::exposureTimeText() const {
    if (!exposureTime || !(*exposureTime > epsilon))
        return std::nullopt;
    auto fraction = exposureTimeFraction();
    if (!fraction)
        return std::nullopt;
    return *fraction + "s";
}

std::optional<std::string> EXIF::ExifExposure::exposureSummary() const {
    auto time = exposureTimeText();
    auto text = apertureText();
    if (!time || !text)
        return std::nullopt;
    if (*time == "1/1s")
        time = "1s";
    return *time + " at " + *text;
}

std::optional<std::string> EXIF::ExifExposure::exposureBiasText() const {
    if (!exposureBiasValue || !(*exposureBiasValue >= 0))
        return std::nullopt;
    return format("%3.1f ev", *exposureBiasValue);
}

std::optional<std::int64_t> EXIF::ExifImage::orientedWidth() const {
    return keepsDimensions(orientation) ? pixelWidth : pixelHeight;
}
std::optional<std::int64_t> EXIF::ExifImage::orientedHeight() const {
    return keepsDimensions(orientation) ? pixelHeight : pixelWidth;
}

std::optional<std::int64_t> EXIF::ExifVideo::orientedWidth() const {
    return truncated(keepsDimensions(orientation) ? pixelWidth : pixelHeight);
}
std::optional<std::int64_t> EXIF::ExifVideo::orientedHeight() const {
    return truncated(keepsDimensions(orientation) ? pixelHeight : pixelWidth);
}

std::optional<std::string> EXIF::ExifVideo::summaryText() const {
    const std::string bits = bitDepth ? std::to_string(*bitDepth) + " bits" : std::string();
    if (!codec)
        return bits;
    return *codec + ", " + bits;
}

std::optional<std::string> EXIF::ExifAudio::summaryText() const {
    std::string s;
    if (audioBitsPerSample && audioSampleRate)
        s = std::to_string(*audioBitsPerSample) + " bits, " + format("%.0f Hz", *audioSampleRate);
    else if (audioBitsPerSample)
        s = std::to_string(*audioBitsPerSample) + " bits";
    else if (audioSampleRate)
        s = format("%.0f Hz", *audioSampleRate);
    if (!codec)
        return s;
    return *codec + ", " + s;
}

EXIF::EXIF(std::optional<Platform::Date> captureDateLocal, std::optional<Platform::Date> originalDateLocal,
           std::optional<Platform::Date> digitizedDateLocal)
    : _captureDateLocal(captureDateLocal), _originalDateLocal(originalDateLocal),
      _digitizedDateLocal(digitizedDateLocal) {}

std::optional<Platform::Date> EXIF::originalDateLocal() const {
    return _originalDateLocal ? _originalDateLocal : _captureDateLocal;
}
std::optional<Platform::Date> EXIF::digitizedDateLocal() const {
    return _digitizedDateLocal ? _digitizedDateLocal : _captureDateLocal;
}
std::optional<std::int64_t> EXIF::originalDateOffset() const {
    return _originalDateLocal ? _originalDateOffset : _captureDateOffset;
}
std::optional<std::int64_t> EXIF::digitizedDateOffset() const {
    return _digitizedDateLocal ? _digitizedDateOffset : _captureDateOffset;
}
std::optional<ZonedDate> EXIF::captureDate() const { return zonedDate(captureDateLocal(), captureDateOffset()); }
std::optional<ZonedDate> EXIF::originalDate() const { return zonedDate(originalDateLocal(), originalDateOffset()); }
std::optional<ZonedDate> EXIF::digitizedDate() const {
    return zonedDate(digitizedDateLocal(), digitizedDateOffset());
}

bool EXIF::hasDistinctOriginalDate() const {
    return _originalDateLocal && (!_captureDateLocal || *_captureDateLocal != *_originalDateLocal);
}

std::optional<std::string> EXIF::timezoneIdentifier() const {
    if (!timezone)
        return std::nullopt;
    auto identifier = timezone->identifier();
    if (identifier.rfind("GMT", 0) == 0 || identifier.rfind("UTC", 0) == 0)
        return std::nullopt;
    return identifier;
}

std::optional<std::string> EXIF::exifVersionCode() const {
    if (!version)
        return std::nullopt;
    std::vector<std::string> pieces{std::string()};
    for (char c : *version) {
        if (c == '.')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    std::string code = pieces.front().size() == 1 ? "0" + pieces.front() : pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i)
        code += pieces[i];
    while (code.size() < 4)
        code += "0";
    return code;
}

bool EXIF::hasGPS() const {
    if (gps._latitude && gps._longitude)
        return true;
    return gps.altitude.has_value();
}

void EXIF::mergeGPS(const EXIF& from) { gps.merge(from.gps); }

} // namespace CatalogKit
