#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CoreMediaIO/Video/AVExtensions/AVAssetWriter.h"
#include "CoreMediaIO/Video/Proxy/FrameProvider.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "Platform/Foundation/Cancellation.h"

namespace CoreMediaIO {

struct ProxyInfo {
    // Frames taken from the frame stream (dropped ones included).
    std::int64_t totalFrames = 0;
    // Frames given up after ten failed appends.
    std::int64_t droppedFrames = 0;
    // Audio buffers the writer refused: never dropped without a count.
    std::int64_t droppedAudioBuffers = 0;
    bool operator==(const ProxyInfo&) const = default;
};

class ProxyWriterErrors : public Platform::QuilloError {
public:
    enum class Code { cannotAddVideoInput, cannotAddAudioInput };
    explicit ProxyWriterErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// Writes one proxy movie of one source: the provider's frames scaled and encoded, AAC audio and the source's
// start timecode. The movie appears at `outputURL` only once it is complete; every failure removes it.
class ProxyWriter {
public:
    using WriterFactory = std::function<std::shared_ptr<AVAssetWriter>(const std::filesystem::path&, const std::string&)>;
    using TimecodeInput = std::pair<std::shared_ptr<AVAssetWriterInput>, TimecodeSampleBuffer>;

    ProxyWriter(std::filesystem::path inputURL, std::filesystem::path outputURL,
                std::shared_ptr<FrameProvider> frameProvider, std::shared_ptr<AudioProvider> audioProvider,
                WriterFactory writerFactory = {});

    const std::filesystem::path& inputURL() const { return inputURL_; }
    const std::filesystem::path& outputURL() const { return outputURL_; }

    // Blocks until the proxy is written. Throws the providers' and the writer's errors,
    // FrameProviderErrors(invalidFrameRate), ProxyWriterErrors, or CancellationError.
    ProxyInfo exportWith(const ProxySettings& settings, std::optional<StartTimecode> startTimecode,
                         const Platform::CancellationToken& cancellation = {});

    // Both or neither; never throws.
    std::optional<TimecodeInput> makeTimecodeInput(const std::optional<StartTimecode>& startTimecode, double frameRate,
                                                   AVAssetWriter& writer, const std::shared_ptr<AVAssetWriterInput>& videoInput,
                                                   const std::string& format) const;

private:
    void pumpFrames(const std::shared_ptr<AVAssetWriterInput>& videoInput,
                    const AVAssetWriterInputPixelBufferAdaptor& adaptor, const AVAssetWriter& writer,
                    const Platform::CancellationToken& cancellation, ProxyInfo& counters);
    void pumpAudio(const std::shared_ptr<AVAssetWriterInput>& audioInput, const AVAssetWriter& writer,
                   const Platform::CancellationToken& cancellation, std::int64_t& refused);

    std::filesystem::path inputURL_;
    std::filesystem::path outputURL_;
    std::shared_ptr<FrameProvider> frameProvider_;
    std::shared_ptr<AudioProvider> audioProvider_;
    WriterFactory writerFactory_;
};

} // namespace CoreMediaIO
