#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

enum class AVMediaType { video, audio, timecode, other };

// A timecode track's sample description ('tmcd').
struct TimecodeFormatDescription {
    std::uint32_t mediaSubType = 0; // 'tmcd'
    CMTime frameDuration;
    std::uint32_t timecodeFlags = 0; // bit 0: drop frame
    std::uint32_t frameQuanta = 0;
};

// One track of a movie as its container describes it.
struct AVAssetTrack {
    int trackID = 0; // the stream index
    AVMediaType mediaType = AVMediaType::other;
    std::string codecName;
    // The container's four-character codec code, read big-endian ('avc1' is 0x61766331); 0 when none.
    std::uint32_t mediaSubType = 0;
    bool hasFormatDescriptions = false;
    float nominalFrameRate = 0;
    std::optional<CMTime> minFrameDuration;
    Core::CGSize naturalSize;
    Core::CGAffineTransform preferredTransform;
    std::optional<float> estimatedDataRate;
    CMTime duration;
    // Audio
    std::uint32_t channelsPerFrame = 0;
    double sampleRate = 0;
    // The channel mask when the container gives the channels in the standard order.
    std::optional<std::uint64_t> channelMask;
    // Timecode
    std::vector<TimecodeFormatDescription> timecodeDescriptions;
};

class AVAssetError : public Platform::QuilloError {
public:
    using QuilloError::QuilloError;
};

// A movie file opened with FFmpeg's demuxers: its duration and tracks.
class AVURLAsset {
public:
    // Throws AVAssetError when the file cannot be opened as a movie.
    static std::shared_ptr<AVURLAsset> make(const std::filesystem::path& url);

    const std::filesystem::path& url() const { return url_; }
    const CMTime& duration() const { return duration_; }
    const std::vector<AVAssetTrack>& tracks() const { return tracks_; }
    std::vector<AVAssetTrack> tracks(AVMediaType withMediaType) const;
    std::optional<AVAssetTrack> firstTrack(AVMediaType withMediaType) const;
    std::string description() const;

private:
    std::filesystem::path url_;
    CMTime duration_;
    std::vector<AVAssetTrack> tracks_;
};

// The displayed size: the natural size through the transform.
Core::CGSize displayedSize(const AVAssetTrack& track);

} // namespace CoreMediaIO
