#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {

std::shared_ptr<AVFAudioProvider> AVFAudioProvider::make(const std::filesystem::path& url, ReaderFactory readers,
                                                         ReadWaiter waiter) {
    auto log = mediaLogger();
    std::optional<AVAssetTrack> track;
    try {
        track = AVURLAsset::make(url)->firstTrack(CoreMediaIO::AVMediaType::audio);
    } catch (const std::exception&) {
    }
    if (!track) {
        log->logMessage(Platform::LogLevel::warning,
                        "Proxy Generation | No audio track found in " + url.filename().string());
        return nullptr;
    }
    std::shared_ptr<AVAssetReader> reader;
    try {
        reader = readers ? readers(url) : AVAssetReader::make(url);
    } catch (const std::exception& e) {
        log->logMessage(Platform::LogLevel::error, std::string("Proxy Generation | Failed to create AVAssetReader: ") + e.what());
        return nullptr;
    }
    AVAssetReaderOutputSettings output;
    output.mediaType = CoreMediaIO::AVMediaType::audio;
    output.trackID = track->trackID;
    output.sampleRate = 44100;
    output.channels = 2;
    if (!reader->canAdd(output)) {
        log->logMessage(Platform::LogLevel::error, "Proxy Generation | Cannot add audio output");
        return nullptr;
    }
    reader->add(output);
    if (!reader->startReading()) {
        log->logMessage(Platform::LogLevel::error,
                        "Proxy Generation | Failed to start reading audio: " + reader->error().value_or("unknown error"));
        return nullptr;
    }
    auto provider = std::shared_ptr<AVFAudioProvider>(new AVFAudioProvider);
    provider->url_ = url;
    provider->reader_ = std::move(reader);
    provider->waiter_ = waiter ? std::move(waiter)
                               : [](const Platform::DispatchSemaphore& s, std::chrono::nanoseconds timeout) {
                                     return s.wait(std::chrono::duration_cast<Platform::DispatchTimeInterval>(timeout)) ==
                                            Platform::DispatchTimeoutResult::success;
                                 };
    return provider;
}

AudioSampleStream AVFAudioProvider::makeSampleStream() {
    auto channel = std::make_shared<StreamChannel<AudioSampleStream::Element>>();
    Platform::DispatchSemaphore inFlight(AVF_MAX_IN_FLIGHT);
    Platform::CancellationToken cancellation;
    AudioSampleStream stream(channel, inFlight, cancellation);
    if (!reader_) {
        channel->finish();
        return stream;
    }
    auto self = shared_from_this();
    decodeQueue_.async([self, channel, inFlight, cancellation] { self->produce(channel, inFlight, cancellation); });
    return stream;
}

void AVFAudioProvider::produce(const std::shared_ptr<StreamChannel<AudioSampleStream::Element>>& channel,
                               const Platform::DispatchSemaphore& inFlight,
                               const Platform::CancellationToken& cancellation) {
    std::weak_ptr<AVAssetReader> weakReader = reader_;
    if (!weakReader.lock()) {
        channel->finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::noReader)));
        return;
    }
    // Every reader call runs here, so that this loop can stop waiting for one.
    Platform::DispatchQueue blocking("io.quillo.AVFFrameProvider.blockingQueue");
    auto cancelReading = [&] {
        blocking.async([weakReader] {
            if (auto reader = weakReader.lock())
                reader->cancelReading();
        });
    };
    for (std::size_t count = 0;; ++count) {
        if (cancellation.isCancelled()) {
            cancelReading();
            channel->finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::cancelled)));
            return;
        }
        auto box = std::make_shared<CMSampleBufferRef>();
        Platform::DispatchSemaphore answered(0);
        blocking.async([weakReader, box, answered] {
            if (auto reader = weakReader.lock())
                if (reader->status() == AVAssetReader::Status::reading)
                    *box = reader->copyNextSampleBuffer();
            answered.signal();
        });
        const auto timeout = count == 0 ? std::chrono::nanoseconds(firstSampleTimeout) : std::chrono::nanoseconds(sampleTimeout);
        if (!waiter_(answered, timeout)) {
            // Stalled: the read is abandoned; the cancellation runs once it returns.
            cancelReading();
            channel->finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::stalled)));
            return;
        }
        if (!*box)
            break;
        const auto sample = *box;
        // Wait while AVF_MAX_IN_FLIGHT samples are pending, or until cancelled.
        try {
            while (inFlight.wait(std::chrono::milliseconds(100), cancellation) == Platform::DispatchTimeoutResult::timedOut) {
            }
        } catch (const Platform::CancellationError&) {
        }
        if (cancellation.isCancelled()) {
            cancelReading();
            channel->finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::cancelled)));
            return;
        }
        channel->yield({sample, sample->presentationTimeStamp});
    }
    // The last read has answered, so the blocking queue is free.
    auto status = std::make_shared<AVAssetReader::Status>(AVAssetReader::Status::completed);
    auto error = std::make_shared<std::optional<std::string>>();
    blocking.sync([weakReader, status, error] {
        if (auto reader = weakReader.lock()) {
            *status = reader->status();
            *error = reader->error();
        }
    });
    switch (*status) {
    case AVAssetReader::Status::reading:
        cancelReading();
        channel->finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::stalled)));
        return;
    case AVAssetReader::Status::failed:
        channel->finish(error->has_value() ? std::make_exception_ptr(AVAssetError(**error))
                                           : std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::failedToDecode)));
        return;
    default:
        channel->finish();
        return;
    }
}

} // namespace CoreMediaIO
