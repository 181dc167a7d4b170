#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CoreMediaIO/Video/VideoStreamType.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

struct EXIF;

// Quarter turns; the raw value is the angle.
enum class Rotation90 { noRotation = 0, rotation90 = 90, rotation180 = 180, rotation270 = 270 };

// A media time: value / timeScale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timeScale = 0;
    std::uint32_t flags = 1; // valid
    std::int64_t epoch = 0;
    std::optional<double> seconds() const {
        if (timeScale <= 0)
            return std::nullopt;
        return static_cast<double>(value) / timeScale;
    }
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// What a video metadata reader finds in a video file.
struct VideoMetadata {
    std::optional<MediaTime> duration;
    std::optional<Platform::Date> captureDate;
    std::optional<Platform::TimeZone> captureDateTimeZone;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> lensInfo;
    std::optional<std::string> lensFocalLength;
    std::optional<std::string> iso;
    std::optional<std::string> videoCodec;
    std::optional<std::string> audioCodec;
    std::optional<double> fps;
    std::optional<double> audioSampleRate;
    std::optional<double> pixelWidth;
    std::optional<double> pixelHeight;
    std::optional<std::int64_t> bitDepth;
    std::optional<std::int64_t> audioBitDepth;
    std::optional<Rotation90> rotation;
    std::optional<bool> goodTake;

    // Fills the unset texts (make, model, lens, focal length, ISO) from an EXIF group.
    void complete(const std::optional<EXIF>& fromEXIF);
};

// The decoder family of a video, detected by CoreMediaIO::VideoStreamTypeDetection.
using VideoStreamType = CoreMediaIO::VideoStreamType;

// A reader of one kind of video stream; one instance per reading.
class VideoMetadataReader {
public:
    virtual ~VideoMetadataReader() = default;
    // Throws on failure.
    virtual VideoMetadata readMetadata(const std::filesystem::path& url) = 0;
};

using VideoMetadataReaderType = std::function<std::unique_ptr<VideoMetadataReader>()>;

// The process-wide registry, filled at start-up on one thread and read afterwards.
const std::map<VideoStreamType, VideoMetadataReaderType>& videoMetadataReaders();
void registerVideoMetadataReader(VideoMetadataReaderType videoMetadataReader, VideoStreamType forType);
// A new reader for the stream type, or nothing.
std::unique_ptr<VideoMetadataReader> videoMetadataReader(VideoStreamType forType);

} // namespace CatalogKit
