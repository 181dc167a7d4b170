#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Core/Geometry/CGGeometry.h"
#include "Core/StructuredConcurrency/AsyncSemaphore.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetReader.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/Cancellation.h"

namespace CoreMediaIO {

class FrameProviderErrors : public Platform::QuilloError {
public:
    enum class Code {
        noVideoStream, invalidVideoDimension, invalidVideoDuration, invalidFrameDuration, invalidPlaybackProperties,
        unknownCodec, failedToPrepare, failedToCreateOutput, failedToReadFromInput, noVideoTrack, noOutput,
        invalidFrameRate, deallocated, noReader, cancelled, stalled, failedToDecode, failedToScaleFrame,
        noMetalRenderingDevice, failedToSetupMetalRenderPipelineState, badInitialization, noVideoHelper, noStreams,
        planarAudioNotSupported
    };
    explicit FrameProviderErrors(Code code, std::filesystem::path url = {});
    Code code() const { return code_; }
    const std::filesystem::path& url() const { return url_; }

private:
    Code code_;
    std::filesystem::path url_;
};

class AudioProviderErrors : public Platform::QuilloError {
public:
    enum class Code { noOutput, deallocated, noReader, cancelled, stalled, failedToDecode };
    explicit AudioProviderErrors(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

struct FrameProviderVideoSettings {
    ProxyVideoPreset preset = ProxyVideoPreset::h264;
};

// A value handed over between a producer and one consumer, ending once with or without an error.
template <typename T> class StreamChannel {
public:
    void yield(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            items_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    void finish(std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            error_ = error;
        }
        changed_.notify_all();
    }
    // The next value, none at the end; rethrows the failure. Waits until `token` is cancelled.
    std::optional<T> next(const Platform::CancellationToken& token) {
        std::unique_lock lock(mutex_);
        while (items_.empty() && !finished_) {
            if (token.isCancelled())
                throw Platform::CancellationError();
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (!items_.empty()) {
            T value = std::move(items_.front());
            items_.pop_front();
            return value;
        }
        if (error_)
            std::rethrow_exception(error_);
        return std::nullopt;
    }
    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_ && items_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool finished_ = false;
    std::exception_ptr error_;
};

// Decoded audio for the proxy writer: pairs of a sample buffer and its time.
// The producer waits on `semaphore` before each element; taking an element
// (or the end, or a failure) signals it once.
class AudioSampleStream {
public:
    using Element = std::pair<CMSampleBufferRef, CMTime>;
    AudioSampleStream(std::shared_ptr<StreamChannel<Element>> baseStream, Platform::DispatchSemaphore semaphore,
                      Platform::CancellationToken cancellation = {})
        : baseStream_(std::move(baseStream)), semaphore_(std::move(semaphore)), cancellation_(std::move(cancellation)) {}

    // A stream fed by `build`, called once before this returns with a yield function (which blocks while
    // `bufferSize` samples wait unconsumed, until the stream is cancelled) and a finish function.
    using Yield = std::function<void(CMSampleBufferRef, CMTime)>;
    using Finish = std::function<void(std::exception_ptr)>;
    static AudioSampleStream make(int bufferSize, const std::function<void(Yield, Finish)>& build);

    std::optional<Element> next(const Platform::CancellationToken& token = {});
    // Asks the producer to stop; its stream then fails with `cancelled`.
    void cancel() const { cancellation_.cancel(); }
    const Platform::DispatchSemaphore& semaphore() const { return semaphore_; }

private:
    std::shared_ptr<StreamChannel<Element>> baseStream_;
    Platform::DispatchSemaphore semaphore_;
    Platform::CancellationToken cancellation_;
};

class AudioProvider {
public:
    virtual ~AudioProvider() = default;
    virtual void prepare() = 0;
    virtual AudioSampleStream makeSampleStream() = 0;
};

// The audio of a video without sound: a stream that ends at once.
class NoAudioProvider : public AudioProvider {
public:
    void prepare() override {}
    AudioSampleStream makeSampleStream() override;
};

struct Frame {
    CVPixelBufferRef pixelBuffer;
    CMTime presentationTimeStamp;
};

class AsyncFrameSource {
public:
    virtual ~AsyncFrameSource() = default;
    // The next frame, none at the end of the video.
    virtual std::optional<Frame> nextFrame(const Platform::CancellationToken& token) = 0;
};

class FrameProvider;

// The frames of a provider, one by one; each frame handed out returns one
// permit of `semaphore`.
struct FrameStream {
    std::shared_ptr<FrameProvider> owner;
    std::shared_ptr<AsyncFrameSource> source;
    std::shared_ptr<Core::AsyncSemaphore> semaphore;

    std::optional<Frame> next(const Platform::CancellationToken& token = {}) {
        auto frame = source->nextFrame(token);
        if (frame)
            semaphore->signal();
        return frame;
    }
};

// What a frame provider draws on the device: here, whether the 4:2:2 scaler can be built.
struct RenderingDevice {
    bool canBuildScaler = true;
};

class FrameProvider {
public:
    virtual ~FrameProvider() = default;
    virtual CMTime duration() const = 0;
    virtual std::optional<double> dataRate() const = 0;
    virtual double frameRate() const = 0;
    virtual Core::CGSize originalVideoSize() const = 0;
    virtual Core::CGAffineTransform preferredTransform() const = 0;
    virtual FrameProviderVideoSettings videoSettings() const = 0;
    virtual std::optional<StartTimecode> startTimecode() const = 0;
    virtual void prepare() = 0;
    virtual FrameStream makeFrameStream() = 0;
};

} // namespace CoreMediaIO
