// The value parsers of the metadata layer: rationals, f-numbers, coordinates,
// directions, colour spaces and file-name dates.
#include <cmath>
#include <regex>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

namespace {

const char* metadataErrorText(MetadataError::Code code) {
    switch (code) {
    case MetadataError::Code::noSuchFileError: return "noSuchFileError";
    case MetadataError::Code::failedToWriteGPSData: return "failedToWriteGPSData";
    case MetadataError::Code::failedToParseGPSData: return "failedToParseGPSData";
    }
    return "";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string trimmedSpacesAndTabs(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

std::string hexOfFirstFive(const Platform::Data& payload) {
    std::string out;
    char buffer[3];
    for (std::size_t i = 0; i < 5 && i < payload.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02hhx", static_cast<unsigned char>(payload[i]));
        out += buffer;
    }
    return out;
}

std::optional<Platform::Data> inflate(const Platform::Data& compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    Platform::Data out;
    std::uint8_t buffer[16384];
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = ::inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

MetadataError::MetadataError(Code code) : QuilloError(metadataErrorText(code)), code_(code) {}

bool ImageTypes::isImageFile(const std::string& fileExtension) {
    const auto e = MetaUtilities::lowercased(fileExtension);
    return MetaUtilities::imageExtensions().count(e) || MetaUtilities::rawFileMakers().count(e);
}

std::optional<double> MetaUtilities::rationalValue(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const auto pieces = split(*text, '/');
    if (pieces.size() != 2)
        return std::nullopt;
    const auto n = readInteger(std::optional<std::string>(pieces[0]));
    const auto d = readInteger(std::optional<std::string>(pieces[1]));
    if (n && d) {
        if (*d == 0)
            return std::nullopt;
        return static_cast<double>(*n) / static_cast<double>(*d);
    }
    const auto fn = readFloat(pieces[0]);
    const auto fd = readFloat(pieces[1]);
    if (!fn || !fd || *fd == 0)
        return std::nullopt;
    return *fn / *fd;
}

double MetaUtilities::normalizedDegrees(double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) >= 9.2233720368547758e18)
        return degrees;
    const auto i = static_cast<std::int64_t>(degrees);
    std::int64_t r = i % 360;
    if (r < 0)
        r += 360;
    return static_cast<double>(r) + (degrees - static_cast<double>(i));
}

bool MetaUtilities::isPlausibleDate(Platform::Date date) {
    const int year = Platform::localDateTime(date, Platform::TimeZone::current()).year;
    return year >= 1900 && year <= 2050;
}

std::pair<std::string, double> MetaUtilities::parseCoordinate(const std::string& input, ParsedValue forValue) {
    std::string text = trimmedWhitespace(lowercased(input));
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    std::string letter;
    auto isDirection = [](char c) { return c == 'N' || c == 'S' || c == 'E' || c == 'W'; };
    if (!text.empty() && isDirection(text.back())) {
        letter = std::string(1, text.back());
        text.pop_back();
    } else if (!text.empty() && isDirection(text.front())) {
        letter = std::string(1, text.front());
        text.erase(0, 1);
    }
    text = trimmedSpacesAndTabs(text);
    if (auto decimal = readFloat(replacingAll(text, ",", "."))) {
        if (letter.empty()) {
            if (forValue == ParsedValue::latitude)
                letter = *decimal < 0 ? "S" : "N";
            else
                letter = *decimal < 0 ? "W" : "E";
        }
        return {letter, std::fabs(*decimal)};
    }
    std::string dms = text;
    for (const char* mark : {"°", "'", "\"", ","})
        dms = replacingAll(dms, mark, " ");
    std::vector<std::string> pieces;
    for (const auto& piece : split(trimmedWhitespace(dms), ' '))
        pieces.push_back(trimmedSpacesAndTabs(piece));
    if (pieces.size() < 2)
        throw GPSParseError(GPSParseError::Code::invalidFormat);
    double parts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i) {
        auto value = readFloat(replacingAll(pieces[i], ",", "."));
        if (!value)
            throw GPSParseError(GPSParseError::Code::invalidFormat);
        parts[i] = *value;
    }
    if (letter.empty())
        throw GPSParseError(GPSParseError::Code::invalidDirection);
    return {letter, parts[0] + parts[1] / 60.0 + parts[2] / 3600.0};
}

std::optional<std::pair<double, std::string>> convertCoordinate(const std::optional<std::string>& fromDMS,
                                                                ParsedValue forValue) {
    if (!fromDMS)
        return std::nullopt;
    try {
        auto [letter, value] = MetaUtilities::parseCoordinate(*fromDMS, forValue);
        return std::pair{value, letter};
    } catch (const GPSParseError&) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error, gpsParseFailureMessage(*fromDMS));
        return std::nullopt;
    }
}

