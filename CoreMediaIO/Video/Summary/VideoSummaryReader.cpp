#include "CoreMediaIO/Video/Summary/VideoSummaryReader.h"

#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Core/Geometry/GeometryHelpers.h"
#include "CoreMediaIO/LUTs/ColorCubeFilter.h"
#include "CoreMediaIO/LUTs/LUTFile.h"
#include "CoreMediaIO/LUTs/LUTManager.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetSummaryDurationTimecode.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "CoreMediaIO/Video/Summary/SummaryWriter.h"
#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {

namespace {

void log(Platform::LogLevel level, const std::string& text) { mediaLogger()->logMessage(level, text); }

const char* errorName(VideoSummaryReaderErrors::Code code) {
    static const char* names[] = {"frameIndexOutOfRange", "noVideoTrack",     "failedToExtractTimecodes",
                                  "failedToExtractSampleTimes", "invalidFrameRate", "cannotAddReaderOutput",
                                  "cannotStartReading"};
    return names[static_cast<int>(code)];
}

// The frame numbers of every sample of every timecode track, in track order.
std::vector<std::uint32_t> timecodeSamples(const std::filesystem::path& url) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0)
        throw TimecodeError(TimecodeError::Code::noDuration, "The summary “" + url.filename().string() + "” cannot be opened.");
    std::vector<std::vector<std::uint32_t>> perTrack(format->nb_streams);
    std::vector<bool> isTimecode(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        isTimecode[i] = format->streams[i]->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
        format->streams[i]->discard = isTimecode[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (index < isTimecode.size() && isTimecode[index] && packet->size >= 4) {
            const auto* d = packet->data;
            perTrack[index].push_back(std::uint32_t(d[0]) << 24 | std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3]);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    std::vector<std::uint32_t> all;
    for (const auto& track : perTrack)
        all.insert(all.end(), track.begin(), track.end());
    return all;
}

// A frame number of a timecode track read at `rate`.
Timecode timecodeOfFrame(std::uint32_t frame, const TimecodeFrameRate& rate) { return Timecode::fromFrames(frame, rate); }

// The BGRA frame as an image of the target size, turned upright.
Core::CGImageRef realize(const CVPixelBuffer& buffer, int width, int height, Core::Rotation90 rotation) {
    if (buffer.planes.empty() || buffer.width == 0 || buffer.height == 0)
        return nullptr;
    const auto& plane = buffer.planes[0];
    if (plane.bytesPerRow < buffer.width * 4 || plane.bytes.size() < plane.bytesPerRow * buffer.height)
        return nullptr;
    Platform::Data rgba(buffer.width * buffer.height * 4);
    for (std::size_t y = 0; y < buffer.height; ++y) {
        const auto* in = plane.bytes.data() + y * plane.bytesPerRow;
        auto* out = rgba.data() + y * buffer.width * 4;
        for (std::size_t x = 0; x < buffer.width; ++x) {
            out[x * 4] = in[x * 4 + 2];
            out[x * 4 + 1] = in[x * 4 + 1];
            out[x * 4 + 2] = in[x * 4];
            out[x * 4 + 3] = 0xFF;
        }
    }
    Core::CGImage::Format format;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::noneSkipLast);
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    auto image = Core::CGImage::make(buffer.width, buffer.height, format, rgba);
    if (!image)
        return nullptr;
    if (image->width() != std::size_t(width) || image->height() != std::size_t(height))
        image = image->resized(Core::CGSize{double(width), double(height)}, Core::CGImage::ResizeMethod::coreGraphics);
    if (image && rotation != Core::Rotation90::noRotation) {
        try {
            if (auto turned = image->rotated(rotation))
                image = turned;
        } catch (const std::exception&) {
            // The unrotated frame is still of use.
        }
    }
    return image;
}

// One pull's outcome: the decode block and the time-out race for it; the first one wins.
class FramePull {
public:
    bool deliver(std::optional<VideoSummaryFrame> frame) {
        std::lock_guard lock(mutex_);
        if (done_)
            return false;
        done_ = true;
        frame_ = std::move(frame);
        changed_.notify_all();
        return true;
    }
    // The outcome, or none (with the pull ended) once the time-out has passed.
    std::optional<std::optional<VideoSummaryFrame>> wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return done_; })) {
            done_ = true;
            return std::nullopt;
        }
        return std::move(frame_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<VideoSummaryFrame> frame_;
};

} // namespace

