#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/VideoMetadata.h"
#include "CoreMediaIO/Video/VideoMetadataItems.h"

namespace CoreMediaIO {

// What every video metadata reader offers, one per stream type.
class VideoMetadataReader {
public:
    virtual ~VideoMetadataReader() = default;
    // Both throw VideoMetadataErrors(invalidURL) when there is no file.
    virtual VideoMetadata readMetadata(const std::filesystem::path& from) = 0;
    virtual VideoMetadata loadMetadata(const std::filesystem::path& from) = 0;
};

// Reads the metadata of a video FFmpeg opens: the container's common metadata, MXF identification and
// colour, Blackmagic QuickTime keys, the tracks, the start timecode and Sony's XML files beside the clip.
// Holds no state.
class AVFVideoMetadataReader : public VideoMetadataReader {
public:
    VideoMetadata readMetadata(const std::filesystem::path& from) override;
    VideoMetadata loadMetadata(const std::filesystem::path& from) override;

    VideoMetadata readVideoTrack(const std::optional<AVAssetTrack>& track, const std::filesystem::path& url,
                                 VideoMetadata into, bool loading) const;
    VideoMetadata readVideoFormat(const std::optional<AVAssetTrack>& of, const std::vector<VideoFormatDescription>& formats,
                                  VideoMetadata into) const;
    VideoMetadata readAudioTracks(const std::vector<std::vector<AudioFormatDescription>>& tracks, VideoMetadata into) const;

    static VideoMetadata applyMXFMetadata(const std::vector<AVMetadataItem>& items, VideoMetadata to);
    static VideoMetadata applyQuickTimeMetadata(const std::vector<AVMetadataItem>& items, VideoMetadata to);
    static VideoMetadata applySonySidecar(const std::filesystem::path& url, VideoMetadata to);
    static std::vector<std::filesystem::path> sidecarXMLURLs(const std::filesystem::path& url);

    static std::optional<Platform::TimeZone> timeZone(const std::string& fromDateString);
    static std::optional<VideoLocation> location(const std::string& fromISO6709, std::optional<Platform::Date> timestamp);
    // "yyyy:MM:dd" at midnight in the current time zone.
    static std::optional<Platform::Date> cameraDate(const std::string& text);
    // The common notations of dates and times; a text without zone is read in the current one.
    static std::optional<Platform::Date> parseDate(const std::string& text);
};

VideoCodec videoCodec(std::uint32_t mediaSubType, const std::string& codecName);
AudioCodec audioCodec(const std::string& codecName);

} // namespace CoreMediaIO
