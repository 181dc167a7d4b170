#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Geometry/CGGeometry.h"
#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetReader.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "CoreMediaIO/Video/CoreVideoExtensions/CVPixelBuffer.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

struct TimecodeSampleBuffer;

// Container file types the writer knows.
namespace AVFileType {
inline constexpr const char* mov = "com.apple.quicktime-movie";
inline constexpr const char* mp4 = "public.mpeg-4";
inline constexpr const char* m4v = "com.apple.m4v-video";
} // namespace AVFileType

// The FFmpeg muxer of a file type; none for a type the writer does not know.
std::optional<std::string> muxerName(const std::string& fileType);
// Whether the container can hold a timecode track.
bool containerHoldsTimecode(const std::string& fileType);

class AVAssetWriterError : public Platform::QuilloError {
public:
    using QuilloError::QuilloError;
};

// The video settings of an output-settings preset ("AVOutputSettingsPreset640x480", …); none for an unknown preset.
std::optional<nlohmann::json> outputSettingsAssistantVideoSettings(const std::string& preset);

class AVAssetWriter;

// One track of a movie being written. Video is encoded from pixel buffers, audio from 16-bit samples, and
// timecode samples are stored as they are. Appends from different inputs may run on different threads.
class AVAssetWriterInput {
public:
    struct Impl;

    // `outputSettings` null: video at the size of its first frame with H.264, audio as AAC.
    static std::shared_ptr<AVAssetWriterInput> make(AVMediaType mediaType);
    static std::shared_ptr<AVAssetWriterInput> make(AVMediaType mediaType, const nlohmann::json& outputSettings,
                                                    std::optional<TimecodeFormatDescription> sourceFormatHint = {});
    ~AVAssetWriterInput();

    AVMediaType mediaType() const;
    bool expectsMediaDataInRealTime = false;
    Core::CGAffineTransform transform;
    // 0 keeps the writer's default.
    std::int32_t mediaTimeScale = 0;
    // Frames per second the encoder's rate control plans for; 0: 30.
    double expectedFrameRate = 0;

    bool isReadyForMoreMediaData() const;
    void markAsFinished();
    // Audio.
    bool append(const CMSampleBufferRef& sampleBuffer);
    // Timecode.
    bool append(const TimecodeSampleBuffer& sampleBuffer);
    // Video, through the pixel-buffer adaptor.
    bool appendPixelBuffer(const CVPixelBufferRef& pixelBuffer, const CMTime& presentationTime);

    // The timecode association: recorded; FFmpeg's muxer links no track references of its own.
    void addTrackAssociation(const std::shared_ptr<AVAssetWriterInput>& withTrackOfInput, const std::string& type);
    const std::vector<std::weak_ptr<AVAssetWriterInput>>& associatedTimecodeInputs() const { return associations_; }

    Impl& impl() const { return *impl_; }

private:
    AVAssetWriterInput() = default;
    std::unique_ptr<Impl> impl_;
    std::vector<std::weak_ptr<AVAssetWriterInput>> associations_;
};

inline constexpr const char* AVTrackAssociationTypeTimecode = "tmcd";

// What the adaptor is told of the buffers it will get (0: not said).
struct SourcePixelBufferAttributes {
    std::uint32_t pixelFormat = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

class AVAssetWriterInputPixelBufferAdaptor {
public:
    explicit AVAssetWriterInputPixelBufferAdaptor(std::shared_ptr<AVAssetWriterInput> input,
                                                  SourcePixelBufferAttributes attributes = {})
        : input_(std::move(input)), attributes_(attributes) {}
    bool append(const CVPixelBufferRef& pixelBuffer, const CMTime& withPresentationTime) const {
        return input_->appendPixelBuffer(pixelBuffer, withPresentationTime);
    }
    const SourcePixelBufferAttributes& sourcePixelBufferAttributes() const { return attributes_; }

private:
    std::shared_ptr<AVAssetWriterInput> input_;
    SourcePixelBufferAttributes attributes_;
};

// Writes a movie through FFmpeg's muxers and encoders into a temporary file beside the destination, which
// replaces the destination only once the movie is complete; a cancelled or failed movie leaves nothing.
class AVAssetWriter : public std::enable_shared_from_this<AVAssetWriter> {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };
    struct Impl;

    // Injected failures, for tests of the callers.
    struct Faults {
        std::function<bool(const AVAssetWriterInput&)> refuseInput;
        // Called before each append; true refuses it.
        std::function<bool(AVMediaType, const CMTime&)> refuseAppend;
        std::function<bool(AVMediaType)> notReady;
        bool refuseStart = false;
        bool failFinish = false;
    };

    // Throws AVAssetWriterError for an unknown file type. Nothing is made on disk before startWriting().
    static std::shared_ptr<AVAssetWriter> make(const std::filesystem::path& outputURL, const std::string& fileType);
    ~AVAssetWriter();

    const std::filesystem::path& outputURL() const;
    const std::string& outputFileType() const;
    // 0 keeps the muxer's default.
    std::int32_t movieTimeScale = 0;
    Faults faults;

    bool canAdd(const AVAssetWriterInput& input) const;
    // Throws AVAssetWriterError when the input cannot be added.
    void add(const std::shared_ptr<AVAssetWriterInput>& input);
    bool startWriting();
    void startSession(const CMTime& atSourceTime);
    void endSession(const CMTime& atSourceTime);
    // Blocks until the file is complete (or has failed).
    void finishWriting();
    void cancelWriting();
    Status status() const;
    std::optional<std::string> error() const;
    // Frames given to video inputs that the encoder refused.
    std::int64_t refusedVideoFrames() const;

private:
    AVAssetWriter() = default;
    friend class AVAssetWriterInput;
    std::shared_ptr<Impl> impl_;
};

} // namespace CoreMediaIO