VideoSummaryReaderErrors::VideoSummaryReaderErrors(Code code) : QuilloError(errorName(code)), code_(code) {}

Core::Rotation90 rotation90(const AVAssetTrack& track) { return Core::Rotation90s::fromTransform(track.preferredTransform); }

// --- the frame stream -------------------------------------------------------------------------------------------

struct VideoSummaryFrameStream::State {
    std::chrono::milliseconds timeout{30000};
    std::filesystem::path url;
    std::shared_ptr<AVAssetReader> reader;
    // Used only on the decode queue.
    std::int64_t counter = 0;
    std::int64_t stride = 1;
    std::vector<Timecode> timecodes;
    int width = 1, height = 1;
    Core::Rotation90 rotation = Core::Rotation90::noRotation;
    bool ended = false;
    bool timedOut = false;

    // Runs on the decode queue.
    void decode(const std::shared_ptr<FramePull>& pull) {
        auto end = [&] {
            reader->cancelReading();
            pull->deliver(std::nullopt);
        };
        while (true) {
            if (reader->status() != AVAssetReader::Status::reading)
                return end();
            auto sample = reader->copyNextSampleBuffer();
            if (!sample)
                return end();
            const auto n = counter++;
            if (n % stride != 0 || n >= static_cast<std::int64_t>(timecodes.size()))
                continue;
            Core::CGImageRef image;
            if (sample->imageBuffer)
                image = realize(*sample->imageBuffer, width, height, rotation);
            if (!image)
                log(Platform::LogLevel::warning, fmt::format("VideoSummaryReader | Could not realize frame #{} from summary at {}", n,
                                                             absoluteFileURLString(url)));
            if (!pull->deliver(VideoSummaryFrame{image, timecodes[static_cast<std::size_t>(n)]}))
                reader->cancelReading();
            return;
        }
    }
};

VideoSummaryFrameStream::VideoSummaryFrameStream(std::shared_ptr<State> state)
    : state_(std::move(state)), decodeQueue_(std::make_shared<Platform::DispatchQueue>("io.tavik.VideoSummaryReader.decode")) {}

VideoSummaryFrameStream::~VideoSummaryFrameStream() {
    cancel();
    // A decode block that outlived its pull may still be reading: the queue waits for it elsewhere, so that
    // giving the stream up never blocks its consumer.
    if (state_ && state_->timedOut && decodeQueue_)
        Platform::DispatchQueue::global().async([queue = std::move(decodeQueue_)]() mutable { queue.reset(); });
}

void VideoSummaryFrameStream::cancel() {
    if (!state_ || state_->ended)
        return;
    state_->ended = true;
    auto state = state_;
    decodeQueue_->async([state] { state->reader->cancelReading(); });
}

std::optional<VideoSummaryFrame> VideoSummaryFrameStream::next() {
    if (!state_ || state_->ended)
        return std::nullopt;
    auto pull = std::make_shared<FramePull>();
    auto state = state_;
    decodeQueue_->async([state, pull] { state->decode(pull); });
    auto outcome = pull->wait(state->timeout);
    if (!outcome) {
        log(Platform::LogLevel::error,
            fmt::format("VideoSummaryReader | No frame decoded in {:.1f} s from summary at {}: video skipped",
                        std::chrono::duration<double>(state->timeout).count(), absoluteFileURLString(state->url)));
        state->timedOut = true;
        cancel();
        return std::nullopt;
    }
    if (!*outcome)
        state->ended = true;
    return std::move(*outcome);
}

// --- the reader ---------------------------------------------------------------------------------------------

