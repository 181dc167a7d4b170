#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Rotation/Rotation90.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "CoreMediaIO/Video/AVExtensions/Timecode.h"
#include "CoreMediaIO/Video/VideoStreamType.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Foundation/TimeZone.h"

namespace CoreMediaIO {

// Where a clip was recorded.
struct VideoLocation {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    std::optional<Platform::Date> timestamp;
    friend bool operator==(const VideoLocation&, const VideoLocation&) = default;
};

// The look-up table a camera or editor attached to a clip.
class LutMetadata {
public:
    struct Referenced {
        std::string title, name;
        friend bool operator==(const Referenced&, const Referenced&) = default;
    };
    struct TransferCharacteristics {
        std::string name, colorPrimaries, codingEquations;
        friend bool operator==(const TransferCharacteristics&, const TransferCharacteristics&) = default;
    };
    struct Disabled {
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    struct Embedded {
        friend bool operator==(const Embedded&, const Embedded&) = default;
    };
    using Value = std::variant<Referenced, TransferCharacteristics, Disabled, Embedded>;

    static LutMetadata referenced(std::string title, std::string name) { return {Referenced{std::move(title), std::move(name)}}; }
    static LutMetadata transferCharacteristics(std::string name, std::string colorPrimaries, std::string codingEquations) {
        return {TransferCharacteristics{std::move(name), std::move(colorPrimaries), std::move(codingEquations)}};
    }
    static LutMetadata disabled() { return {Disabled{}}; }
    static LutMetadata embedded() { return {Embedded{}}; }

    // The LUT as one text for storage; none for disabled and embedded.
    std::optional<std::string> lutName() const;

    Value value;
    friend bool operator==(const LutMetadata&, const LutMetadata&) = default;
};

enum class VideoCodec {
    H264, H265, MPEG4, DVCPal, DVCProHD, MPEG1, MPEG2, MPEG2TransportStream, AppleProRes422, AppleProRes422HQ,
    AppleProRes422LT, AppleProRes422Proxy, AppleProRes4444, AppleProResRAW, SorensonVideo, Animation, AvidDNxHR,
    Unknown, BlackmagicRAW, NRAW, RED3DRAW
};
enum class AudioCodec { LinearPCM, MPEG4AAC, aLaw, AC3, EnhancedAC3, Unknown };

std::string displayName(VideoCodec codec);
std::string displayName(AudioCodec codec);
namespace VideoCodecs {
const std::vector<VideoCodec>& allCases();
}
namespace AudioCodecs {
const std::vector<AudioCodec>& allCases();
}

// What the player needs to show a clip with a timecode ruler.
struct VideoPlaybackProperties {
    VideoStreamType streamType;
    CMTime duration;
    Timecode startTimecode;
    TimecodeFrameRate frameRate;
};

class VideoMetadataErrors : public Platform::QuilloError {
public:
    enum class Code { invalidURL, cannotCreateReader, cannotReadMetadata, cannotReadPlaybackProperties };
    explicit VideoMetadataErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// The first standard rate (drop flag equal to `drop`) that `fps` matches, else a custom rate of `fps`.
TimecodeFrameRate matchTimecodeFrameRate(double fps, bool drop);

// The technical and descriptive metadata of one video, as a reader finds it.
struct VideoMetadata {
    explicit VideoMetadata(VideoStreamType streamType) : streamType(streamType) {}

    VideoStreamType streamType;
    std::optional<std::string> source, title, rights, creator, description;
    std::optional<Platform::Date> captureDate;
    std::optional<Platform::TimeZone> captureDateTimeZone;
    std::optional<std::string> make, model, lensInfo;
    std::optional<VideoLocation> location;
    std::optional<std::string> locationName, environment, dayNight;
    bool hasAudio = false;
    std::optional<double> audioSampleRate;
    std::optional<std::string> audioCodec;
    std::optional<std::int64_t> audioChannelCount, audioBitDepth, audioSamples;
    std::optional<std::string> audioHandlerName;
    std::optional<double> pixelWidth, pixelHeight;
    std::optional<Core::Rotation90> rotation;
    std::optional<std::string> videoRawQuality;
    std::optional<std::uint64_t> frameCount;
    std::optional<double> fps, dataRate;
    std::optional<std::int64_t> bitDepth, bitsPerPixel;
    std::optional<bool> fullRangeVideo;
    std::optional<std::string> videoCodec;
    std::optional<TimecodeFrameRate> videoFramerate;
    std::optional<std::string> videoHandlerName;
    std::optional<CMTime> duration;
    std::optional<Timecode> startTimecode;
    std::optional<TimecodeFrameRate> timecodeFrameRate;
    std::optional<std::string> timecodeDataHandlerName;
    std::optional<std::string> clipName, clipNumber, reelName, episode, scene, take, shot;
    std::optional<bool> goodTake;
    std::optional<std::string> artist, director, directorOfPhotography, cinematographer, production,
        productionCompany, cameraID, cameraNumber, cameraAngle, cameraMove, userInfo1, userInfo2, userInfo3;
    std::optional<Core::CGPoint> cropOrigin;
    std::optional<Core::CGSize> cropSize;
    std::optional<std::string> lutMode;
    std::optional<LutMetadata> lut;
    // Camera values, kept as the camera writes them.
    std::optional<std::string> aperture, whiteBalanceKelvin, whiteBalanceTint, iso, sensorFPS, shutterAngle,
        lensDistance, lensFocalLength;

    std::optional<VideoPlaybackProperties> makeStartTimecode() const;
    std::optional<Timecode> endTimecode() const;
    std::string summaryText() const;
    std::string formatSummaryText() const;
};

} // namespace CoreMediaIO
