#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

// Metadata identifier key spaces, as the readers name them.
namespace AVMetadataFormat {
inline constexpr const char* common = "comn";
inline constexpr const char* mxf = "org.smpte.mxf";
inline constexpr const char* quickTimeMetadata = "com.apple.quicktime.mdta";
} // namespace AVMetadataFormat

namespace AVMetadataCommonIdentifier {
inline constexpr const char* copyrights = "common/copyrights";
inline constexpr const char* title = "common/title";
inline constexpr const char* creator = "common/creator";
inline constexpr const char* description = "common/description";
inline constexpr const char* creationDate = "common/creationDate";
inline constexpr const char* make = "common/make";
inline constexpr const char* model = "common/model";
inline constexpr const char* location = "common/location";
} // namespace AVMetadataCommonIdentifier

// One metadata item: its identifier and its value, as text when it is text.
struct AVMetadataItem {
    std::optional<std::string> identifier;
    std::optional<std::string> stringValue;
    bool operator==(const AVMetadataItem&) const = default;
};

// Where FFmpeg keeps what a metadata identifier names.
struct MetadataIdentifierMapping {
    enum class Scope {
        container,     // the container's metadata dictionary
        videoStream,   // the first video stream's metadata dictionary
        videoColour,   // the first video stream's colour properties (FFmpeg's names)
    };
    const char* identifier;
    const char* format;
    Scope scope;
    // The FFmpeg tag, or for colours "color_trc", "color_primaries", "colorspace".
    const char* ffmpegKey;
    // Only for files of this demuxer ("mxf", "mov,mp4,m4a,3gp,3g2,mj2"); null for any.
    const char* demuxer;
};

// The one table from the identifiers the metadata reader uses to FFmpeg's tags.
const std::vector<MetadataIdentifierMapping>& metadataIdentifierTable();

// A movie's metadata items, by key space, as FFmpeg reads them.
struct MovieMetadataItems {
    std::vector<AVMetadataItem> common;
    std::vector<AVMetadataItem> mxf;
    std::vector<AVMetadataItem> videoTrackMxf;
    std::vector<AVMetadataItem> quickTime;
};
// Nothing when the file cannot be opened.
std::optional<MovieMetadataItems> readMovieMetadataItems(const std::filesystem::path& url);

// The technical description of a movie's tracks that the reader needs beyond the asset's.
struct VideoFormatDescription {
    std::uint32_t mediaSubType = 0;
    std::string codecName;
    std::int32_t width = 0, height = 0;
    std::optional<std::int64_t> depth;
    std::optional<std::int64_t> bitsPerComponent;
    std::optional<bool> fullRangeVideo;
    // The "avcC" atom, when the track has one.
    std::optional<Platform::Data> avcC;
};
struct AudioFormatDescription {
    std::string codecName;
    std::uint32_t channelsPerFrame = 0;
    double sampleRate = 0;
    std::uint32_t bitsPerChannel = 0;
};
struct MovieFormatDescriptions {
    std::vector<VideoFormatDescription> firstVideoTrack;
    std::vector<std::vector<AudioFormatDescription>> audioTracks;
};
std::optional<MovieFormatDescriptions> readMovieFormatDescriptions(const std::filesystem::path& url);

} // namespace CoreMediaIO
