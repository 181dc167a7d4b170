#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Core/Geometry/GeometryHelpers.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetSummaryDurationTimecode.h"

namespace CoreMediaIO {

namespace {

using namespace std::chrono_literals;

void log(Platform::LogLevel level, const std::string& text) { mediaLogger()->logMessage(level, text); }

const char* errorName(AVFVideoSummaryWriterErrors::Code code) {
    static const char* names[] = {"noVideoTrack",          "invalidDuration",          "noTimecodeInfo",
                                  "cannotExtractImage",    "cannotCreateSummary",      "invalidVideoDimension",
                                  "writingInterrupted",    "cannotStartWriting",       "timecodeTrackDesynchronised",
                                  "notEnoughFrames",       "noStartTimecode",          "invalidFrameRate"};
    return names[static_cast<int>(code)];
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The image drawn as 32-bit ARGB, alpha ignored.
CVPixelBufferRef pixelBuffer(const Core::CGImage& image) {
    const auto bitmap = image.argbBitmapContext();
    if (!bitmap)
        return nullptr;
    auto buffer = CVPixelBuffer::make(32, bitmap->width, bitmap->height);
    if (!buffer)
        return nullptr;
    auto& plane = buffer->planes[0];
    for (std::size_t y = 0; y < bitmap->height; ++y) {
        auto* row = plane.bytes.data() + y * plane.bytesPerRow;
        std::memcpy(row, bitmap->bytes.data() + y * bitmap->bytesPerRow, bitmap->width * 4);
        for (std::size_t x = 0; x < bitmap->width; ++x)
            row[x * 4] = 0xFF;
    }
    return buffer;
}

// A start timecode read from the track, at `rate`.
Timecode timecodeAt(const StartTimecode& start, const TimecodeFrameRate& rate) {
    const double quanta = std::ceil(rate.fps() - 1e-9);
    double frames = start.frameNumber;
    if (start.frameQuanta > 0 && std::abs(double(start.frameQuanta) - quanta) > 0.5)
        frames = frames * quanta / start.frameQuanta;
    return Timecode::fromFrames(frames, rate);
}

std::optional<Timecode> sourceStartTimecode(const AVURLAsset& asset, const TimecodeFrameRate& rate) {
    try {
        if (const auto start = loadStartTimecode(asset.url()))
            return timecodeAt(*start, rate);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool sameSeconds(const CMTime& a, const CMTime& b) { return a.seconds() == b.seconds(); }

} // namespace

AVFVideoSummaryWriterErrors::AVFVideoSummaryWriterErrors(Code code, std::filesystem::path url, std::string error)
    : QuilloError(std::string(errorName(code)) + (url.empty() ? "" : "(" + url.string() + ")") +
                  (error.empty() ? "" : ": " + error)),
      code_(code), url_(std::move(url)), error_(std::move(error)) {}

std::shared_ptr<AVFVideoSummaryWriter> AVFVideoSummaryWriter::make(std::shared_ptr<AVURLAsset> originalAsset,
                                                                   std::filesystem::path summaryURL,
                                                                   SummaryWriterSettings settings) {
    auto writer = std::shared_ptr<AVFVideoSummaryWriter>(new AVFVideoSummaryWriter);
    const auto& url = originalAsset->url();
    writer->originalAsset_ = originalAsset;
    writer->summaryURL_ = std::move(summaryURL);
    writer->settings_ = std::move(settings);
    const auto& s = writer->settings_;
    log(Platform::LogLevel::debug, "VideoSummaryWriter | AVF | Process Video " + url.string());
    writer->assetWriter_ = AVAssetWriter::make(writer->summaryURL_, s.format);
    auto videoSettings = outputSettingsAssistantVideoSettings(s.preset);
    const auto track = originalAsset->firstTrack(AVMediaType::video);
    if (!track)
        throw Errors(Errors::Code::noVideoTrack, url);
    const auto duration = originalAsset->duration();
    if (!duration.isValid() || duration.value <= 0)
        throw Errors(Errors::Code::invalidDuration, url);
    const auto durationTimecode = summaryDurationTimecode(*originalAsset);
    if (!durationTimecode || duration.value < 1) {
        log(Platform::LogLevel::error,
            fmt::format("VideoSummaryWriter | AVF | No usable duration timecode for {}: duration is {}, nominal frame rate is {}",
                        url.string(), duration.description(), track->nominalFrameRate));
        throw Errors(Errors::Code::noTimecodeInfo, url);
    }
    writer->durationTimecode_ = *durationTimecode;
    const auto natural = loadNaturalSize(*track);
    const double scale = maximumDimension(s.preset) / std::max(natural.width, natural.height);
    const double width = natural.width * scale, height = natural.height * scale;
    if (!(width > 0) || !(height > 0))
        throw Errors(Errors::Code::invalidVideoDimension, url);
    if (videoSettings) {
        (*videoSettings)["AVVideoWidthKey"] = width;
        (*videoSettings)["AVVideoHeightKey"] = height;
    }
    const auto rate = timecodeRate(*originalAsset, true);
    const auto frameDuration = timecodeFrameDuration(rate);
    if (!frameDuration.isValid() || frameDuration.timescale <= 0)
        throw Errors(Errors::Code::invalidFrameRate);

    auto video = AVAssetWriterInput::make(AVMediaType::video, videoSettings ? *videoSettings : nlohmann::json(nullptr));
    video->transform = track->preferredTransform;
    video->mediaTimeScale = frameDuration.timescale;
    video->expectedFrameRate = rate.fps();
    writer->videoWriterBuffer_.emplace(video);
    writer->assetWriter_->add(video);
    TimecodeFormatDescription description;
    description.mediaSubType = kTimecode32Subtype;
    description.frameDuration = frameDuration;
    description.frameQuanta = static_cast<std::uint32_t>(std::ceil(rate.fps() - 1e-9));
    description.timecodeFlags = kTimecode24HourMaxFlag | (rate.isDrop() ? kTimecodeDropFrameFlag : 0);
    auto timecode = AVAssetWriterInput::make(AVMediaType::timecode, nlohmann::json(nullptr), description);
    video->addTrackAssociation(timecode, AVTrackAssociationTypeTimecode);
    writer->assetWriter_->add(timecode);
    writer->videoWriterInput_ = std::move(video);
    writer->timecodeWriterInput_ = std::move(timecode);
    return writer;
}

void AVFVideoSummaryWriter::createSummary(const Platform::CancellationToken& cancellation) {
    Platform::CancellationToken stopGenerator;
    try {
        write(cancellation, stopGenerator);
    } catch (const Errors&) {
        stopGenerator.cancel();
        throw;
    } catch (const Platform::CancellationError&) {
        stopGenerator.cancel();
        discardSummary();
        throw Errors(Errors::Code::writingInterrupted, originalAsset_->url());
    } catch (const std::exception& e) {
        stopGenerator.cancel();
        throw Errors(Errors::Code::cannotCreateSummary, {}, e.what());
    }
}

void AVFVideoSummaryWriter::write(const Platform::CancellationToken& cancellation,
                                  const Platform::CancellationToken& stopGenerator) {
    std::error_code ignored;
    if (std::filesystem::exists(summaryURL_, ignored))
        std::filesystem::remove(summaryURL_, ignored);
    else
        std::filesystem::create_directories(summaryURL_.parent_path(), ignored);

    const auto& url = originalAsset_->url();
    const auto duration = originalAsset_->duration();
    if (!duration.isValid() || duration.value <= 0)
        throw Errors(Errors::Code::invalidDuration, url);
    const double seconds = duration.seconds();
    const auto tolerance = settings_.generationTolerance(seconds);
    const auto snapshots = settings_.getSnapshots(duration);
    if (snapshots.empty())
        throw Errors(Errors::Code::notEnoughFrames);
    const auto frameDuration = timecodeFrameDuration(videoRate(*originalAsset_, true));
    if (!frameDuration.isValid() || frameDuration.timescale < 1)
        throw Errors(Errors::Code::invalidFrameRate);

    AVAssetImageGenerator generator(originalAsset_);
    const auto track = originalAsset_->firstTrack(AVMediaType::video);
    if (!track)
        throw AVAssetImageGenerator::Errors(AVAssetImageGenerator::Errors::Code::noVideoTrack);
    generator.maximumSize =
        Core::Geometry::aspectFit(displayedSize(*track), Core::ThumbnailsSizes::rawValue(settings_.maxThumbnailSize));
    generator.requestedTimeToleranceBefore = tolerance;
    generator.requestedTimeToleranceAfter = tolerance;
    generator.appliesPreferredTrackTransform = false;
    cancellation.throwIfCancelled();

    const double lastFrame = std::max(seconds - frameDuration.seconds(), 0.0);
    std::vector<CMTime> requested;
    std::vector<SummarySnapshot> supplied;
    for (const auto& snapshot : snapshots) {
        if (snapshot.image) {
            supplied.push_back(snapshot);
            continue;
        }
        const auto time = CMTime::makeWithSeconds(std::min(lastFrame, snapshot.time.seconds()), duration.timescale);
        if (std::none_of(requested.begin(), requested.end(), [&](const CMTime& t) { return sameSeconds(t, time); }))
            requested.push_back(time);
    }
    std::stable_sort(supplied.begin(), supplied.end(),
                     [](const SummarySnapshot& a, const SummarySnapshot& b) { return a.time.seconds() < b.time.seconds(); });
    log(Platform::LogLevel::debug,
        fmt::format("VideoSummaryWriter | AVF | snapshots Count: {}", requested.size() + supplied.size()));

    const auto rate = timecodeRate(*originalAsset_, true);
    const auto startTimecode = sourceStartTimecode(*originalAsset_, rate).value_or(Timecode::fromFrames(0, rate));

    startWriting();
    double last = -std::numeric_limits<double>::infinity();
    std::int64_t k = 0;
    std::size_t suppliedIndex = 0;
    auto append = [&](const Core::CGImageRef& image, const CMTime& at) {
        switch (appendSnapshot(image, at, k, startTimecode, rate, frameDuration, cancellation)) {
        case AppendResult::appended:
            ++k;
            last = at.seconds();
            break;
        case AppendResult::skipped:
            break;
        case AppendResult::stopped:
            discardSummary();
            stopGenerator.cancel();
            throw Errors(Errors::Code::writingInterrupted, url);
        case AppendResult::timecodeDesynchronised:
            discardSummary();
            stopGenerator.cancel();
            throw Errors(Errors::Code::timecodeTrackDesynchronised, url);
        }
    };
    auto writeSuppliedFrames = [&](std::optional<CMTime> upTo) {
        while (suppliedIndex < supplied.size() && (!upTo || supplied[suppliedIndex].time.seconds() <= upTo->seconds())) {
            const auto& frame = supplied[suppliedIndex];
            if (frame.time.seconds() > last)
                append(frame.image, frame.time);
            else
                log(Platform::LogLevel::warning,
                    fmt::format("VideoSummaryWriter | AVF | Requested frame at {}s is not after the previous summary "
                                "frame at {}s — dropped to keep the timecodes ordered",
                                frame.time.seconds(), last));
            ++suppliedIndex;
        }
    };

    auto results = generator.asyncImages(requested, stopGenerator);
    while (true) {
        cancellation.throwIfCancelled();
        auto result = results->next(cancellation);
        if (!result)
            break;
        if (const auto* failure = std::get_if<AVAssetImageGenerator::Failure>(&*result)) {
            log(Platform::LogLevel::error, "VideoSummaryWriter | AVF | Error generating video snapshot at " +
                                               failure->requestedTime.description() + ", video duration time is " +
                                               duration.description());
            log(Platform::LogLevel::error, describe(failure->error));
            continue;
        }
        const auto& success = std::get<AVAssetImageGenerator::Success>(*result);
        log(Platform::LogLevel::debug, fmt::format("VideoSummaryWriter | AVF | requestedTime: {}s, actualTime: {}s",
                                                   success.requestedTime.seconds(), success.actualTime.seconds()));
        writeSuppliedFrames(success.actualTime);
        if (success.actualTime.seconds() > last)
            append(success.image, success.actualTime);
        else
            log(Platform::LogLevel::warning,
                fmt::format("VideoSummaryWriter | AVF | Generated frame at {}s is not after the previous summary frame "
                            "at {}s — dropped to keep the timecodes ordered",
                            success.actualTime.seconds(), last));
    }
    writeSuppliedFrames(std::nullopt);
    if (assetWriter_->status() == AVAssetWriter::Status::writing) {
        finishWriting();
        log(Platform::LogLevel::debug, fmt::format("VideoSummaryWriter | AVF | Created {} frames in {}s for video {}", k,
                                                   timeTracker_.duration().value_or(0), originalAsset_->description()));
        stopGenerator.cancel();
        return;
    }
    const auto error = assetWriter_->error();
    discardSummary();
    if (error)
        throw Errors(Errors::Code::cannotCreateSummary, {}, *error);
    throw Errors(Errors::Code::writingInterrupted, url);
}

AVFVideoSummaryWriter::AppendResult AVFVideoSummaryWriter::appendSnapshot(
    const Core::CGImageRef& image, const CMTime& at, std::int64_t frameNumber, const Timecode& startTimecode,
    const TimecodeFrameRate& timecodeFrameRate, const CMTime& frameDuration,
    const Platform::CancellationToken& cancellation) {
    auto stopped = [&] {
        return cancellation.isCancelled() || assetWriter_->status() != AVAssetWriter::Status::writing;
    };
    for (const auto& input : {videoWriterInput_, timecodeWriterInput_}) {
        while (!input->isReadyForMoreMediaData()) {
            if (stopped())
                return AppendResult::stopped;
            cancellation.waitForCancellation(1ms);
        }
        if (stopped())
            return AppendResult::stopped;
    }

    std::optional<Timecode> stamped;
    try {
        const auto offset = Timecode::fromFrames(at.seconds() * timecodeFrameRate.fps(), timecodeFrameRate);
        const auto start = startTimecode.rate == timecodeFrameRate
                               ? startTimecode
                               : Timecode::fromFrames(startTimecode.totalFrames() * timecodeFrameRate.fps() /
                                                          startTimecode.rate.fps(),
                                                      timecodeFrameRate);
        if (!at.isValid() || !offset.invalidComponents().empty())
            throw TimecodeError(TimecodeError::Code::outOfBounds, "The snapshot time is out of bounds.");
        auto sum = Timecode::fromFrames(start.totalFrames() + offset.totalFrames(), timecodeFrameRate);
        if (!sum.invalidComponents().empty())
            throw TimecodeError(TimecodeError::Code::outOfBounds,
                                "The snapshot's timecode reaches past " + std::to_string(sum.upperLimitDays * 24) + " hours.");
        stamped = sum;
    } catch (const std::exception& e) {
        log(Platform::LogLevel::error, "VideoSummaryWriter | AVF | Error creating buffers at " + at.description());
        log(Platform::LogLevel::error, e.what());
        return AppendResult::skipped;
    }
    log(Platform::LogLevel::debug, fmt::format("VideoSummaryWriter | AVF | snapshotTimecode: {}, for actualTime: {}",
                                               stamped->cmTimeValue().seconds(), at.seconds()));

    if (frameDuration.value != 0 && std::abs(frameNumber) > std::numeric_limits<std::int64_t>::max() / std::abs(frameDuration.value))
        return AppendResult::skipped;
    const auto presentation = CMTime::make(frameNumber * frameDuration.value, frameDuration.timescale);
    const auto buffer = image ? pixelBuffer(*image) : nullptr;
    if (!buffer) {
        log(Platform::LogLevel::warning, "VideoSummaryWriter | AVF | Failed to create pixel buffer, actualTime=" +
                                             at.description() + ", frameTime=" + presentation.description());
        return AppendResult::skipped;
    }
    std::optional<TimecodeSampleBuffer> sample;
    try {
        sample = makeTimecodeSampleBuffer(*stamped, presentation, timecodeFrameDuration(timecodeFrameRate));
    } catch (const std::exception&) {
        log(Platform::LogLevel::warning, "VideoSummaryWriter | AVF | Failed to create timecode buffer, actualTime=" +
                                             at.description() + ", frameTime=" + presentation.description());
        return AppendResult::skipped;
    }
    if (!videoWriterBuffer_->append(buffer, presentation)) {
        log(Platform::LogLevel::warning, "VideoSummaryWriter | AVF | Append pixel buffer failed, actualTime=" +
                                             at.description() + ", frameTime=" + presentation.description());
        return AppendResult::skipped;
    }
    if (!timecodeWriterInput_->append(*sample)) {
        log(Platform::LogLevel::error,
            "VideoSummaryWriter | AVF | Append timecode buffer failed after its video frame was written, actualTime=" +
                at.description() + ", frameTime=" + presentation.description());
        return AppendResult::timecodeDesynchronised;
    }
    return AppendResult::appended;
}

void AVFVideoSummaryWriter::startWriting() {
    if (!assetWriter_->startWriting())
        throw Errors(Errors::Code::cannotStartWriting, summaryURL_, assetWriter_->error().value_or(""));
    timeTracker_.start();
    assetWriter_->startSession(CMTime::zero());
}

void AVFVideoSummaryWriter::finishWriting() {
    videoWriterInput_->markAsFinished();
    timecodeWriterInput_->markAsFinished();
    assetWriter_->endSession(durationTimecode_.cmTimeValue());
    assetWriter_->finishWriting();
    timeTracker_.stop();
    timeTracker_.logDuration();
    if (assetWriter_->status() == AVAssetWriter::Status::completed)
        return;
    const auto error = assetWriter_->error();
    discardSummary();
    if (error)
        throw Errors(Errors::Code::cannotCreateSummary, {}, *error);
    throw Errors(Errors::Code::writingInterrupted, originalAsset_->url());
}

void AVFVideoSummaryWriter::discardSummary() {
    if (assetWriter_->status() == AVAssetWriter::Status::writing)
        assetWriter_->cancelWriting();
    std::error_code ignored;
    std::filesystem::remove(summaryURL_, ignored);
}

} // namespace CoreMediaIO
