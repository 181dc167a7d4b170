#pragma once

// Joined read models of a version's descriptive metadata, decoded from one
// row: the metadata row's own columns, then the scopes "exifDetails" (with
// "iso", "gps", "cameraLens", "cameraMaker", "cameraModel" inside),
// "iptcDetails" (with its six place rows), "socialMetadata" and
// "videoMetadata", each filled by a left outer join and absent when the join
// found nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Metadata/EXIF.h"
#include "Persistence/Models/App/Metadata/IPTC.h"
#include "Persistence/Models/App/Metadata/LookupRecords.h"
#include "Persistence/Models/App/Metadata/Metadata.h"
#include "Persistence/Models/App/VideoMetadata/VideoMetadataEx.h"

namespace Persistence {

struct EXIFDetails {
    EXIF exif;
    std::optional<CameraMaker> cameraMaker;
    std::optional<CameraModel> cameraModel;
    std::optional<CameraLens> cameraLens;
    std::optional<ISO> iso;
    std::optional<GPS> gps;

    // From a row holding the EXIF columns and the scopes of the five lookups.
    static EXIFDetails decode(const CorePersistence::Row& row);
};

struct IPTCDetails {
    IPTC iptc;
    std::optional<PostalCode> contactPostalCode;
    std::optional<Country> contactCountry;
    std::optional<City> contactCity;
    std::optional<Country> imageCountry;
    std::optional<City> imageCity;
    std::optional<Location> imageLocation;

    static IPTCDetails decode(const CorePersistence::Row& row);
};

struct MetadataDetails {
    Metadata metadata;
    std::optional<EXIFDetails> exifDetails;
    std::optional<IPTCDetails> iptcDetails;
    std::optional<SocialMetadata> socialMetadata;
    std::optional<VideoMetadataEx> videoMetadata;

    // The selected columns and joins, starting from the "metadata" table.
    static std::string selectionSQL();
    static std::string joinsSQL();
    // The scopes of a row whose metadata columns start at `offset`.
    static std::vector<CorePersistence::Row::ScopeRange> scopes(std::size_t offset = 0);
    // From a row scoped by scopes(); a member that is present but does not
    // decode fails the whole value.
    static MetadataDetails decode(const CorePersistence::Row& row);
    // The details of the version with that id, if it has a metadata row.
    static std::optional<MetadataDetails> fetchForRepresentation(CorePersistence::Database& db,
                                                                 std::int64_t representationId);

    std::string displayDimensions() const;
    std::string displayISO() const;
    std::string displayFocalLength() const;
    std::string displayExposureBias() const;
    std::string displayAperture() const;
    std::string displayExposureTime() const;
    std::string displayColorTemperature() const;
    std::string displayFileSize() const;
    std::string displayDuration() const;
    std::string displayFrameRate() const;
    std::string displayVideoBitDepth() const;
    std::string displaySampleRate() const;
    std::string displayBitsPerSample() const;
};

void to_json(Platform::JSON& j, const EXIFDetails& d);
void from_json(const Platform::JSON& j, EXIFDetails& d);
void to_json(Platform::JSON& j, const IPTCDetails& d);
void from_json(const Platform::JSON& j, IPTCDetails& d);
void to_json(Platform::JSON& j, const MetadataDetails& d);
void from_json(const Platform::JSON& j, MetadataDetails& d);

} // namespace Persistence
