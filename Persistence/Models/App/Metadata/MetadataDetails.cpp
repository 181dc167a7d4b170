#include "Persistence/Models/App/Metadata/MetadataDetails.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

using CorePersistence::quoteIdentifier;
using CorePersistence::Row;

namespace {

// One joined table of the request: its scope (alias), the record columns it
// selects and how it joins.
struct Join {
    const char* scope;
    std::vector<std::string> columns;
    std::string on;
    const char* table;
};

template <typename T> std::vector<std::string> columnsOf() {
    return CorePersistence::columnNames<T>();
}

const std::vector<Join>& exifJoins() {
    static const std::vector<Join> joins{
        {"iso", columnsOf<ISO>(), "\"iso\".\"id\" = \"exifDetails\".\"isoId\"", "iso"},
        {"gps", columnsOf<GPS>(), "\"gps\".\"id\" = \"exifDetails\".\"gpsId\"", "gps"},
        {"cameraLens", columnsOf<CameraLens>(), "\"cameraLens\".\"id\" = \"exifDetails\".\"cameraLensId\"",
         "cameraLens"},
        {"cameraMaker", columnsOf<CameraMaker>(),
         "\"cameraMaker\".\"id\" = \"exifDetails\".\"cameraMakerId\"", "cameraMaker"},
        {"cameraModel", columnsOf<CameraModel>(),
         "\"cameraModel\".\"id\" = \"exifDetails\".\"cameraModelId\"", "cameraModel"}};
    return joins;
}

const std::vector<Join>& iptcJoins() {
    static const std::vector<Join> joins{
        {"contactCity", columnsOf<City>(), "\"contactCity\".\"id\" = \"iptcDetails\".\"contactCityId\"",
         "city"},
        {"contactCountry", columnsOf<Country>(),
         "\"contactCountry\".\"id\" = \"iptcDetails\".\"contactCountryId\"", "country"},
        {"contactPostalCode", columnsOf<PostalCode>(),
         "\"contactPostalCode\".\"id\" = \"iptcDetails\".\"contactPostalCodeId\"", "postalCode"},
        {"imageCity", columnsOf<City>(), "\"imageCity\".\"id\" = \"iptcDetails\".\"imageCityId\"", "city"},
        {"imageCountry", columnsOf<Country>(), "\"imageCountry\".\"id\" = \"iptcDetails\".\"imageCountryId\"",
         "country"},
        {"imageLocation", columnsOf<Location>(),
         "\"imageLocation\".\"id\" = \"iptcDetails\".\"imageLocationId\"", "location"}};
    return joins;
}

std::size_t width(const std::vector<Join>& joins) {
    std::size_t n = 0;
    for (const auto& j : joins)
        n += j.columns.size();
    return n;
}

std::string selected(const char* scope, const std::vector<std::string>& columns) {
    std::string sql;
    for (const auto& c : columns)
        sql += (sql.empty() ? "" : ", ") + quoteIdentifier(scope) + "." + quoteIdentifier(c);
    return sql;
}

// Scopes of the lookups that follow the owner's own columns.
Row withInnerScopes(const Row& row, std::size_t ownColumns, const std::vector<Join>& joins) {
    std::vector<Row::ScopeRange> ranges;
    std::size_t start = ownColumns;
    for (const auto& j : joins) {
        ranges.push_back({j.scope, start, j.columns.size()});
        start += j.columns.size();
    }
    return row.withScopes(ranges);
}

template <typename T> std::optional<T> optionalScope(const Row& row, const char* name) {
    if (!row.hasScope(name))
        return std::nullopt;
    auto scope = row.scope(name);
    if (scope.allNull())
        return std::nullopt;
    return CorePersistence::decodeRecord<T>(scope);
}

template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = keyedJSON(*value);
}

template <typename T> std::optional<T> lookupKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return fromKeyedJSON<T>(j.at(key));
}

} // namespace

EXIFDetails EXIFDetails::decode(const Row& row) {
    EXIFDetails d{EXIF::decode(row), {}, {}, {}, {}, {}};
    d.cameraMaker = optionalScope<CameraMaker>(row, "cameraMaker");
    d.cameraModel = optionalScope<CameraModel>(row, "cameraModel");
    d.cameraLens = optionalScope<CameraLens>(row, "cameraLens");
    d.iso = optionalScope<ISO>(row, "iso");
    d.gps = optionalScope<GPS>(row, "gps");
    return d;
}

IPTCDetails IPTCDetails::decode(const Row& row) {
    IPTCDetails d{CorePersistence::decodeRecord<IPTC>(row), {}, {}, {}, {}, {}, {}};
    d.contactPostalCode = optionalScope<PostalCode>(row, "contactPostalCode");
    d.contactCountry = optionalScope<Country>(row, "contactCountry");
    d.contactCity = optionalScope<City>(row, "contactCity");
    d.imageCountry = optionalScope<Country>(row, "imageCountry");
    d.imageCity = optionalScope<City>(row, "imageCity");
    d.imageLocation = optionalScope<Location>(row, "imageLocation");
    return d;
}

