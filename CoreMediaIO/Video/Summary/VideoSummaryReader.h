#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/Rotation/Rotation90.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetReader.h"
#include "CoreMediaIO/Video/AVExtensions/Timecode.h"
#include "CoreMediaIO/Video/Proxy/FrameProvider.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {

class ColorCubeFilter;

struct VideoSummaryFrame {
    Core::CGImageRef image;
    Timecode timecode;
};

class VideoSummaryReaderErrors : public Platform::QuilloError {
public:
    enum class Code {
        frameIndexOutOfRange,
        noVideoTrack,
        failedToExtractTimecodes,
        failedToExtractSampleTimes,
        invalidFrameRate,
        cannotAddReaderOutput,
        cannotStartReading
    };
    explicit VideoSummaryReaderErrors(Code code);
    Code code() const { return code_; }
    bool operator==(const VideoSummaryReaderErrors& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// The frames of a summary, pulled one by one: nothing is decoded ahead. A pull that gets no frame within the
// time-out ends the stream. Never fails once made; ending (or destroying) it cancels its sample reader.
class VideoSummaryFrameStream {
public:
    struct State;
    explicit VideoSummaryFrameStream(std::shared_ptr<State> state);
    ~VideoSummaryFrameStream();
    VideoSummaryFrameStream(VideoSummaryFrameStream&&) = default;
    VideoSummaryFrameStream& operator=(VideoSummaryFrameStream&&) = default;

    std::optional<VideoSummaryFrame> next();
    void cancel();

private:
    std::shared_ptr<State> state_;
    // The decode queue; its blocks hold the state, never the queue itself.
    std::shared_ptr<Platform::DispatchQueue> decodeQueue_;
};

// Reads a summary movie back: its frames as small images with the source timecodes of its timecode track,
// single frames with the user's camera LUT, and its duration. One caller at a time.
class VideoSummaryReader {
public:
    using Errors = VideoSummaryReaderErrors;
    using ReaderFactory = std::function<std::shared_ptr<AVAssetReader>(const std::filesystem::path&)>;

    // Reads "camera_lut_name" and "camera_lut_source" from the standard user defaults, once.
    VideoSummaryReader(std::shared_ptr<AVURLAsset> summaryAsset, Core::ThumbnailsSize maxSize,
                       std::optional<TimecodeFrameRate> sourceFrameRate);

    // Seams for tests.
    ReaderFactory readerFactory;
    std::chrono::milliseconds pullTimeout{30000};

    std::optional<Timecode> startTimecode();
    // Throws TimecodeError.
    std::vector<Timecode> extractTimecodes();
    // Throws Errors, TimecodeError or the reader's error before the stream exists.
    VideoSummaryFrameStream extractVideoFramesStream(int stridingBy);
    std::vector<VideoSummaryFrame> extractVideoFrames(int stridingBy);
    // Every frame's image (absent ones included); ends empty, with a log line, when the frames cannot be read.
    std::shared_ptr<StreamChannel<Core::CGImageRef>> extractImages();
    std::shared_ptr<AVAssetImageGenerator> imageGenerator(const AVAssetTrack& track);
    void applyCameraFilter();
    // Throws Errors, the generator's and the timecode library's errors.
    VideoSummaryFrame extractFrame(std::int64_t at);
    std::int64_t frameCount();
    std::int64_t durationValue() const;
    std::int32_t durationTimescale() const;

    const std::optional<std::string>& cameraLutName() const { return cameraLutName_; }
    const std::optional<std::string>& cameraLutSource() const { return cameraLutSource_; }
    bool cameraFilterNeedsSetting() const { return cameraFilterNeedsSetting_; }
    const std::optional<TimecodeFrameRate>& effectiveSourceFrameRate();

private:
    std::optional<TimecodeFrameRate> summaryFrameRate() const;

    std::shared_ptr<AVURLAsset> summaryAsset_;
    Core::ThumbnailsSize maxSize_;
    std::optional<TimecodeFrameRate> sourceFrameRate_;
    std::optional<std::optional<TimecodeFrameRate>> effectiveSourceFrameRate_;
    bool cameraFilterNeedsSetting_ = false;
    std::optional<std::string> cameraLutName_;
    std::optional<std::string> cameraLutSource_;
    std::shared_ptr<ColorCubeFilter> cameraFilter_;
    std::optional<Timecode> startTimecode_;
    std::shared_ptr<AVAssetImageGenerator> generator_;
};

// The quarter turn of a track's display transform, as the track reports it.
Core::Rotation90 rotation90(const AVAssetTrack& track);

} // namespace CoreMediaIO
