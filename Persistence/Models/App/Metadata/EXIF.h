/*
 * Holds the technical capture values of one version as a plain record, with the column mapping
 * that ties it to its table and the helpers that turn its values into display texts.
 * databaseColumns pairs the column names with pointers to members, and decode builds a value from
 * a row by those names. The display helpers are mostly static and take bare values, so a caller
 * can format a number without having an EXIF object. Exposure time is the one value with a full
 * way back, from its text to seconds, while the other texts can merely have their unit or prefix
 * removed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// The technical capture values of one version (table "exif"); maker, model,
// lens, ISO and GPS fix are references to shared lookup rows.
struct EXIF {
    std::optional<std::int64_t> id;
    // The one field that is not optional, which is why decode cannot treat it as absent.
    std::string externalId;
    std::optional<Platform::Date> captureDate;
    std::optional<Platform::Date> originalDate;
    std::optional<Platform::Date> digitizedDate;
    // The three offsets run parallel to the three dates, but each is optional on its own, so a
    // date can be present without its offset.
    std::optional<std::int64_t> captureDateOffset;
    std::optional<std::int64_t> originalDateOffset;
    std::optional<std::int64_t> digitizedDateOffset;
    std::optional<std::int64_t> cameraMakerId;
    std::optional<std::int64_t> cameraModelId;
    std::optional<std::int64_t> cameraLensId;
    // Lens text kept in this row itself, beside the reference in cameraLensId. The two are
    // independent, and nothing in this type keeps them in step.
    std::optional<std::string> cameraLensInfoString;
    std::optional<std::string> cameraSerialNumber;
    // Kept at full precision. The rounding to three decimals happens in focalLengthText and does
    // not touch the field.
    std::optional<double> focalLength;
    std::optional<std::int64_t> focalLengthIn35mmFilm;
    std::optional<std::string> software;
    std::optional<std::string> userComment;
    // Two texts exist for an aperture and they can differ in the last digit: apertureText cuts
    // after three decimals, while apertureDisplayText rounds. A value of 1.7999 gives 1.799 in the
    // first and 1.8 in the second.
    std::optional<double> aperture;
    std::optional<double> exposureTime;
    // The exposure time as text without the closing "s", which the display helpers append. Nothing
    // here updates it when exposureTime changes, so code that sets one must set the other, with
    // exposureTimeStringFor giving the matching text.
    std::optional<std::string> exposureTimeString;
    std::optional<double> exposureBiasValue;
    std::optional<double> brightness;
    std::optional<double> contrast;
    std::optional<double> saturation;
    std::optional<double> sharpness;
    // The id of a lookup row, not the sensitivity. isoText expects the looked-up number, and
    // passing this id would show a wrong ISO value.
    std::optional<std::int64_t> isoId;
    std::optional<EXIFExposureMode> exposureMode;
    std::optional<EXIFExposureProgram> exposureProgram;
    std::optional<EXIFMeteringMode> meteringMode;
    // Holds a light source, in spite of its name, and has the type that
    // whiteBalanceTemperatureText takes. The mode is the separate field below.
    std::optional<EXIFLightSource> whiteBalance;
    std::optional<EXIFWhiteBalance> whiteBalanceMode;
    std::optional<std::int64_t> orientation;
    // Width and height are optional separately, but pixelSizeText shows "-" unless both are given.
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> dataRate;
    std::optional<double> duration;
    std::optional<double> fps;
    std::optional<std::string> videoCodec;
    std::optional<std::int64_t> videoBitDepth;
    std::optional<std::string> audioCodec;
    std::optional<double> audioSampleRate;
    std::optional<std::int64_t> audioBitsPerSample;
    std::optional<std::int64_t> gpsId;
    std::optional<EXIFFlashCode> flashCode;
    // Three states: fired, not fired and not known. Test for presence before reading the value,
    // because an optional holding false still counts as present.
    std::optional<bool> flashFired;
    std::optional<std::int64_t> metadataId;

    // A fresh external identifier, every other field absent.
    EXIF();

    static constexpr const char* databaseTableName = "exif";
    // The column names as stored in the database. Each equals the name of its member today, but
    // the strings belong to the schema: renaming a member must leave its string alone unless the
    // table changes too.
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* originalDate = "originalDate";
        static constexpr const char* digitizedDate = "digitizedDate";
        static constexpr const char* captureDateOffset = "captureDateOffset";
        static constexpr const char* originalDateOffset = "originalDateOffset";
        static constexpr const char* digitizedDateOffset = "digitizedDateOffset";
        static constexpr const char* cameraMakerId = "cameraMakerId";
        static constexpr const char* cameraModelId = "cameraModelId";
        static constexpr const char* cameraLensId = "cameraLensId";
        static constexpr const char* cameraLensInfoString = "cameraLensInfoString";
        static constexpr const char* cameraSerialNumber = "cameraSerialNumber";
        static constexpr const char* focalLength = "focalLength";
        static constexpr const char* focalLengthIn35mmFilm = "focalLengthIn35mmFilm";
        static constexpr const char* software = "software";
        static constexpr const char* userComment = "userComment";
        static constexpr const char* aperture = "aperture";
        static constexpr const char* exposureTime = "exposureTime";
        static constexpr const char* exposureTimeString = "exposureTimeString";
        static constexpr const char* exposureBiasValue = "exposureBiasValue";
        static constexpr const char* brightness = "brightness";
        static constexpr const char* contrast = "contrast";
        static constexpr const char* saturation = "saturation";
        static constexpr const char* sharpness = "sharpness";
        static constexpr const char* isoId = "isoId";
        static constexpr const char* exposureMode = "exposureMode";
        static constexpr const char* exposureProgram = "exposureProgram";
        static constexpr const char* meteringMode = "meteringMode";
        static constexpr const char* whiteBalance = "whiteBalance";
        static constexpr const char* whiteBalanceMode = "whiteBalanceMode";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* pixelWidth = "pixelWidth";
        static constexpr const char* pixelHeight = "pixelHeight";
        static constexpr const char* dataRate = "dataRate";
        static constexpr const char* duration = "duration";
        static constexpr const char* fps = "fps";
        static constexpr const char* videoCodec = "videoCodec";
        static constexpr const char* videoBitDepth = "videoBitDepth";
        static constexpr const char* audioCodec = "audioCodec";
        static constexpr const char* audioSampleRate = "audioSampleRate";
        static constexpr const char* audioBitsPerSample = "audioBitsPerSample";
        static constexpr const char* gpsId = "gpsId";
        static constexpr const char* flashCode = "flashCode";
        static constexpr const char* flashFired = "flashFired";
        static constexpr const char* metadataId = "metadataId";
    };
    // Describes the mapping without needing an object. A new field takes three edits: the member,
    // its name in Columns and an entry here. Nothing in this struct makes the compiler report a
    // forgotten entry, so the field would just be missing from the mapping.
    static auto databaseColumns() {
        using CorePersistence::column;
        using E = EXIF;
        // The entries follow the order of the member declarations, 46 of each. A tuple is used
        // because the member pointers have different types, which is also why the return type is
        // left to deduction.
        return std::tuple{column(Columns::id, &E::id),
                          column(Columns::externalId, &E::externalId),
                          column(Columns::captureDate, &E::captureDate),
                          column(Columns::originalDate, &E::originalDate),
                          column(Columns::digitizedDate, &E::digitizedDate),
                          column(Columns::captureDateOffset, &E::captureDateOffset),
                          column(Columns::originalDateOffset, &E::originalDateOffset),
                          column(Columns::digitizedDateOffset, &E::digitizedDateOffset),
                          column(Columns::cameraMakerId, &E::cameraMakerId),
                          column(Columns::cameraModelId, &E::cameraModelId),
                          column(Columns::cameraLensId, &E::cameraLensId),
                          column(Columns::cameraLensInfoString, &E::cameraLensInfoString),
                          column(Columns::cameraSerialNumber, &E::cameraSerialNumber),
                          column(Columns::focalLength, &E::focalLength),
                          column(Columns::focalLengthIn35mmFilm, &E::focalLengthIn35mmFilm),
                          column(Columns::software, &E::software),
                          column(Columns::userComment, &E::userComment),
                          column(Columns::aperture, &E::aperture),
                          column(Columns::exposureTime, &E::exposureTime),
                          column(Columns::exposureTimeString, &E::exposureTimeString),
                          column(Columns::exposureBiasValue, &E::exposureBiasValue),
                          column(Columns::brightness, &E::brightness),
                          column(Columns::contrast, &E::contrast),
                          column(Columns::saturation, &E::saturation),
                          column(Columns::sharpness, &E::sharpness),
                          column(Columns::isoId, &E::isoId),
                          column(Columns::exposureMode, &E::exposureMode),
                          column(Columns::exposureProgram, &E::exposureProgram),
                          column(Columns::meteringMode, &E::meteringMode),
                          column(Columns::whiteBalance, &E::whiteBalance),
                          column(Columns::whiteBalanceMode, &E::whiteBalanceMode),
                          column(Columns::orientation, &E::orientation),
                          column(Columns::pixelWidth, &E::pixelWidth),
                          column(Columns::pixelHeight, &E::pixelHeight),
                          column(Columns::dataRate, &E::dataRate),
                          column(Columns::duration, &E::duration),
                          column(Columns::fps, &E::fps),
                          column(Columns::videoCodec, &E::videoCodec),
                          column(Columns::videoBitDepth, &E::videoBitDepth),
                          column(Columns::audioCodec, &E::audioCodec),
                          column(Columns::audioSampleRate, &E::audioSampleRate),
                          column(Columns::audioBitsPerSample, &E::audioBitsPerSample),
                          column(Columns::gpsId, &E::gpsId),
                          column(Columns::flashCode, &E::flashCode),
                          column(Columns::flashFired, &E::flashFired),
                          column(Columns::metadataId, &E::metadataId)};
    }
    // By name; missing, NULL or unreadable dates and tag values that are no
    // case read as absent. externalId is required.
    static EXIF decode(const CorePersistence::Row& row);

    // Display texts: an absent value shows as "-".
    static std::string focalLengthText(std::optional<double> value);
    // Rounds to three decimals and keeps the sign, so -0.3333 shows as "-0.333 ev".
    static std::string exposureBiasText(std::optional<double> value);
    // Zero, negative and NaN values also show as "-", since no f-number can be formed from them.
    static std::string apertureText(std::optional<double> value);
    // Below one second the time is shown as a fraction with its denominator rounded up: 0.3 gives
    // "1/4s", as 1 / 0.3 is about 3.33. From one second up it is a decimal, so 2.5 gives 2.5
    // followed by a double quote and "s".
    static std::string exposureTimeText(std::optional<double> seconds);
    // Takes the text form that exposureTimeString holds and appends "s" without checking or
    // reformatting it.
    static std::string exposureTimeStringText(const std::optional<std::string>& text);
    static std::string isoText(std::optional<std::int64_t> value);
    static std::string pixelSizeText(std::optional<std::int64_t> width, std::optional<std::int64_t> height);
    // Cuts off fractions instead of rounding, so 1920.9 counts as 1920. The two overloads differ
    // just in the optional's type, so plain int literals or two std::nullopt arguments are
    // ambiguous; pass typed optionals.
    static std::string pixelSizeText(std::optional<double> width, std::optional<double> height);
    // A fixed colour temperature per light source. Several sources share one figure, so the text
    // cannot be turned back into the source.
    static std::string whiteBalanceTemperatureText(std::optional<EXIFLightSource> lightSource);
    static std::string fileSizeText(std::optional<std::int64_t> byteCount);
    static std::string durationText(std::optional<double> seconds);
    static std::string fpsText(std::optional<double> fps);
    static std::string audioSampleRateText(std::optional<double> hertz);
    // Writes no space before the unit, "10bits", whereas audioBitsPerSampleText writes "16 bits".
    // Code that compares or parses these texts has to respect the difference.
    static std::string videoBitDepthText(std::optional<std::int64_t> bits);
    static std::string audioBitsPerSampleText(std::optional<std::int64_t> bits);
    static std::string codecText(const std::optional<std::string>& codec);
    // No text when the field is absent.
    std::optional<std::string> apertureDisplayText() const;
    // Built from exposureTimeString alone. A value that has just the numeric exposureTime gives no
    // text here.
    std::optional<std::string> exposureTimeDisplayText() const;

    // "1/250" below one second, else seconds and a double quote; none at or below 1e-6.
    static std::optional<std::string> exposureTimeStringFor(double seconds);
    // The time whose exposureTimeString is exactly "1/" and the denominator.
    static std::optional<double> exposureTimeDenominator(std::int64_t denominator);
    // Reads what the exposure texts produce, with or without the closing "s", and also plain
    // decimals and other fractions such as "2/5". Text that does not parse as a whole gives no
    // value.
    static std::optional<double> exposureTimeFromText(std::string_view text);

    // These helpers undo the decoration of the display texts, for example "50.0 mm" becomes
    // "50.0". Text without the expected unit or prefix comes back unchanged, and the remainder is
    // not checked to be a number.
    static std::string removingFocalLengthUnit(std::string text);
    static std::string removingExposureBiasUnit(std::string text);
    static std::string removingAperturePrefix(std::string text);
    static std::string removingISOPrefix(std::string text);
    // Removes the "s" but leaves the double quote of times from one second up, which
    // exposureTimeFromText handles itself.
    static std::string removingExposureTimeUnit(std::string text);
    static std::string removingTemperatureUnit(std::string text);
};

// Byte counts in decimal units the way file sizes are shown: "Zero KB",
// "1 byte", "999 bytes", "2 KB", "1.5 MB", "1.23 GB".
std::string byteCountText(std::int64_t byteCount);

// The JSON functions stay in the namespace of EXIF so that an unqualified call finds them through
// argument-dependent lookup.
void to_json(Platform::JSON& j, const EXIF& e);
void from_json(const Platform::JSON& j, EXIF& e);

} // namespace Persistence