std::string MetadataDetails::selectionSQL() {
    std::string sql = selected("metadata", columnsOf<Metadata>());
    sql += ", " + selected("exifDetails", columnsOf<EXIF>());
    for (const auto& j : exifJoins())
        sql += ", " + selected(j.scope, j.columns);
    sql += ", " + selected("iptcDetails", columnsOf<IPTC>());
    for (const auto& j : iptcJoins())
        sql += ", " + selected(j.scope, j.columns);
    sql += ", " + selected("socialMetadata", columnsOf<SocialMetadata>());
    sql += ", " + selected("videoMetadata", columnsOf<VideoMetadataEx>());
    return sql;
}

std::string MetadataDetails::joinsSQL() {
    std::string sql =
        " LEFT JOIN \"exif\" AS \"exifDetails\" ON \"exifDetails\".\"metadataId\" = \"metadata\".\"id\"";
    for (const auto& j : exifJoins())
        sql += std::string(" LEFT JOIN ") + quoteIdentifier(j.table) + " AS " + quoteIdentifier(j.scope) +
               " ON " + j.on;
    sql += " LEFT JOIN \"iptc\" AS \"iptcDetails\" ON \"iptcDetails\".\"metadataId\" = \"metadata\".\"id\"";
    for (const auto& j : iptcJoins())
        sql += std::string(" LEFT JOIN ") + quoteIdentifier(j.table) + " AS " + quoteIdentifier(j.scope) +
               " ON " + j.on;
    sql += " LEFT JOIN \"socialMetadata\" ON \"socialMetadata\".\"metadataId\" = \"metadata\".\"id\"";
    sql += " LEFT JOIN \"videoMetadataEx\" AS \"videoMetadata\" ON \"videoMetadata\".\"metadataId\" = "
           "\"metadata\".\"id\"";
    return sql;
}

std::vector<Row::ScopeRange> MetadataDetails::scopes(std::size_t offset) {
    std::size_t exifStart = offset + columnsOf<Metadata>().size();
    std::size_t exifWidth = columnsOf<EXIF>().size() + width(exifJoins());
    std::size_t iptcStart = exifStart + exifWidth;
    std::size_t iptcWidth = columnsOf<IPTC>().size() + width(iptcJoins());
    std::size_t socialStart = iptcStart + iptcWidth;
    std::size_t socialWidth = columnsOf<SocialMetadata>().size();
    return {{"exifDetails", exifStart, exifWidth},
            {"iptcDetails", iptcStart, iptcWidth},
            {"socialMetadata", socialStart, socialWidth},
            {"videoMetadata", socialStart + socialWidth, columnsOf<VideoMetadataEx>().size()}};
}

MetadataDetails MetadataDetails::decode(const Row& row) {
    MetadataDetails d{Metadata::decode(row), {}, {}, {}, {}};
    if (row.hasScope("exifDetails")) {
        auto scope = row.scope("exifDetails");
        if (!scope.allNull())
            d.exifDetails =
                EXIFDetails::decode(withInnerScopes(scope, columnsOf<EXIF>().size(), exifJoins()));
    }
    if (row.hasScope("iptcDetails")) {
        auto scope = row.scope("iptcDetails");
        if (!scope.allNull())
            d.iptcDetails =
                IPTCDetails::decode(withInnerScopes(scope, columnsOf<IPTC>().size(), iptcJoins()));
    }
    d.socialMetadata = optionalScope<SocialMetadata>(row, "socialMetadata");
    d.videoMetadata = optionalScope<VideoMetadataEx>(row, "videoMetadata");
    return d;
}

std::optional<MetadataDetails> MetadataDetails::fetchForRepresentation(CorePersistence::Database& db,
                                                                       std::int64_t representationId) {
    auto row = db.fetchOne("SELECT " + selectionSQL() +
                               " FROM \"representation\" JOIN \"metadata\" ON \"metadata\".\"id\" = "
                               "\"representation\".\"metadataId\"" +
                               joinsSQL() + " WHERE \"representation\".\"id\" = ? LIMIT 1",
                           CorePersistence::arguments(representationId));
    if (!row)
        return std::nullopt;
    return decode(row->withScopes(scopes()));
}

std::string MetadataDetails::displayDimensions() const {
    if (!exifDetails)
        return EXIF::pixelSizeText(std::optional<std::int64_t>(), std::optional<std::int64_t>());
    return EXIF::pixelSizeText(exifDetails->exif.pixelWidth, exifDetails->exif.pixelHeight);
}

std::string MetadataDetails::displayISO() const {
    return EXIF::isoText(exifDetails && exifDetails->iso ? std::optional(exifDetails->iso->value)
                                                         : std::nullopt);
}