VideoSummaryReader::VideoSummaryReader(std::shared_ptr<AVURLAsset> summaryAsset, Core::ThumbnailsSize maxSize,
                                       std::optional<TimecodeFrameRate> sourceFrameRate)
    : summaryAsset_(std::move(summaryAsset)), maxSize_(maxSize), sourceFrameRate_(std::move(sourceFrameRate)) {
    const auto defaults = Platform::UserDefaults::standard();
    cameraLutName_ = defaults.string("camera_lut_name");
    cameraLutSource_ = defaults.string("camera_lut_source");
    cameraFilterNeedsSetting_ = cameraLutName_ && cameraLutSource_;
}

const std::optional<TimecodeFrameRate>& VideoSummaryReader::effectiveSourceFrameRate() {
    if (!effectiveSourceFrameRate_)
        effectiveSourceFrameRate_ = sourceFrameRate_ ? sourceFrameRate_ : declaredTimecodeFrameRate(*summaryAsset_);
    return *effectiveSourceFrameRate_;
}

std::optional<TimecodeFrameRate> VideoSummaryReader::summaryFrameRate() const {
    try {
        return TimecodeDetection::timecodeRate(*summaryAsset_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Timecode> VideoSummaryReader::startTimecode() {
    if (startTimecode_)
        return startTimecode_;
    try {
        const auto rate = effectiveSourceFrameRate() ? *effectiveSourceFrameRate() : TimecodeDetection::timecodeRate(*summaryAsset_);
        const auto samples = timecodeSamples(summaryAsset_->url());
        if (samples.empty())
            return std::nullopt;
        startTimecode_ = timecodeOfFrame(samples.front(), rate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return startTimecode_;
}

std::vector<Timecode> VideoSummaryReader::extractTimecodes() {
    const auto rate = effectiveSourceFrameRate() ? *effectiveSourceFrameRate() : TimecodeDetection::timecodeRate(*summaryAsset_);
    std::vector<Timecode> timecodes;
    for (const auto frame : timecodeSamples(summaryAsset_->url()))
        timecodes.push_back(timecodeOfFrame(frame, rate));
    return timecodes;
}

VideoSummaryFrameStream VideoSummaryReader::extractVideoFramesStream(int stridingBy) {
    const auto track = summaryAsset_->firstTrack(AVMediaType::video);
    if (!track)
        throw Errors(Errors::Code::noVideoTrack);
    auto timecodes = extractTimecodes();
    if (timecodes.empty())
        throw Errors(Errors::Code::failedToExtractTimecodes);
    const auto natural = loadNaturalSize(*track);
    const double longest = std::max(natural.width, natural.height);
    const double side = Core::ThumbnailsSizes::rawValue(maxSize_);
    const double scale = longest > 0 ? std::min(1.0, side / longest) : 1.0;
    auto state = std::make_shared<VideoSummaryFrameStream::State>();
    state->width = std::max(1, static_cast<int>(std::round(scale * natural.width)));
    state->height = std::max(1, static_cast<int>(std::round(scale * natural.height)));
    state->rotation = rotation90(*track);
    state->reader = readerFactory ? readerFactory(summaryAsset_->url()) : AVAssetReader::make(summaryAsset_->url());
    AVAssetReaderOutputSettings output;
    output.mediaType = AVMediaType::video;
    output.trackID = track->trackID;
    output.pixelFormat = fourCC("BGRA");
    if (!state->reader->canAdd(output))
        throw Errors(Errors::Code::cannotAddReaderOutput);
    state->reader->add(output);
    if (!state->reader->startReading()) {
        if (auto error = state->reader->error())
            throw AVAssetError(*error);
        throw Errors(Errors::Code::cannotStartReading);
    }
    state->timeout = pullTimeout;
    state->url = summaryAsset_->url();
    state->stride = std::max(1, stridingBy);
    state->timecodes = std::move(timecodes);
    return VideoSummaryFrameStream(std::move(state));
}

std::vector<VideoSummaryFrame> VideoSummaryReader::extractVideoFrames(int stridingBy) {
    auto stream = extractVideoFramesStream(stridingBy);
    std::vector<VideoSummaryFrame> frames;
    while (auto frame = stream.next())
        frames.push_back(std::move(*frame));
    return frames;
}

std::shared_ptr<StreamChannel<Core::CGImageRef>> VideoSummaryReader::extractImages() {
    auto channel = std::make_shared<StreamChannel<Core::CGImageRef>>();
    std::optional<VideoSummaryFrameStream> stream;
    try {
        stream.emplace(extractVideoFramesStream(1));
    } catch (const std::exception& e) {
        log(Platform::LogLevel::error, std::string("VideoSummaryReader | AVF | An error occurs in extracting video Frame: ") + e.what());
        channel->finish();
        return channel;
    }
    auto frames = std::make_shared<VideoSummaryFrameStream>(std::move(*stream));
    Platform::DispatchQueue::global().async([frames, channel] {
        while (auto frame = frames->next())
            channel->yield(frame->image);
        channel->finish();
    });
    return channel;
}

std::shared_ptr<AVAssetImageGenerator> VideoSummaryReader::imageGenerator(const AVAssetTrack& track) {
    if (generator_)
        return generator_;
    auto generator = std::make_shared<AVAssetImageGenerator>(summaryAsset_);
    generator->maximumSize = Core::Geometry::aspectFit(displayedSize(track), Core::ThumbnailsSizes::rawValue(maxSize_));
    generator->requestedTimeToleranceBefore = CMTime::zero();
    generator->requestedTimeToleranceAfter = CMTime::zero();
    generator->appliesPreferredTrackTransform = false;
    generator_ = std::move(generator);
    return generator_;
}

void VideoSummaryReader::applyCameraFilter() {
    // The generator has no video composition here: extractFrame() applies cameraFilter_ to each image.
}

VideoSummaryFrame VideoSummaryReader::extractFrame(std::int64_t at) {
    const auto track = summaryAsset_->firstTrack(AVMediaType::video);
    if (!track)
        throw Errors(Errors::Code::noVideoTrack);
    auto rate = summaryFrameRate();
    if (!rate)
        rate = effectiveSourceFrameRate();
    if (!rate)
        throw Errors(Errors::Code::noVideoTrack);
    auto generator = imageGenerator(*track);
    const auto frameDuration = timecodeFrameDuration(*rate);
    if (!frameDuration.isValid() || frameDuration.value <= 0)
        throw Errors(Errors::Code::invalidFrameRate);
    if (cameraFilterNeedsSetting_ && cameraLutName_ && cameraLutSource_) {
        if (auto file = LUTManager::shared().lutFile(*cameraLutName_, *cameraLutSource_))
            cameraFilter_ = file->ciFilter();
        cameraFilterNeedsSetting_ = false;
        applyCameraFilter();
    }
    if (at < 0 || at > std::numeric_limits<std::int64_t>::max() / frameDuration.value)
        throw Errors(Errors::Code::frameIndexOutOfRange);
    const auto time = CMTime::make(frameDuration.value * at, frameDuration.timescale);
    auto image = generator->image(time);
    if (cameraFilter_ && image) {
        cameraFilter_->setInputImage(image);
        if (auto filtered = cameraFilter_->outputImage())
            image = filtered;
        cameraFilter_->setInputImage(nullptr);
    }
    const auto rotation = rotation90(*track);
    if (rotation != Core::Rotation90::noRotation)
        image = image->rotated(rotation);
    return VideoSummaryFrame{image, Timecode::fromFrames(time.seconds() * rate->fps(), *rate)};
}

std::int64_t VideoSummaryReader::frameCount() {
    auto rate = summaryFrameRate();
    if (!rate)
        rate = effectiveSourceFrameRate();
    const auto duration = TimecodeDetection::durationTimecode(*summaryAsset_, rate);
    return static_cast<std::int64_t>(duration.totalFrames());
}

std::int64_t VideoSummaryReader::durationValue() const {
    const auto& d = summaryAsset_->duration();
    if (!d.isValid() || d.isIndefinite() || (d.flags & (CMTime::positiveInfinity | CMTime::negativeInfinity)))
        return 0;
    return d.value;
}

std::int32_t VideoSummaryReader::durationTimescale() const {
    const auto& d = summaryAsset_->duration();
    if (!d.isValid() || d.isIndefinite() || (d.flags & (CMTime::positiveInfinity | CMTime::negativeInfinity)))
        return 1;
    return d.timescale;
}

} // namespace CoreMediaIO