ISO6709Coordinates MetaUtilities::coordinates(const std::string& fromISO6709) {
    const auto pieces = split(fromISO6709, '/');
    if (pieces.empty())
        throw MetadataError(MetadataError::Code::failedToParseGPSData);
    static const std::regex pattern(R"(([+-]\d+\.?\d*)([+-]\d+\.?\d*)([+-]\d+\.?\d*)?)");
    std::smatch match;
    if (!std::regex_search(pieces.front(), match, pattern))
        throw MetadataError(MetadataError::Code::failedToParseGPSData);
    const auto latitude = readFloat(match.str(1));
    const auto longitude = readFloat(match.str(2));
    if (!latitude || !longitude)
        throw MetadataError(MetadataError::Code::failedToParseGPSData);
    std::optional<double> altitude;
    if (match[3].matched)
        altitude = readFloat(match.str(3));
    return {*latitude, *longitude, altitude};
}

EXIFColorSpace MetaUtilities::colorSpace(const std::optional<std::string>& fromProfileName) {
    if (!fromProfileName)
        return EXIFColorSpace::Unknown;
    const auto text = lowercased(*fromProfileName);
    if (text.find("srgb") != std::string::npos)
        return EXIFColorSpace::sRGB;
    if (text.find("adobergb") != std::string::npos || text.find("adobe rgb") != std::string::npos)
        return EXIFColorSpace::AdobeRGB;
    return EXIFColorSpace::Unknown;
}

EXIFOrientation MetaUtilities::orientation(double fromRotationX, double y) {
    double angle = std::atan2(y, fromRotationX) * 180.0 / 3.141592653589793;
    if (angle < 0)
        angle += 360;
    if (!std::isfinite(angle))
        return EXIFOrientation::TopLeft;
    switch (static_cast<int>(angle)) {
    case 90: return EXIFOrientation::RightTop;
    case 180: return EXIFOrientation::BottomRight;
    case 270: return EXIFOrientation::LeftBottom;
    default: return EXIFOrientation::TopLeft;
    }
}

FixedDateFormatter MetaUtilities::underscoreDateFormatter() { return makeUTCDateFormatter("yyyy-MM-dd HH_mm_ss"); }
FixedDateFormatter MetaUtilities::semicolonDateFormatter() { return makeUTCDateFormatter("yyyy-MM-dd HH;mm;ss"); }

std::optional<double> fNumber(const std::optional<std::string>& fromString) {
    if (!fromString || fromString->empty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Full-width and mathematical italic f are what some cameras and catalogs write.
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("^[fF\\uFF46\\U0001D453]?/?([0-9]+(?:\\.[0-9]+)?)$"), 0,
                              status);
    if (U_FAILURE(status)) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error, "failed to parse " + *fromString +
                                                                      " for fNumber: " + u_errorName(status));
        return std::nullopt;
    }
    const auto input = icu::UnicodeString::fromUTF8(*fromString);
    matcher.reset(input);
    if (!matcher.find(status) || U_FAILURE(status))
        return std::nullopt;
    std::string group;
    matcher.group(1, status).toUTF8String(group);
    return readFloat(group);
}

std::pair<std::int64_t, std::int64_t> rationalApproximation(double x, double e) {
    if (std::isnan(x))
        return {0, 1};
    if (std::isinf(x))
        return {0, 0};
    if (x >= 0 && x <= e)
        return {0, 1};
    if (std::fabs(x) >= 9.2233720368547758e18)
        return {0, 0};
    const double a0 = std::floor(x);
    double r = x - a0;
    if (r <= e)
        return {static_cast<std::int64_t>(a0), 1};
    // h and k grow fast; long double keeps overflow out of the loop and the
    // result is clamped where it would not fit.
    long double hPrev = 1, kPrev = 0, h = a0, k = 1;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(1.0 / r);
        const long double hNext = a * h + hPrev, kNext = a * k + kPrev;
        hPrev = h;
        kPrev = k;
        h = hNext;
        k = kNext;
        r = 1.0 / r - a;
        if (e * static_cast<double>(k) * static_cast<double>(k) >= r || r <= 0 || !std::isfinite(r))
            break;
        if (std::fabs(h) > 9.2e18L || k > 9.2e18L)
            return {0, 0};
    }
    if (std::fabs(h) > 9.2e18L || k > 9.2e18L)
        return {0, 0};
    return {static_cast<std::int64_t>(h), static_cast<std::int64_t>(k)};
}

