#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Utils/EXIFCodes.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "CatalogKit/Utils/EXIFGPS.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace TavikXMPKit {
class XMPFile;
}

namespace CatalogKit {

struct ExivMetaData;
struct VideoMetadata;
class AVURLAsset;
struct AVMetadataItem;
struct AVAssetTrack;

// An absolute instant with its fixed-offset zone (Gregorian calendar,
// locale "en_US_POSIX").
struct ZonedDate {
    Platform::Date date;
    Platform::TimeZone timeZone;
    std::int64_t offset;
};

// The catalog model's technical metadata of one master or version. Dates are
// local wall-clock readings held as if they were UTC, with their offsets in
// seconds east of UTC beside them.
struct EXIF {
    using EXIFOrientation = CatalogKit::EXIFOrientation;
    using ExifGPS = CatalogKit::ExifGPS;

    struct ExifFlash {
        bool exifFired = false;
        std::int64_t exifReturn = 0;
        std::int64_t exifMode = 0;
        bool exifFunction = true;
        bool exifRedEyeMode = false;

        ExifFlash() = default;
        explicit ExifFlash(std::int64_t tagValue);
        std::int64_t tagValue() const;
        friend bool operator==(const ExifFlash&, const ExifFlash&) = default;
    };

    struct ExifPhoto {
        std::optional<EXIFColorSpace> colorSpace;
        std::optional<EXIFSceneType> sceneType;
        std::optional<EXIFSceneCaptureType> sceneCaptureType;
        std::optional<EXIFSubjectDistanceRange> subjectDistanceRange;
        std::optional<EXIFFileSource> fileSource;
        std::optional<EXIFSensingMethod> sensingMethod;
        std::optional<double> focusDistance;
        std::optional<std::string> model;
        std::optional<std::string> make;
        std::optional<std::string> serialNumber;
        std::optional<std::string> lens;
        std::optional<double> focalLength;
        std::optional<std::int64_t> focalLengthIn35mmFilm;
        std::optional<std::string> software;
        std::optional<double> minFocalLength;
        std::optional<double> maxFocalLength;
        std::optional<double> minFocalAperture;
        std::optional<double> maxFocalAperture;
        std::optional<std::string> userComment;

        CameraMake cameraMake() const;
        std::vector<double> lensSpecification() const;
        void setLensSpecification(const std::vector<double>& values);
        std::optional<std::vector<std::string>> lensInfoRationals() const;
        void setLensInfoRationals(const std::optional<std::vector<std::string>>& texts);
        std::optional<std::string> lensInfo() const;
        void setLensInfo(const std::optional<std::string>& text);
        std::optional<std::string> focalLengthText() const;
        std::optional<std::string> focalLength35mmText() const;
        static std::optional<double> focalLengthFromText(const std::optional<std::string>& fromText);
        friend bool operator==(const ExifPhoto&, const ExifPhoto&) = default;
    };

    struct ExifExposure {
        std::optional<double> aperture;
        std::optional<double> exposureTime;
        std::optional<double> brightness;
        std::optional<double> contrast;
        std::optional<double> saturation;
        std::optional<double> sharpness;
        std::optional<EXIFMeteringMode> meteringMode;
        std::optional<EXIFExposureProgram> exposureProgram;
        std::optional<EXIFExposureMode> exposureMode;
        std::optional<double> exposureBiasValue;
        std::optional<double> maxApertureValue;
        std::optional<EXIFWhiteBalance> whiteBalance;
        std::optional<EXIFLightSource> lightSource;
        std::optional<std::string> colorModel;
        std::optional<std::int64_t> ISO;
        // The smallest exposure time that gets a text.
        static constexpr double epsilon = 0.00001;

        std::optional<double> apertureValue() const;
        void setApertureValue(std::optional<double> value);
        std::optional<double> shutterSpeedValue() const;
        void setShutterSpeedValue(std::optional<double> value);
        std::optional<double> exposureValue() const;
        std::optional<std::string> apertureText() const;
        std::optional<std::string> isoText() const;
        std::optional<std::string> exposureTimeFraction() const;
        std::optional<std::string> exposureTimeText() const;
        std::optional<std::string> exposureSummary() const;
        std::optional<std::string> exposureBiasText() const;
        friend bool operator==(const ExifExposure&, const ExifExposure&) = default;
    };

    struct ExifImage {
        std::optional<EXIFOrientation> orientation;
        std::optional<std::int64_t> pixelWidth;
        std::optional<std::int64_t> pixelHeight;

        std::optional<std::int64_t> orientedWidth() const;
        std::optional<std::int64_t> orientedHeight() const;
        friend bool operator==(const ExifImage&, const ExifImage&) = default;
    };

    struct ExifVideo {
        std::optional<std::string> codec;
        std::optional<double> duration;
        std::optional<double> fps;
        std::optional<double> dataRate;
        std::optional<std::int64_t> bitDepth;
        std::optional<double> pixelWidth;
        std::optional<double> pixelHeight;
        std::optional<EXIFOrientation> orientation;

        std::optional<std::int64_t> orientedWidth() const;
        std::optional<std::int64_t> orientedHeight() const;
        std::optional<std::string> summaryText() const;
        // The first video track's natural size turned by its transform, as
        // absolute width and height; nothing without a video track.
        static std::optional<std::pair<double, double>> displaySize(const AVURLAsset& of);
        friend bool operator==(const ExifVideo&, const ExifVideo&) = default;
    };