#define QUILLO_EXIF_TEXT(property, function, field)                                                          \
    std::string MetadataDetails::property() const {                                                          \
        return EXIF::function(exifDetails ? exifDetails->exif.field : decltype(exifDetails->exif.field){});  \
    }
QUILLO_EXIF_TEXT(displayFocalLength, focalLengthText, focalLength)
QUILLO_EXIF_TEXT(displayExposureBias, exposureBiasText, exposureBiasValue)
QUILLO_EXIF_TEXT(displayAperture, apertureText, aperture)
QUILLO_EXIF_TEXT(displayExposureTime, exposureTimeStringText, exposureTimeString)
QUILLO_EXIF_TEXT(displayColorTemperature, whiteBalanceTemperatureText, whiteBalance)
QUILLO_EXIF_TEXT(displayDuration, durationText, duration)
QUILLO_EXIF_TEXT(displayFrameRate, fpsText, fps)
QUILLO_EXIF_TEXT(displayVideoBitDepth, videoBitDepthText, videoBitDepth)
QUILLO_EXIF_TEXT(displaySampleRate, audioSampleRateText, audioSampleRate)
QUILLO_EXIF_TEXT(displayBitsPerSample, audioBitsPerSampleText, audioBitsPerSample)
#undef QUILLO_EXIF_TEXT

std::string MetadataDetails::displayFileSize() const {
    return EXIF::fileSizeText(metadata.fileSize);
}

void to_json(Platform::JSON& j, const EXIFDetails& d) {
    j = Platform::JSON::object();
    j["exif"] = d.exif;
    putIfPresent(j, "cameraMaker", d.cameraMaker);
    putIfPresent(j, "cameraModel", d.cameraModel);
    putIfPresent(j, "cameraLens", d.cameraLens);
    putIfPresent(j, "iso", d.iso);
    putIfPresent(j, "gps", d.gps);
}

void from_json(const Platform::JSON& j, EXIFDetails& d) {
    d.exif = j.at("exif").get<EXIF>();
    d.cameraMaker = lookupKey<CameraMaker>(j, "cameraMaker");
    d.cameraModel = lookupKey<CameraModel>(j, "cameraModel");
    d.cameraLens = lookupKey<CameraLens>(j, "cameraLens");
    d.iso = lookupKey<ISO>(j, "iso");
    d.gps = lookupKey<GPS>(j, "gps");
}

void to_json(Platform::JSON& j, const IPTCDetails& d) {
    j = Platform::JSON::object();
    j["iptc"] = d.iptc;
    putIfPresent(j, "contactPostalCode", d.contactPostalCode);
    putIfPresent(j, "contactCountry", d.contactCountry);
    putIfPresent(j, "contactCity", d.contactCity);
    putIfPresent(j, "imageCountry", d.imageCountry);
    putIfPresent(j, "imageCity", d.imageCity);
    putIfPresent(j, "imageLocation", d.imageLocation);
}

void from_json(const Platform::JSON& j, IPTCDetails& d) {
    d.iptc = j.at("iptc").get<IPTC>();
    d.contactPostalCode = lookupKey<PostalCode>(j, "contactPostalCode");
    d.contactCountry = lookupKey<Country>(j, "contactCountry");
    d.contactCity = lookupKey<City>(j, "contactCity");
    d.imageCountry = lookupKey<Country>(j, "imageCountry");
    d.imageCity = lookupKey<City>(j, "imageCity");
    d.imageLocation = lookupKey<Location>(j, "imageLocation");
}

void to_json(Platform::JSON& j, const MetadataDetails& d) {
    j = Platform::JSON::object();
    j["metadata"] = d.metadata;
    if (d.exifDetails)
        j["exifDetails"] = *d.exifDetails;
    if (d.iptcDetails)
        j["iptcDetails"] = *d.iptcDetails;
    if (d.socialMetadata)
        j["socialMetadata"] = *d.socialMetadata;
    if (d.videoMetadata)
        j["videoMetadata"] = *d.videoMetadata;
}

void from_json(const Platform::JSON& j, MetadataDetails& d) {
    d.metadata = j.at("metadata").get<Metadata>();
    d.exifDetails = j.contains("exifDetails") && !j.at("exifDetails").is_null()
                        ? std::optional(j.at("exifDetails").get<EXIFDetails>())
                        : std::nullopt;
    d.iptcDetails = j.contains("iptcDetails") && !j.at("iptcDetails").is_null()
                        ? std::optional(j.at("iptcDetails").get<IPTCDetails>())
                        : std::nullopt;
    d.socialMetadata = j.contains("socialMetadata") && !j.at("socialMetadata").is_null()
                           ? std::optional(j.at("socialMetadata").get<SocialMetadata>())
                           : std::nullopt;
    d.videoMetadata = j.contains("videoMetadata") && !j.at("videoMetadata").is_null()
                          ? std::optional(j.at("videoMetadata").get<VideoMetadataEx>())
                          : std::nullopt;
}

} // namespace Persistence
