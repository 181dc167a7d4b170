#pragma once

// The search cache's EXIF row of one representation (analytic-store table
// "Qo_EXIF", alias QoEXIF). The record carries the table's first 39 columns;
// the last four are written only by the store's bulk fill.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {
// Positions of the record's selection.
enum class ExifColumnIndex {
    id,
    captureDate,
    originalDate,
    digitizedDate,
    maker,
    model,
    cameraLensInfoString,
    cameraLensName,
    cameraSerialNumber,
    focalLength,
    focalLengthIn35mmFilm,
    software,
    userComment,
    aperture,
    exposureTime,
    exposureTimeString,
    exposureBiasValue,
    brightness,
    contrast,
    saturation,
    sharpness,
    exposureMode,
    isoValue,
    isoStringValue,
    exposureProgramCode,
    meteringModeCode,
    exposureValue,
    whiteBalanceMode,
    wbCode,
    orientation,
    pixelWidth,
    pixelHeight,
    longitude,
    latitude,
    altitude,
    imgDirection,
    imgDirectionRef,
    flashFired,
    flashCode,
};
std::optional<ExifColumnIndex> exifColumnIndex(std::int64_t raw);

struct Ql_EXIF {
    std::optional<std::int64_t> id;
    std::optional<Platform::Date> captureDate;
    std::optional<Platform::Date> originalDate;
    std::optional<Platform::Date> digitizedDate;
    std::optional<std::string> maker;
    std::optional<std::string> model;
    std::optional<std::string> cameraLensInfoString;
    std::optional<std::string> cameraLensName;
    std::optional<std::string> cameraSerialNumber;
    std::optional<double> focalLength;
    std::optional<std::int64_t> focalLengthIn35mmFilm;
    std::optional<std::string> software;
    std::optional<std::string> userComment;
    std::optional<double> aperture;
    std::optional<double> exposureTime;
    std::optional<std::string> exposureTimeString;
    std::optional<double> exposureBiasValue;
    std::optional<double> brightness;
    std::optional<double> contrast;
    std::optional<double> saturation;
    std::optional<double> sharpness;
    std::optional<std::int64_t> exposureMode;
    std::optional<std::int64_t> isoValue;
    std::optional<std::string> isoStringValue;
    std::optional<std::int64_t> exposureProgramCode;
    std::optional<std::int64_t> meteringModeCode;
    std::optional<double> exposureValue;
    std::optional<std::int64_t> whiteBalanceMode;
    std::optional<std::int64_t> wbCode;
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> longitude;
    std::optional<double> latitude;
    std::optional<double> altitude;
    std::optional<double> imgDirection;
    std::optional<std::string> imgDirectionRef;
    std::optional<bool> flashFired;
    std::optional<std::int64_t> flashCode;

    static constexpr const char* databaseTableName = "Qo_EXIF";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* originalDate = "originalDate";
        static constexpr const char* digitizedDate = "digitizedDate";
        static constexpr const char* maker = "maker";
        static constexpr const char* model = "model";
        static constexpr const char* cameraLensInfoString = "cameraLensInfoString";
        static constexpr const char* cameraLensName = "cameraLensName";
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
        static constexpr const char* exposureMode = "exposureMode";
        static constexpr const char* isoValue = "isoValue";
        static constexpr const char* isoStringValue = "isoStringValue";
        static constexpr const char* exposureProgramCode = "exposureProgramCode";
        static constexpr const char* meteringModeCode = "meteringModeCode";
        static constexpr const char* exposureValue = "exposureValue";
        static constexpr const char* whiteBalanceMode = "whiteBalanceMode";
        static constexpr const char* wbCode = "wbCode";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* pixelWidth = "pixelWidth";
        static constexpr const char* pixelHeight = "pixelHeight";
        static constexpr const char* longitude = "longitude";
        static constexpr const char* latitude = "latitude";
        static constexpr const char* altitude = "altitude";
        static constexpr const char* imgDirection = "imgDirection";
        static constexpr const char* imgDirectionRef = "imgDirectionRef";
        static constexpr const char* flashFired = "flashFired";
        static constexpr const char* flashCode = "flashCode";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using R = Ql_EXIF;
        return std::tuple{column(Columns::id, &R::id),
                          column(Columns::captureDate, &R::captureDate),
                          column(Columns::originalDate, &R::originalDate),
                          column(Columns::digitizedDate, &R::digitizedDate),
                          column(Columns::maker, &R::maker),
                          column(Columns::model, &R::model),
                          column(Columns::cameraLensInfoString, &R::cameraLensInfoString),
                          column(Columns::cameraLensName, &R::cameraLensName),
                          column(Columns::cameraSerialNumber, &R::cameraSerialNumber),
                          column(Columns::focalLength, &R::focalLength),
                          column(Columns::focalLengthIn35mmFilm, &R::focalLengthIn35mmFilm),
                          column(Columns::software, &R::software),
                          column(Columns::userComment, &R::userComment),
                          column(Columns::aperture, &R::aperture),
                          column(Columns::exposureTime, &R::exposureTime),
                          column(Columns::exposureTimeString, &R::exposureTimeString),
                          column(Columns::exposureBiasValue, &R::exposureBiasValue),
                          column(Columns::brightness, &R::brightness),
                          column(Columns::contrast, &R::contrast),
                          column(Columns::saturation, &R::saturation),
                          column(Columns::sharpness, &R::sharpness),
                          column(Columns::exposureMode, &R::exposureMode),
                          column(Columns::isoValue, &R::isoValue),
                          column(Columns::isoStringValue, &R::isoStringValue),
                          column(Columns::exposureProgramCode, &R::exposureProgramCode),
                          column(Columns::meteringModeCode, &R::meteringModeCode),
                          column(Columns::exposureValue, &R::exposureValue),
                          column(Columns::whiteBalanceMode, &R::whiteBalanceMode),
                          column(Columns::wbCode, &R::wbCode),
                          column(Columns::orientation, &R::orientation),
                          column(Columns::pixelWidth, &R::pixelWidth),
                          column(Columns::pixelHeight, &R::pixelHeight),
                          column(Columns::longitude, &R::longitude),
                          column(Columns::latitude, &R::latitude),
                          column(Columns::altitude, &R::altitude),
                          column(Columns::imgDirection, &R::imgDirection),
                          column(Columns::imgDirectionRef, &R::imgDirectionRef),
                          column(Columns::flashFired, &R::flashFired),
                          column(Columns::flashCode, &R::flashCode)};
    }
    static std::string databaseSelection();
    // Only the id is read from a row; throws CorePersistence::RowDecodingError
    // for a row without columns or whose first one is no integer.
    static Ql_EXIF decode(const CorePersistence::Row& row);
    // Every position of the selection, for readers that need the values.
    static Ql_EXIF decodeAll(const CorePersistence::Row& row);

    Ql_EXIF() = default;
    explicit Ql_EXIF(std::optional<std::int64_t> id) : id(id) {}
    void didInsert(std::int64_t rowID) { id = rowID; }

    // The analytic store's table.
    static const char* createTableSQL();
};

} // namespace Persistence
