#include "CoreMediaIO/Video/Proxy/FrameProvider.h"

#include <algorithm>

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

AudioSampleStream AudioSampleStream::make(int bufferSize, const std::function<void(Yield, Finish)>& build) {
    auto channel = std::make_shared<StreamChannel<Element>>();
    Platform::DispatchSemaphore semaphore(std::max(bufferSize, 1));
    Platform::CancellationToken cancellation;
    AudioSampleStream stream(channel, semaphore, cancellation);
    Yield yield = [channel, semaphore, cancellation](CMSampleBufferRef sample, CMTime time) {
        // Waits for a free slot; a stream given up by its consumer lets the producer go.
        while (semaphore.wait(std::chrono::milliseconds(100), cancellation) != Platform::DispatchTimeoutResult::success)
            if (cancellation.isCancelled())
                return;
        channel->yield({std::move(sample), time});
    };
    Finish finish = [channel](std::exception_ptr error) { channel->finish(error); };
    build(std::move(yield), std::move(finish));
    return stream;
}

AudioSampleStream NoAudioProvider::makeSampleStream() {
    return AudioSampleStream::make(10, [](const AudioSampleStream::Yield&, const AudioSampleStream::Finish& finish) {
        finish(nullptr);
    });
}

std::optional<AudioSampleStream::Element> AudioSampleStream::next(const Platform::CancellationToken& token) {
    struct Signal {
        const Platform::DispatchSemaphore& semaphore;
        ~Signal() { semaphore.signal(); }
    } signal{semaphore_};
    return baseStream_->next(token);
}

} // namespace CoreMediaIO
