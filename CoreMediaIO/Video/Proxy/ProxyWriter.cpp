#include "CoreMediaIO/Video/Proxy/ProxyWriter.h"

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {

namespace {

using namespace std::chrono_literals;

void log(Platform::LogLevel level, const std::string& text) { mediaLogger()->logMessage(level, text); }

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Waits `interval` unless cancelled; throws once cancelled.
void pause(const Platform::CancellationToken& cancellation, std::chrono::nanoseconds interval) {
    cancellation.throwIfCancelled();
    if (cancellation.waitForCancellation(interval))
        throw Platform::CancellationError();
}

// A writer that has stopped writing never becomes ready again: waiting on it would never end.
void throwIfNotWriting(const AVAssetWriter& writer) {
    if (writer.status() != AVAssetWriter::Status::writing)
        throw AVAssetWriterError(writer.error().value_or("The movie writer stopped writing."));
}

// FFmpeg's names for ITU-R BT.709 primaries, transfer function and matrix.
constexpr const char* kITU_R_709_2 = "bt709";

// The first error of two concurrent pumps, in the order they failed.
class FirstError {
public:
    void record(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::move(error);
    }
    void rethrowIfAny() {
        std::lock_guard lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

} // namespace

ProxyWriterErrors::ProxyWriterErrors(Code code)
    : QuilloError(code == Code::cannotAddVideoInput ? "cannotAddVideoInput" : "cannotAddAudioInput"), code_(code) {}

ProxyWriter::ProxyWriter(std::filesystem::path inputURL, std::filesystem::path outputURL,
                         std::shared_ptr<FrameProvider> frameProvider, std::shared_ptr<AudioProvider> audioProvider,
                         WriterFactory writerFactory)
    : inputURL_(std::move(inputURL)), outputURL_(std::move(outputURL)), frameProvider_(std::move(frameProvider)),
      audioProvider_(std::move(audioProvider)), writerFactory_(std::move(writerFactory)) {
    if (!writerFactory_)
        writerFactory_ = [](const std::filesystem::path& url, const std::string& type) { return AVAssetWriter::make(url, type); };
}

ProxyInfo ProxyWriter::exportWith(const ProxySettings& settings, std::optional<StartTimecode> startTimecode,
                                  const Platform::CancellationToken& cancellation) {
    frameProvider_->prepare();
    bool audioOff = false;
    if (audioProvider_) {
        try {
            audioProvider_->prepare();
        } catch (const std::exception& e) {
            log(Platform::LogLevel::warning,
                std::string("ProxyWriter | Fallback to no audio when preparing audio. Provider failed with error: ") + e.what());
            audioOff = true;
        }
    }
    const double frameRate = frameProvider_->frameRate();
    const auto dataRate = frameProvider_->dataRate();
    if (!(frameRate > 0) || !std::isfinite(frameRate))
        throw FrameProviderErrors(FrameProviderErrors::Code::invalidFrameRate);

    auto writer = writerFactory_(outputURL_, settings.format);
    auto cleanUp = [&] {
        if (writer->status() == AVAssetWriter::Status::writing)
            writer->cancelWriting();
        std::error_code ignored;
        std::filesystem::remove(outputURL_, ignored);
    };
    try {
        const auto videoSettings = settings.videoSettings(frameProvider_->originalVideoSize(), frameRate, dataRate);
        // The same size as the encoder's, so that no frame is scaled twice.
        const auto size = settings.outputSize(frameProvider_->originalVideoSize());
        const auto width = static_cast<std::int64_t>(size.width), height = static_cast<std::int64_t>(size.height);

        auto videoInput = AVAssetWriterInput::make(AVMediaType::video, videoSettings);
        videoInput->expectsMediaDataInRealTime = false;
        videoInput->transform = frameProvider_->preferredTransform();
        videoInput->expectedFrameRate = frameRate;
        if (const auto timescale = exactMediaTimeScale(frameRate)) {
            videoInput->mediaTimeScale = *timescale;
            writer->movieTimeScale = *timescale;
        } else {
            log(Platform::LogLevel::warning,
                fmt::format("ProxyWriter | No exact media time scale for {}fps, keeping the writer default", frameRate));
        }
        AVAssetWriterInputPixelBufferAdaptor adaptor(
            videoInput, {pixelFormat(frameProvider_->videoSettings().preset), width, height});
        auto audioInput = AVAssetWriterInput::make(AVMediaType::audio, settings.audioSettings());
        audioInput->expectsMediaDataInRealTime = false;

        if (!writer->canAdd(*videoInput))
            throw ProxyWriterErrors(ProxyWriterErrors::Code::cannotAddVideoInput);
        if (!writer->canAdd(*audioInput))
            throw ProxyWriterErrors(ProxyWriterErrors::Code::cannotAddAudioInput);
        writer->add(videoInput);
        writer->add(audioInput);

        const auto timecode = startTimecode ? startTimecode : frameProvider_->startTimecode();
        auto timecodeInput = makeTimecodeInput(timecode, frameRate, *writer, videoInput, settings.format);
        if (timecodeInput)
            writer->add(timecodeInput->first);

        writer->startWriting();
        writer->startSession(CMTime::zero());
        if (timecodeInput) {
            if (!timecodeInput->first->append(timecodeInput->second))
                log(Platform::LogLevel::warning, "ProxyWriter | Failed to append the start timecode for " +
                                                     inputURL_.filename().string() + ": " +
                                                     writer->error().value_or("nil"));
            timecodeInput->first->markAsFinished();
        }

        ProxyInfo counters;
        FirstError firstError;
        // The export's own token: cancelling the caller's cancels both pumps.
        Platform::CancellationToken pumps;
        const auto link = cancellation.onCancel([pumps] { pumps.cancel(); });
        std::future<void> audio;
        std::int64_t refusedAudio = 0;
        if (audioProvider_ && !audioOff) {
            audio = std::async(std::launch::async, [&] {
                try {
                    pumpAudio(audioInput, *writer, pumps, refusedAudio);
                } catch (...) {
                    firstError.record(std::current_exception());
                }
                audioInput->markAsFinished();
            });
        } else {
            audioInput->markAsFinished();
        }
        try {
            pumpFrames(videoInput, adaptor, *writer, pumps, counters);
        } catch (...) {
            firstError.record(std::current_exception());
        }
        videoInput->markAsFinished();
        if (audio.valid())
            audio.wait();
        cancellation.removeCallback(link);
        firstError.rethrowIfAny();
        counters.droppedAudioBuffers = refusedAudio;
        if (refusedAudio > 0)
            log(Platform::LogLevel::warning, fmt::format("ProxyWriter | Dropped {} audio buffers for {}", refusedAudio,
                                                         inputURL_.filename().string()));

        writer->finishWriting();
        if (writer->status() != AVAssetWriter::Status::completed) {
            if (auto error = writer->error())
                throw AVAssetWriterError(*error);
            throw NSError("ProxyWriter", -2);
        }
        return counters;
    } catch (...) {
        cleanUp();
        throw;
    }
}

void ProxyWriter::pumpFrames(const std::shared_ptr<AVAssetWriterInput>& videoInput,
                             const AVAssetWriterInputPixelBufferAdaptor& adaptor, const AVAssetWriter& writer,
                             const Platform::CancellationToken& cancellation, ProxyInfo& counters) {
    const auto name = inputURL_.filename().string();
    try {
        auto stream = frameProvider_->makeFrameStream();
        stream.owner.reset();
        while (auto frame = stream.next(cancellation)) {
            while (!videoInput->isReadyForMoreMediaData()) {
                throwIfNotWriting(writer);
                pause(cancellation, 250us);
            }
            ++counters.totalFrames;
            bool appended = false;
            for (int attempt = 0; attempt < 10 && !appended; ++attempt) {
                cancellation.throwIfCancelled();
                if (frame->pixelBuffer) {
                    auto& attachments = frame->pixelBuffer->attachments;
                    for (const char* key : {CVImageBufferKeys::colorPrimaries, CVImageBufferKeys::transferFunction,
                                            CVImageBufferKeys::yCbCrMatrix})
                        attachments.try_emplace(key, kITU_R_709_2);
                }
                appended = adaptor.append(frame->pixelBuffer, frame->presentationTimeStamp);
                if (!appended) {
                    std::this_thread::yield();
                    pause(cancellation, 500us);
                }
            }
            if (!appended) {
                ++counters.droppedFrames;
                log(Platform::LogLevel::warning, fmt::format("ProxyWriter | Dropped frame at {} for {}",
                                                             frame->presentationTimeStamp.seconds(), name));
            }
        }
        log(Platform::LogLevel::debug, fmt::format("ProxyWriter | Frame stream ended normally for {} | Dropped {}/{} frames",
                                                   name, counters.droppedFrames, counters.totalFrames));
    } catch (...) {
        log(Platform::LogLevel::error,
            "ProxyWriter | Frame stream failed for " + name + ": " + describe(std::current_exception()));
        throw;
    }
}

void ProxyWriter::pumpAudio(const std::shared_ptr<AVAssetWriterInput>& audioInput, const AVAssetWriter& writer,
                            const Platform::CancellationToken& cancellation, std::int64_t& refused) {
    std::optional<AudioSampleStream> stream;
    try {
        stream.emplace(audioProvider_->makeSampleStream());
        while (auto sample = stream->next(cancellation)) {
            while (!audioInput->isReadyForMoreMediaData()) {
                throwIfNotWriting(writer);
                pause(cancellation, 1ms);
            }
            if (!audioInput->append(sample->first))
                ++refused;
        }
    } catch (...) {
        if (stream)
            stream->cancel();
        log(Platform::LogLevel::error, "ProxyWriter | Failed to process audio: " + describe(std::current_exception()));
        throw;
    }
}

std::optional<ProxyWriter::TimecodeInput> ProxyWriter::makeTimecodeInput(const std::optional<StartTimecode>& startTimecode,
                                                                         double frameRate, AVAssetWriter& writer,
                                                                         const std::shared_ptr<AVAssetWriterInput>& videoInput,
                                                                         const std::string& format) const {
    if (!startTimecode)
        return std::nullopt;
    const auto frameDuration = exactFrameDuration(frameRate);
    if (!frameDuration) {
        log(Platform::LogLevel::warning,
            fmt::format("ProxyWriter | No exact frame duration for {}fps, skipping the start timecode", frameRate));
        return std::nullopt;
    }
    const auto description = makeTimecodeFormatDescription(*frameDuration, *startTimecode);
    const auto sample = description ? makeTimecodeSample(*description, *frameDuration, CMTime::zero(),
                                                         startTimecode->frameNumber)
                                    : std::nullopt;
    if (!description || !sample) {
        log(Platform::LogLevel::warning,
            "ProxyWriter | Failed to build the start timecode sample, skipping the start timecode");
        return std::nullopt;
    }
    auto input = AVAssetWriterInput::make(AVMediaType::timecode, nlohmann::json(nullptr), *description);
    input->expectsMediaDataInRealTime = false;
    if (writer.canAdd(*input)) {
        videoInput->addTrackAssociation(input, AVTrackAssociationTypeTimecode);
        return TimecodeInput{input, *sample};
    }
    log(Platform::LogLevel::warning, "ProxyWriter | The " + format +
                                         " container cannot hold a timecode track, the proxy starts at 00:00:00:00");
    return std::nullopt;
}

} // namespace CoreMediaIO
