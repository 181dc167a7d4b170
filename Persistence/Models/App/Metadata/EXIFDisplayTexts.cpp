/*
 * Formats capture values for display and parses exposure times back into seconds. The text helpers
 * share one pattern: an absent value becomes the placeholder, and a present one goes through
 * decimalText or printed and gets its unit. Exposure times need more care, because the text rounds
 * the denominator up: exposureTimeDenominator searches for a double that prints as the wanted
 * fraction, and exposureTimeFromText tries that before plain division. Byte counts have their own
 * scaling at the end.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Persistence/Models/App/Metadata/EXIF.h"

namespace Persistence {

namespace {

// The placeholder for display. The members that return an optional use std::nullopt instead, so
// callers can leave the field out.
const std::string none = "-";

// The shortest text that reads back as the same double, with a fraction digit.
std::string decimalText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the string is built from the range up to
    // result.ptr.
    std::string text(buffer, result.ptr);
    // Whole numbers get a fraction, so 50 becomes "50.0". Finding "e" leaves exponent forms such
    // as "1e+20" alone, and "n" does the same for "nan" and "inf".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

double rounded3(double x) {
    return std::round(x * 1000) / 1000;
}

// Never rounds up, unlike rounded3: 1.7999 becomes 1.799 here and 1.8 there.
double floored3(double x) {
    return std::floor(x * 1000) / 1000;
}

// The format must consume exactly one double. Output beyond 63 characters is cut off, since
// std::snprintf keeps room for the terminator.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string removingSuffix(std::string text, std::string_view suffix) {
    // The length test has to come first: with a shorter text the unsigned subtraction would wrap
    // to a huge position and compare would throw.
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        text.erase(text.size() - suffix.size());
    return text;
}

std::string removingPrefix(std::string text, std::string_view prefix) {
    // No length test is needed here, because compare from position 0 clamps the count and a
    // shorter text is simply unequal.
    if (text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    return text;
}

std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must end exactly at the end of the text, so "2.5x" is refused instead of read as
    // 2.5.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Smallest whole number not below 1/t.
std::string reciprocalDenominator(double t) {
    return std::to_string(static_cast<long long>(std::ceil(1.0 / t)));
}

} // namespace

std::string EXIF::focalLengthText(std::optional<double> value) {
    return value ? decimalText(rounded3(*value)) + " mm" : none;
}

std::string EXIF::exposureBiasText(std::optional<double> value) {
    return value ? decimalText(rounded3(*value)) + " ev" : none;
}

std::string EXIF::apertureText(std::optional<double> value) {
    if (!value || !(*value > 0))
        return none;
    return "\u0192/" + decimalText(floored3(*value));
}

std::string EXIF::exposureTimeText(std::optional<double> seconds) {
    if (!seconds)
        return none;
    double t = *seconds;
    // Zero is kept out of the reciprocal, which would divide by it, and is shown as a decimal
    // instead.
    if (t < 1 && t != 0)
        return "1/" + reciprocalDenominator(t) + "s";
    return decimalText(t) + "\"s";
}

std::string EXIF::exposureTimeStringText(const std::optional<std::string>& text) {
    return text ? *text + "s" : none;
}

std::string EXIF::isoText(std::optional<std::int64_t> value) {
    return value ? "ISO " + std::to_string(*value) : none;
}

std::string EXIF::pixelSizeText(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
    if (!width || !height)
        return none;
    return std::to_string(*width) + "x" + std::to_string(*height);
}

std::string EXIF::pixelSizeText(std::optional<double> width, std::optional<double> height) {
    auto usable = [](std::optional<double> v) {
        // The upper bound is 2 to the power of 63, the first double too large for std::int64_t.
        // Casting a value outside the range is undefined behaviour, so it must be refused before
        // the casts below.
        return v && *v >= 0 && !std::isnan(*v) && *v < 9223372036854775808.0;
    };
    if (!usable(width) || !usable(height))
        return none;
    return std::to_string(static_cast<std::int64_t>(*width)) + "x" +
           std::to_string(static_cast<std::int64_t>(*height));
}

std::string EXIF::whiteBalanceTemperatureText(std::optional<EXIFLightSource> lightSource) {
    if (!lightSource)
        return none;
    int kelvin = 3200;
    switch (*lightSource) {
    case EXIFLightSource::Unknown:
        kelvin = 5800;
        break;
    case EXIFLightSource::Daylight:
        kelvin = 5200;
        break;
    case EXIFLightSource::Fluorescent:
        kelvin = 3714;
        break;
    case EXIFLightSource::Tungsten:
        kelvin = 3200;
        break;
    case EXIFLightSource::Flash:
        kelvin = 6333;
        break;
    case EXIFLightSource::FineWeather:
        kelvin = 5200;
        break;
    case EXIFLightSource::CloudyWeather:
        kelvin = 6000;
        break;
    case EXIFLightSource::Shade:
        kelvin = 7000;
        break;
    case EXIFLightSource::DaylightFluorescent:
        kelvin = 7100;
        break;
    case EXIFLightSource::DayWhiteFluorescent:
        kelvin = 5400;
        break;
    case EXIFLightSource::CoolWhiteFluorescent:
        kelvin = 4500;
        break;
    case EXIFLightSource::WhiteFluorescent:
        kelvin = 3700;
        break;
    case EXIFLightSource::OtherLightSource:
        kelvin = 5800;
        break;
    // Light sources without a case of their own share the figure for tungsten.
    default:
        kelvin = 3200;
        break;
    }
    return std::to_string(kelvin) + "K";
}

std::string EXIF::fileSizeText(std::optional<std::int64_t> byteCount) {
    return byteCount ? byteCountText(*byteCount) : none;
}

std::string EXIF::durationText(std::optional<double> seconds) {
    return seconds ? printed("%.2fs", *seconds) : none;
}

std::string EXIF::fpsText(std::optional<double> fps) {
    return fps ? printed("%.2ffps", *fps) : none;
}

std::string EXIF::audioSampleRateText(std::optional<double> hertz) {
    return hertz ? printed("%.0f Hz", *hertz) : none;
}

std::string EXIF::videoBitDepthText(std::optional<std::int64_t> bits) {
    return bits ? std::to_string(*bits) + "bits" : none;
}

std::string EXIF::audioBitsPerSampleText(std::optional<std::int64_t> bits) {
    return bits ? std::to_string(*bits) + " bits" : none;
}

std::string EXIF::codecText(const std::optional<std::string>& codec) {
    return codec ? *codec : none;
}

std::optional<std::string> EXIF::apertureDisplayText() const {
    if (!aperture)
        return std::nullopt;
    // Rounds where apertureText cuts, so the two can differ in the third decimal.
    return "\u0192/" + decimalText(rounded3(*aperture));
}

std::optional<std::string> EXIF::exposureTimeDisplayText() const {
    if (!exposureTimeString)
        return std::nullopt;
    return *exposureTimeString + "s";
}

std::optional<std::string> EXIF::exposureTimeStringFor(double t) {
    // Zero and negative times fail the comparison as well. The limit itself is excluded, which is
    // why exposureTimeDenominator stops short of 1000000.
    if (std::isnan(t) || !(t > 0.000001))
        return std::nullopt;
    if (t < 1)
        return "1/" + reciprocalDenominator(t);
    return decimalText(t) + "\"";
}

// Inverts exposureTimeStringFor for fractions. A denominator of 1 has no answer, because one
// second is written as a decimal and not as "1/1".
std::optional<double> EXIF::exposureTimeDenominator(std::int64_t denominator) {
    // From 1000000 up the values are at or below the 1e-6 floor of the texts.
    if (denominator <= 1 || denominator >= 1000000)
        return std::nullopt;
    const std::string wanted = "1/" + std::to_string(denominator);
    double x = 1.0 / static_cast<double>(denominator);
    // Division rounds, so the reciprocal of x can land just above the denominator, and the ceiling
    // then yields the next whole number. Moving x up by one representable step lowers the
    // reciprocal again.
    if (exposureTimeStringFor(x) != wanted)
        x = std::nextafter(x, std::numeric_limits<double>::infinity());
    // The candidate is tested by printing it, so a returned time is certain to give back the same
    // text.
    if (exposureTimeStringFor(x) == wanted)
        return x;
    return std::nullopt;
}

std::optional<double> EXIF::exposureTimeFromText(std::string_view input) {
    std::string text = removingSuffix(std::string(input), "s");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final piece is closed too. Empty
    // pieces are dropped.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '/') {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (pieces.size() == 2) {
        // For "1/250" the exact match comes first, so the result prints as "1/250" again. Plain
        // division could give a double that prints with the next denominator.
        if (pieces[0] == "1")
            if (auto n = parseInteger(pieces[1]))
                if (auto value = exposureTimeDenominator(*n))
                    return value;
        auto numerator = parseDouble(pieces[0]);
        auto denominator = parseDouble(pieces[1]);
        // Handles the other fractions, for example "2/5" as 0.4, and unit fractions for which no
        // exact match was found.
        if (numerator && denominator)
            return *numerator / *denominator;
    }
    if (text.empty())
        return std::nullopt;
    // Reached by text that is not a two-part fraction. The double quote that marks seconds is
    // removed first, so 2.5 with its quote reads as 2.5, while leftover slashes make the parse
    // fail.
    return parseDouble(removingSuffix(text, "\""));
}

std::string EXIF::removingFocalLengthUnit(std::string text) {
    return removingSuffix(std::move(text), " mm");
}
std::string EXIF::removingExposureBiasUnit(std::string text) {
    return removingSuffix(std::move(text), " ev");
}
std::string EXIF::removingAperturePrefix(std::string text) {
    return removingPrefix(std::move(text), "\u0192/");
}
std::string EXIF::removingISOPrefix(std::string text) {
    return removingPrefix(std::move(text), "ISO ");
}
std::string EXIF::removingExposureTimeUnit(std::string text) {
    return removingSuffix(std::move(text), "s");
}
std::string EXIF::removingTemperatureUnit(std::string text) {
    return removingSuffix(std::move(text), "K");
}

std::string byteCountText(std::int64_t byteCount) {
    if (byteCount == 0)
        return "Zero KB";
    // The magnitude is taken as a double because negating the smallest std::int64_t would
    // overflow.
    const double magnitude = std::fabs(static_cast<double>(byteCount));
    if (magnitude < 1000)
        return std::to_string(byteCount) + (magnitude == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(byteCount) / 1000;
    std::size_t unit = 0;
    // The limit is 999.5 and not 1000 because 999500 bytes would otherwise round to "1000 KB". It
    // moves on to 0.9995 MB, which prints as "1 MB". The second condition stops at the last unit.
    while (std::fabs(value) >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, megabytes with one decimal, larger units with two; trailing zeros dropped.
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string number = buffer;
    // Zeros are dropped just behind a decimal point; without this test "10" would shrink to "1".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    return number + " " + units[unit];
}

} // namespace Persistence