std::optional<std::vector<std::string>> stringList(const nlohmann::json& from, const std::string& separator,
                                                   bool trimming) {
    if (from.is_array()) {
        std::vector<std::string> out;
        for (const auto& element : from) {
            if (!element.is_string())
                return std::nullopt;
            out.push_back(element.get<std::string>());
        }
        return out;
    }
    if (!from.is_string())
        return std::nullopt;
    const auto text = from.get<std::string>();
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = separator.empty() ? std::string::npos : text.find(separator, start);
        auto piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty())
            out.push_back(trimming ? trimmedWhitespace(piece) : piece);
        if (at == std::string::npos)
            break;
        start = at + separator.size();
    }
    return out;
}

std::string gpsParseFailureMessage(const std::string& text) {
    return "Metadata | GPS | Failed to parse the GPS coordinates in '" + text + "'";
}
std::string blobUTF8FailureMessage(const Platform::Data& payload) {
    return "Could not decode LR Blob as UTF8: " + hexOfFirstFive(payload);
}
std::string blobLatin1FailureMessage(const Platform::Data& payload) {
    return "Could not re-encode LR Blob as Latin1: " + hexOfFirstFive(payload);
}

Platform::Data MetaUtilities::decodeLRBlobIfRequired(const Platform::Data& blob) {
    static const std::string xmpStart = "<x:xmpmeta";
    if (blob.size() <= 10 || std::equal(xmpStart.begin(), xmpStart.end(), blob.begin()))
        return blob;
    const Platform::Data payload(blob.begin() + 4, blob.end());
    if (payload.size() >= 2 && payload[0] == 0x78 && payload[1] == 0x9C)
        return inflate(payload).value_or(blob);
    if (payload.size() >= 3 && payload[0] == 0x78 && payload[1] == 0xC2 && payload[2] == 0x9C) {
        // The zlib stream was stored as UTF-8 text of its Latin-1 bytes.
        Platform::Data latin1;
        for (std::size_t i = 0; i < payload.size();) {
            const auto c = payload[i];
            if (c < 0x80) {
                latin1.push_back(c);
                ++i;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < payload.size() && (payload[i + 1] & 0xC0) == 0x80) {
                const unsigned code = ((c & 0x1Fu) << 6) | (payload[i + 1] & 0x3Fu);
                if (code < 0x80) {
                    catalogKitLogger()->logMessage(Platform::LogLevel::error, blobUTF8FailureMessage(payload));
                    return blob;
                }
                latin1.push_back(static_cast<std::uint8_t>(code));
                i += 2;
            } else if ((c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
                // Valid UTF-8 beyond U+00FF has no Latin-1 form; anything else is no UTF-8.
                const std::size_t length = (c & 0xF0) == 0xE0 ? 3 : 4;
                bool valid = i + length <= payload.size();
                for (std::size_t k = 1; valid && k < length; ++k)
                    valid = (payload[i + k] & 0xC0) == 0x80;
                catalogKitLogger()->logMessage(Platform::LogLevel::error, valid ? blobLatin1FailureMessage(payload)
                                                                                : blobUTF8FailureMessage(payload));
                return blob;
            } else {
                catalogKitLogger()->logMessage(Platform::LogLevel::error, blobUTF8FailureMessage(payload));
                return blob;
            }
        }
        return inflate(latin1).value_or(blob);
    }
    return blob;
}

bool isEIPFile(const std::string& path) { return MetaUtilities::lowercased(MetaUtilities::pathExtension(path)) == "eip"; }

bool isVideoFile(const std::string& path) {
    const auto e = MetaUtilities::lowercased(MetaUtilities::pathExtension(path));
    return MetaUtilities::videoExtensions().count(e) || MetaUtilities::rawVideoExtensions().count(e) ||
           MetaUtilities::mxfExtensions().count(e);
}

} // namespace CatalogKit
