#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/CoreVideoExtensions/CVPixelBuffer.h"

namespace CoreMediaIO {

// One decoded sample: a video frame or a run of interleaved 16-bit audio.
struct CMSampleBuffer {
    CMTime presentationTimeStamp;
    CVPixelBufferRef imageBuffer;
    std::vector<std::int16_t> audioSamples;
    int channels = 0;
    int sampleRate = 0;
    std::size_t frameCount() const { return channels ? audioSamples.size() / channels : 0; }
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

// What a track output delivers.
struct AVAssetReaderOutputSettings {
    CoreMediaIO::AVMediaType mediaType = CoreMediaIO::AVMediaType::video;
    int trackID = -1;
    // Video: '420v', 'x420', 'v210' or 'BGRA' at the track's size.
    std::uint32_t pixelFormat = 0;
    // Audio: interleaved signed 16-bit PCM.
    int sampleRate = 44100;
    int channels = 2;
};

// Decodes one track of a movie with FFmpeg's libraries. Not thread-safe by
// itself: callers serialise their calls (the providers use one queue).
class AVAssetReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    virtual ~AVAssetReader() = default;
    // Throws AVAssetError when the movie cannot be opened.
    static std::shared_ptr<AVAssetReader> make(const std::filesystem::path& url);

    virtual bool canAdd(const AVAssetReaderOutputSettings& output) const;
    virtual void add(const AVAssetReaderOutputSettings& output);
    virtual bool startReading();
    virtual Status status() const;
    virtual std::optional<std::string> error() const;
    // The next decoded sample, none at the end or after a failure.
    virtual CMSampleBufferRef copyNextSampleBuffer();
    virtual void cancelReading();

protected:
    AVAssetReader() = default;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Colour attachments of decoded frames.
namespace CVImageBufferKeys {
inline constexpr const char* colorPrimaries = "CVImageBufferColorPrimaries";
inline constexpr const char* transferFunction = "CVImageBufferTransferFunction";
inline constexpr const char* yCbCrMatrix = "CVImageBufferYCbCrMatrix";
} // namespace CVImageBufferKeys

// The start timecode of a movie's first timecode track; never fails.
struct StartTimecode {
    std::uint32_t frameNumber = 0;
    std::uint32_t frameQuanta = 0;
    bool isDropFrame = false;
    bool operator==(const StartTimecode&) const = default;
};
std::optional<StartTimecode> readStartTimecode(const std::filesystem::path& movie);

} // namespace CoreMediaIO
