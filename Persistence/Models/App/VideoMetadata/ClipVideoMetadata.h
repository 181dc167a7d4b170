#pragma once

// The metadata of one video file as the media readers deliver it: the part
// of it that the stored video metadata record is built from.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Core/Rotation/Rotation90.h"
#include "Persistence/Models/App/VideoMetadata/Timecode.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace Persistence {

// How a clip is read, stored as its code.
enum class VideoStreamType { AVFoundation = 0, FFMpeg = 1, RedRaw = 2, ArriRaw = 3, BMRaw = 4, CanonRaw = 5, Unknown = 99 };
std::optional<VideoStreamType> videoStreamTypeFromCode(std::int64_t code);

// A clip's camera LUT.
struct LutMetadata {
    struct Referenced {
        std::string title;
        std::string name;
    };
    struct TransferCharacteristics {
        std::string name;
        std::string colorPrimaries;
        std::string codingEquations;
    };
    struct Disabled {};
    struct Embedded {};
    std::variant<Referenced, TransferCharacteristics, Disabled, Embedded> value;

    // The referenced LUT's name; "TC:name|primaries|equations"; none otherwise.
    std::optional<std::string> descriptionText() const;
};

struct VideoPlaybackProperties {
    VideoStreamType streamType = VideoStreamType::Unknown;
    std::optional<MediaTime> duration;
    std::optional<Timecode> startTimecode;
    TimecodeRate frameRate;
};

struct VideoMetadata {
    VideoStreamType streamType = VideoStreamType::Unknown;
    // An absolute instant, and the zone the clip was recorded in.
    std::optional<Platform::Date> captureDate;
    std::optional<Platform::TimeZone> captureDateTimeZone;
    std::optional<std::string> environment, dayNight, clipName, clipNumber, reelName, episode, scene, take, shot,
        artist, director, directorOfPhotography, cinematographer, production, productionCompany, cameraID,
        cameraNumber, cameraAngle, cameraMove, userInfo1, userInfo2, userInfo3;
    std::optional<bool> goodTake;
    bool hasAudio = false;
    std::optional<double> audioSampleRate;
    std::optional<std::string> audioCodec;
    std::optional<std::int64_t> audioChannelCount;
    std::optional<std::string> audioHandlerName;
    std::optional<double> pixelWidth;
    std::optional<double> pixelHeight;
    std::optional<Core::Rotation90> rotation;
    std::optional<std::string> videoRawQuality;
    std::optional<std::uint64_t> frameCount;
    std::optional<std::string> videoCodec;
    std::optional<VideoRate> videoFramerate;
    std::optional<std::string> videoHandlerName;
    std::optional<MediaTime> duration;
    std::optional<Timecode> startTimecode;
    std::optional<TimecodeRate> timecodeFrameRate;
    std::optional<std::string> timecodeDataHandlerName;
    std::optional<std::string> lutMode;
    std::optional<LutMetadata> lut;
    // Frames per second of the video track.
    std::optional<double> fps;

    // None without a duration or a frame rate; else the playback properties,
    // whose rate is the standard timecode rate matching fps (fractional
    // rates within 0.01, whole rates when equal) or a custom rate of fps.
    std::optional<VideoPlaybackProperties> makeStartTimecode() const;
    // The start timecode plus frame count minus one frames, else plus the
    // duration; none without a start timecode.
    std::optional<Timecode> endTimecode() const;
};

} // namespace Persistence