    struct ExifAudio {
        std::optional<std::string> codec;
        std::optional<double> audioSampleRate;
        std::optional<std::int64_t> audioBitsPerSample;

        std::optional<std::string> summaryText() const;
        friend bool operator==(const ExifAudio&, const ExifAudio&) = default;
    };

    std::optional<std::string> version;
    std::optional<Platform::Date> _captureDateLocal;
    std::optional<Platform::Date> _originalDateLocal;
    std::optional<Platform::Date> _digitizedDateLocal;
    std::optional<std::int64_t> _captureDateOffset;
    std::optional<std::int64_t> _originalDateOffset;
    std::optional<std::int64_t> _digitizedDateOffset;
    std::optional<Platform::TimeZone> timezone;
    ExifFlash flash;
    ExifPhoto photo;
    ExifExposure exposure;
    ExifImage image;
    ExifGPS gps;
    ExifVideo video;
    ExifAudio audio;

    EXIF(std::optional<Platform::Date> captureDateLocal, std::optional<Platform::Date> originalDateLocal,
         std::optional<Platform::Date> digitizedDateLocal);
    // The group an XMP packet gives on its own.
    explicit EXIF(const TavikXMPKit::XMPFile& xmp);
    // The group of an exiv2 reading.
    explicit EXIF(const ExivMetaData& exivMetaData);
    // The group of the platform's image-property dictionaries (null for an
    // absent one).
    EXIF(const nlohmann::json& exifProperties, const nlohmann::json& tiffProperties,
         const nlohmann::json& exifAuxProperties, const nlohmann::json& gpsProperties,
         std::optional<Platform::Date> fallbackDigitizedDate);

    std::optional<Platform::Date> captureDateLocal() const { return _captureDateLocal; }
    void setCaptureDateLocal(std::optional<Platform::Date> value) { _captureDateLocal = value; }
    std::optional<Platform::Date> originalDateLocal() const;
    void setOriginalDateLocal(std::optional<Platform::Date> value) { _originalDateLocal = value; }
    std::optional<Platform::Date> digitizedDateLocal() const;
    void setDigitizedDateLocal(std::optional<Platform::Date> value) { _digitizedDateLocal = value; }
    std::optional<std::int64_t> captureDateOffset() const { return _captureDateOffset; }
    void setCaptureDateOffset(std::optional<std::int64_t> value) { _captureDateOffset = value; }
    std::optional<std::int64_t> originalDateOffset() const;
    void setOriginalDateOffset(std::optional<std::int64_t> value) { _originalDateOffset = value; }
    std::optional<std::int64_t> digitizedDateOffset() const;
    void setDigitizedDateOffset(std::optional<std::int64_t> value) { _digitizedDateOffset = value; }
    std::optional<ZonedDate> captureDate() const;
    std::optional<ZonedDate> originalDate() const;
    std::optional<ZonedDate> digitizedDate() const;

    bool hasDistinctOriginalDate() const;
    std::optional<std::string> timezoneIdentifier() const;
    std::optional<std::string> exifVersionCode() const;

    bool hasGPS() const;
    void mergeGPS(const EXIF& from);

    // Unset orientation, scene capture type, file source and scene type from
    // the platform's EXIF and TIFF dictionaries.
    void fillMissing(const nlohmann::json& exifProperties, const nlohmann::json& tiffProperties);
    // Offsets still missing from an XMP date text whose date matches.
    void fillMissingOffsets(const std::string& fromXMPDate);
    // Unset fields from a video's description (and the clip name's date of the asset, when given).
    void fill(const VideoMetadata& fromVideo, const AVURLAsset* asset = nullptr);
    // The fields a movie's container gives.
    void fill(const AVURLAsset& fromAsset, const std::vector<AVMetadataItem>& commonMetadata,
              const std::vector<AVMetadataItem>& quickTimeMetadata, const std::optional<VideoMetadata>& video);
    void fillCaptureDateFromXMP(const TavikXMPKit::XMPFile& xmp);
    void applyBlackmagicMetadata(const std::vector<AVMetadataItem>& items);
    void fillFromVideoFormats(const AVAssetTrack* of);
    void fillFromAudioTrack(const AVAssetTrack* track);
    // The capture offset or wall clock that Sony and Panasonic cameras hide in their movies.
    void applyQuickTimeCameraDates(const AVURLAsset& asset);
};

std::string videoCodecName(const std::string& mediaSubType);
std::string audioCodecName(const std::string& mediaSubType);
// The local date a clip's file name carries ("2023-05-01 14_30_05.mov", "clip-2023-05-01 14;30;05.mp4").
std::optional<Platform::Date> clipNameDate(const AVURLAsset& of);
// "Metadata | Extended Video | Failed to read video metadata because of error " and the error.
std::string videoMetadataFailureMessage(const std::string& error);

// The zoned date of a local date and offset.
std::optional<ZonedDate> zonedDate(std::optional<Platform::Date> local, std::optional<std::int64_t> offset);
// Swift's shortest text of a number: 50 is "50.0", 23.5 is "23.5".
std::string shortestDecimal(double value);

} // namespace CatalogKit
