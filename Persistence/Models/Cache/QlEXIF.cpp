#include "Persistence/Models/Cache/QlEXIF.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

std::optional<ExifColumnIndex> exifColumnIndex(std::int64_t raw) {
    if (raw < 0 || raw > 38)
        return std::nullopt;
    return static_cast<ExifColumnIndex>(raw);
}

std::string Ql_EXIF::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& c : CorePersistence::columnNames<Ql_EXIF>())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(c);
        return out;
    }();
    return selection;
}

Ql_EXIF Ql_EXIF::decode(const CorePersistence::Row& row) {
    if (row.count() == 0)
        throw CorePersistence::RowDecodingError("Qo_EXIF row without columns");
    return Ql_EXIF(row.get<std::optional<std::int64_t>>(std::size_t(0)));
}

Ql_EXIF Ql_EXIF::decodeAll(const CorePersistence::Row& row) {
    if (row.count() < 39)
        throw CorePersistence::RowDecodingError("Qo_EXIF row needs 39 columns, it has " +
                                                std::to_string(row.count()));
    Ql_EXIF r;
    CorePersistence::detail::forEachColumn(databaseColumns(),
                                           [&, i = std::size_t(0)](const auto& column) mutable {
                                               using M = std::remove_cvref_t<decltype(r.*(column.member))>;
                                               r.*(column.member) = row.get<M>(i++);
                                           });
    return r;
}

const char* Ql_EXIF::createTableSQL() {
    return "CREATE OR REPLACE TABLE Qo_EXIF (\n"
           "    id BIGINT PRIMARY KEY,\n"
           "    captureDate TIMESTAMP,\n"
           "    originalDate TIMESTAMP,\n"
           "    digitizedDate TIMESTAMP,\n"
           "    maker TEXT,\n"
           "    model TEXT,\n"
           "    cameraLensInfoString TEXT,\n"
           "    cameraLensName TEXT,\n"
           "    cameraSerialNumber TEXT,\n"
           "    focalLength DOUBLE,\n"
           "    focalLengthIn35mmFilm BIGINT,\n"
           "    software TEXT,\n"
           "    userComment TEXT,\n"
           "    aperture DOUBLE,\n"
           "    exposureTime DOUBLE,\n"
           "    exposureTimeString TEXT,\n"
           "    exposureBiasValue DOUBLE,\n"
           "    brightness DOUBLE,\n"
           "    contrast DOUBLE,\n"
           "    saturation DOUBLE,\n"
           "    sharpness DOUBLE,\n"
           "    exposureMode BIGINT,\n"
           "    isoValue BIGINT,\n"
           "    isoStringValue TEXT,\n"
           "    exposureProgramCode BIGINT,\n"
           "    meteringModeCode BIGINT,\n"
           "    exposureValue DOUBLE,\n"
           "    whiteBalanceMode BIGINT,\n"
           "    wbCode BIGINT,\n"
           "    orientation BIGINT,\n"
           "    pixelWidth BIGINT,\n"
           "    pixelHeight BIGINT,\n"
           "    longitude DOUBLE,\n"
           "    latitude DOUBLE,\n"
           "    altitude DOUBLE,\n"
           "    imgDirection DOUBLE,\n"
           "    imgDirectionRef TEXT,\n"
           "    flashFired BOOLEAN,\n"
           "    flashCode BIGINT,\n"
           "    geoCodeId BIGINT,\n"
           "    videoCodec TEXT,\n"
           "    audioCodec TEXT,\n"
           "    lightSource BIGINT\n"
           ")";
}

} // namespace Persistence
