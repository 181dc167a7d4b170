#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Platform/Foundation/JSON.h"

namespace CorePersistence {
class Row;
}

namespace MediaIO {

struct HighResRepresentation;

// What an export of representations writes, at which size, under which name
// and with which metadata. Its JSON form is stored.
struct ExportSettings {
    enum class ExportFileType { originalMasters = 0, renderedPreviewJPEG = 1, renderedPreviewTIFF = 2, renderedPreviewPNG = 3 };
    enum class ExportPreviewSize { maximumSize = 0, small = 1, custom = 2 };
    enum class FileNameGenerator { filename = 0, filenameAndVersion = 1, customName = 2 };
    enum class MetadataSetToExport { All = 0, ExifOnly = 1, NoGPS_ExifAndIPTC = 2, Nometa = 3 };

    ExportFileType exportFileType = ExportFileType::originalMasters;
    std::optional<ExportPreviewSize> previewSize;
    std::optional<std::int64_t> customSize;
    FileNameGenerator filenameGenerator = FileNameGenerator::filename;
    std::optional<std::string> customName;
    MetadataSetToExport exportMetaSet = MetadataSetToExport::All;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
    std::size_t hash() const;

    // One file name (without extension) per record, numbered " - 2", " - 3"
    // after the first of a base name, to the record's id.
    std::map<std::string, std::int64_t> exportFileNames(const std::vector<HighResRepresentation>& records) const;
    std::string exportBaseName(const HighResRepresentation& record) const;
};

// Throws Platform::DecodingError for a missing required key or an unknown raw value.
void to_json(Platform::JSON& j, const ExportSettings& settings);
void from_json(const Platform::JSON& j, ExportSettings& settings);

// Two preset long edges.
enum class ExportableSizes { size4k = 3960, sizeFullHD = 1980 };
std::optional<ExportableSizes> exportableSize(std::int64_t rawValue);

// The small read model of a representation that drags and album exports carry.
struct ExportableRepresentation {
    std::int64_t id = 0;
    std::optional<std::string> fileName;
    std::optional<std::string> versionName;
    std::string internalUuid;
    std::optional<std::int64_t> sourceId;
    Persistence::ThumbnailComputationStatusSet thumbnailComputationStatus;

    friend bool operator==(const ExportableRepresentation&, const ExportableRepresentation&) = default;
    // Columns named like the fields; the status column holds the status word.
    static ExportableRepresentation decode(const CorePersistence::Row& row);
};

void to_json(Platform::JSON& j, const ExportableRepresentation& representation);
void from_json(const Platform::JSON& j, ExportableRepresentation& representation);

// The URL itself when nothing is there, else "name 1.ext", "name 2.ext", ... in its folder.
std::filesystem::path uniqueFileURL(const std::filesystem::path& url);

} // namespace MediaIO
