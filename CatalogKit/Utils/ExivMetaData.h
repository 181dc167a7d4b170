#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// What exiv2 reads of one image file. It crosses the metadata service's
// connection as JSON; decoding checks every member's type (a reply that does
// not fit fails to decode rather than giving wrong values).
struct ExivImageProperties {
    std::optional<Platform::Date> captureDateLocal;
    std::optional<Platform::Date> originalDateLocal;
    std::optional<Platform::Date> digitizedDateLocal;
    std::optional<double> captureDateOffset;
    std::optional<double> originalDateOffset;
    std::optional<double> digitizedDateOffset;
    std::int64_t orientation = 0;
    double width = 0;
    double height = 0;
    std::optional<double> focalLength;
    std::optional<double> aperture;
    std::optional<double> exposureTime;
    std::optional<double> iso;
    std::optional<double> meteringMode;
    std::optional<double> exposureMode;
    std::optional<double> exposureProgram;
    std::optional<double> whiteBalance;
    std::optional<double> exposureBias;
    std::optional<std::string> software;
    friend bool operator==(const ExivImageProperties&, const ExivImageProperties&) = default;
};

struct ExivGearMetaData {
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lensModel;
    std::optional<std::string> lensMake;
    std::optional<std::string> serialNumber;
    friend bool operator==(const ExivGearMetaData&, const ExivGearMetaData&) = default;
};

struct ExivGPSMetaData {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    friend bool operator==(const ExivGPSMetaData&, const ExivGPSMetaData&) = default;
};

struct ExivMetaData {
    std::optional<ExivImageProperties> fileMetadata;
    std::optional<ExivGPSMetaData> gpsMetadata;
    std::optional<ExivGearMetaData> gearMetadata;
    friend bool operator==(const ExivMetaData&, const ExivMetaData&) = default;
};

void to_json(nlohmann::json& j, const ExivMetaData& value);
// Throws nlohmann::json::exception for a document of the wrong shape.
void from_json(const nlohmann::json& j, ExivMetaData& value);

// The exiv2 reader, also run inside the metadata service.
class ExivLib {
public:
    ExivLib() = default;
    // Nothing when no file is at the path or exiv2 cannot read it.
    std::optional<ExivMetaData> readMetaDataFrom(const std::string& path) const;
    // The XMP packet the file carries, as text; nothing when there is none.
    std::optional<std::string> readXMPPacketFrom(const std::string& path) const;
};

} // namespace CatalogKit
