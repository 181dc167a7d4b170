#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "CoreMediaIO/Video/Proxy/FrameProvider.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {

// The audio of a movie as 16-bit stereo at 44.1 kHz for the proxy writer. A
// read that hangs fails the stream with `stalled` instead of blocking it:
// 30 s for the first sample, 3 s for each later one.
class AVFAudioProvider : public AudioProvider, public std::enable_shared_from_this<AVFAudioProvider> {
public:
    using ReaderFactory = std::function<std::shared_ptr<AVAssetReader>(const std::filesystem::path&)>;
    // Waits for one read to answer: true when it did within the time-out. Tests replace it.
    using ReadWaiter = std::function<bool(const Platform::DispatchSemaphore&, std::chrono::nanoseconds)>;

    // None (with a log line) when the movie has no audio track or its audio cannot be read.
    static std::shared_ptr<AVFAudioProvider> make(const std::filesystem::path& url, ReaderFactory readers = {},
                                                  ReadWaiter waiter = {});

    const int AVF_MAX_IN_FLIGHT = 10;
    const std::chrono::seconds firstSampleTimeout{30};
    const std::chrono::seconds sampleTimeout{3};

    void prepare() override {}
    AudioSampleStream makeSampleStream() override;

private:
    AVFAudioProvider() = default;
    void produce(const std::shared_ptr<StreamChannel<AudioSampleStream::Element>>& channel,
                 const Platform::DispatchSemaphore& inFlight, const Platform::CancellationToken& cancellation);

    std::filesystem::path url_;
    std::shared_ptr<AVAssetReader> reader_;
    ReadWaiter waiter_;
    Platform::DispatchQueue decodeQueue_{"com.quillo.audioDecodeQueue", Platform::DispatchQueue::Attributes::concurrent};
};

} // namespace CoreMediaIO
