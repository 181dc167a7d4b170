#pragma once

// The settings of one export of representations and the file names they
// give. Names come from file and version names, which the user types, so
// every name is made safe to use as one file name in the chosen folder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace MediaIO {
struct HighResRepresentation;
}

namespace SourceIngestion {

struct ExportSettings {
    enum class ExportFileType { originalMasters, renderedPreviewJPEG, renderedPreviewTIFF, renderedPreviewPNG };
    enum class PreviewSize { maximumSize, small, custom };
    enum class FilenameGenerator { filename, filenameAndVersion, customName };
    enum class ExportMetaSet { All, ExifOnly, NoGPS_ExifAndIPTC, Nometa };

    ExportFileType exportFileType = ExportFileType::renderedPreviewJPEG;
    std::optional<PreviewSize> previewSize;
    std::optional<std::int64_t> customSize;
    FilenameGenerator filenameGenerator = FilenameGenerator::filename;
    std::optional<std::string> customName;
    ExportMetaSet exportMetaSet = ExportMetaSet::All;

    // The base name (no extension) of each representation by id, unique in
    // the list: the first use of a name keeps it, a later one gets " - " and
    // the number of that use, raised further while the result is taken.
    std::map<std::int64_t, std::string> fileNames(const std::vector<MediaIO::HighResRepresentation>& representations) const;
    // The name of one representation before it is made unique.
    std::string baseName(const MediaIO::HighResRepresentation& representation) const;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

// One file name: "/", NUL and other control characters become "_"; "" and
// the names "." and ".." become "_".
std::string sanitizedFileName(const std::string& name);

void to_json(nlohmann::json& j, const ExportSettings& settings);
void from_json(const nlohmann::json& j, ExportSettings& settings);

} // namespace SourceIngestion
