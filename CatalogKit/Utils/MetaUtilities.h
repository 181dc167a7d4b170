#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

struct DateAndOffset;
class FixedDateFormatter;
class AVURLAsset;

// Which coordinate a text holds.
enum class ParsedValue { latitude, longitude };

class GPSParseError : public Platform::QuilloError {
public:
    enum class Code { invalidFormat, invalidDirection };
    explicit GPSParseError(Code code)
        : QuilloError(code == Code::invalidFormat ? "invalidFormat" : "invalidDirection"), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The error of the catalog-metadata code.
class MetadataError : public Platform::QuilloError {
public:
    enum class Code { noSuchFileError, failedToWriteGPSData, failedToParseGPSData };
    explicit MetadataError(Code code);
    Code code() const { return code_; }
    friend bool operator==(const MetadataError& a, const MetadataError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

struct ISO6709Coordinates {
    double latitude;
    double longitude;
    std::optional<double> altitude;
};

// File kinds by file-name extension. Every test lower-cases the extension
// first; the extension of a path is the text after the last "." of its last
// component.
struct MetaUtilities {
    MetaUtilities() = delete;

    using Extensions = std::set<std::string>;

    // RAW still-image extensions and their camera makers.
    static const std::map<std::string, std::string>& rawFileMakers();

    static const Extensions& jpegExtensions();
    static const Extensions& tiffExtensions();
    static const Extensions& heicExtensions();
    static const Extensions& dngExtensions();
    static const Extensions& pngExtensions();
    static const Extensions& webpExtensions();
    static const Extensions& bmpExtensions();
    static const Extensions& gifExtensions();
    static const Extensions& pdfExtensions();
    static const Extensions& psdExtensions();
    static const Extensions& psbExtensions();
    static const Extensions& jxlExtensions();
    static const Extensions& avifExtensions();
    static const Extensions& graffleExtensions();
    static const Extensions& pixelmatorExtensions();
    static const Extensions& affinityPhotoExtensions();
    static const Extensions& affinityDesignerExtensions();
    static const Extensions& affinityPublisherExtensions();
    static const Extensions& affinityPackageExtensions();
    static const Extensions& affinityExtensions();
    static const Extensions& slideshowExtensions();
    static const Extensions& imageExtensions();
    static const Extensions& rawVideoExtensions();
    static const Extensions& cinemaRawExtensions();
    static const Extensions& hevcExtensions();
    static const Extensions& mpegExtensions();
    static const Extensions& mp4Extensions();
    static const Extensions& movExtensions();
    static const Extensions& mkvExtensions();
    static const Extensions& mtsExtensions();
    static const Extensions& dvExtensions();
    static const Extensions& aviExtensions();
    static const Extensions& mxfExtensions();
    static const Extensions& videoExtensions();

    static bool isRaw(const std::string& extension);
    static bool isEIP(const std::string& extension);
    static bool isJPEG(const std::string& extension);
    static bool isJXL(const std::string& extension);
    static bool isTIFF(const std::string& extension);
    static bool isHEIC(const std::string& extension);
    static bool isDNG(const std::string& extension);
    static bool isPNG(const std::string& extension);
    static bool isWebP(const std::string& extension);
    static bool isBMP(const std::string& extension);
    static bool isGIF(const std::string& extension);
    static bool isPDF(const std::string& extension);
    static bool isPSD(const std::string& extension);
    static bool isPSB(const std::string& extension);
    static bool isAVIF(const std::string& extension);
    static bool isGraffle(const std::string& extension);
    static bool isPixelmator(const std::string& extension);
    static bool isAffinityPhoto(const std::string& extension);
    static bool isAffinityDesigner(const std::string& extension);
    static bool isAffinityPublisher(const std::string& extension);
    static bool isAffinityPackage(const std::string& extension);
    static bool isSlideshowDocument(const std::string& extension);

    // The same tests on the extension of a path.
    static bool isJPEGPath(const std::string& path);
    static bool isTIFFPath(const std::string& path);
    static bool isDNGPath(const std::string& path);
    static bool isAffinity(const std::filesystem::path& url);

    // The extension of a path's last component, without the dot; empty when
    // it has none.
    static std::string pathExtension(const std::string& path);
    // Full Unicode lower-casing.
    static std::string lowercased(const std::string& text);

    // Metadata date texts: the wall clock read as UTC, with the trailing
    // offset beside it (not applied).
    static std::optional<DateAndOffset> dateAndOffset(const std::string& from);
    // "n/d" as a number; nothing for any other shape or a zero denominator.
    static std::optional<double> rationalValue(const std::optional<std::string>& text);
    // A direction onto 0...360, keeping its fraction.
    static double normalizedDegrees(double degrees);
    // A year from 1900 to 2050 in the current calendar.
    static bool isPlausibleDate(Platform::Date date);
    // A coordinate with or without a direction letter, decimal or
    // degrees-minutes-seconds: the letter and the value.
    static std::pair<std::string, double> parseCoordinate(const std::string& text, ParsedValue forValue);
    // "+48.8566+002.3522+035.000/"; throws MetadataError(failedToParseGPSData).
    static ISO6709Coordinates coordinates(const std::string& fromISO6709);
    static EXIFColorSpace colorSpace(const std::optional<std::string>& fromProfileName);
    // The orientation of a rotation transform's first two components.
    static EXIFOrientation orientation(double fromRotationX, double y);
    // File-name dates, a new parser on every call.
    static FixedDateFormatter underscoreDateFormatter();
    static FixedDateFormatter semicolonDateFormatter();
    // The XMP packet among a movie's metadata items.
    static std::optional<Platform::Data> xmpData(const AVURLAsset& from);
    // A Lightroom catalog blob inflated when it is compressed.
    static Platform::Data decodeLRBlobIfRequired(const Platform::Data& blob);
};

// The camera RAW and still-image extensions.
namespace ImageTypes {
bool isImageFile(const std::string& fileExtension);
} // namespace ImageTypes

// The optional pair (value, letter) of a coordinate text; a text that does
// not parse is logged and gives nothing.
std::optional<std::pair<double, std::string>> convertCoordinate(const std::optional<std::string>& fromDMS,
                                                                ParsedValue forValue);
// "f/2.8", "F2.8", "/4", "11" as an f-number.
std::optional<double> fNumber(const std::optional<std::string>& fromString);
// Continued-fraction approximation of x within precision e.
std::pair<std::int64_t, std::int64_t> rationalApproximation(double of, double precision);
// A list of texts as it is; a text split at the separator.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& from, const std::string& separator,
                                                   bool trimming);

// Failure texts written by their callers at error level.
std::string gpsParseFailureMessage(const std::string& text);
std::string blobUTF8FailureMessage(const Platform::Data& payload);
std::string blobLatin1FailureMessage(const Platform::Data& payload);

// A sub-range of a file's extension predicates used by other services.
bool isEIPFile(const std::string& path);
bool isVideoFile(const std::string& path);

} // namespace CatalogKit
