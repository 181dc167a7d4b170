#include "CoreMediaIO/Video/Proxy/FrameProvider.h"

namespace CoreMediaIO {
namespace {

const char* frameErrorName(FrameProviderErrors::Code code) {
    static const char* names[] = {
        "noVideoStream", "invalidVideoDimension", "invalidVideoDuration", "invalidFrameDuration",
        "invalidPlaybackProperties", "unknownCodec", "failedToPrepare", "failedToCreateOutput",
        "failedToReadFromInput", "noVideoTrack", "noOutput", "invalidFrameRate", "deallocated", "noReader",
        "cancelled", "stalled", "failedToDecode", "failedToScaleFrame", "noMetalRenderingDevice",
        "failedToSetupMetalRenderPipelineState", "badInitialization", "noVideoHelper", "noStreams",
        "planarAudioNotSupported"};
    return names[static_cast<int>(code)];
}

const char* audioErrorName(AudioProviderErrors::Code code) {
    static const char* names[] = {"noOutput", "deallocated", "noReader", "cancelled", "stalled", "failedToDecode"};
    return names[static_cast<int>(code)];
}

} // namespace

FrameProviderErrors::FrameProviderErrors(Code code, std::filesystem::path url)
    : QuilloError(url.empty() ? std::string(frameErrorName(code))
                              : std::string(frameErrorName(code)) + "(" + url.string() + ")"),
      code_(code), url_(std::move(url)) {}

AudioProviderErrors::AudioProviderErrors(Code code) : QuilloError(audioErrorName(code)), code_(code) {}

std::optional<AudioSampleStream::Element> AudioSampleStream::next(const Platform::CancellationToken& token) {
    struct Signal {
        const Platform::DispatchSemaphore& semaphore;
        ~Signal() { semaphore.signal(); }
    } signal{semaphore_};
    return baseStream_->next(token);
}

} // namespace CoreMediaIO
