#include "CoreMediaIO/Video/Proxy/StartTimecode.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace CoreMediaIO {

namespace {

std::uint64_t bigEndian(const Platform::Data& data, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = value << 8 | data[i];
    return value;
}

// Halves away from zero, as the frame-rate arithmetic wants.
double rounded(double value) { return std::round(value); }

struct FormatCloser {
    AVFormatContext* format = nullptr;
    ~FormatCloser() { avformat_close_input(&format); }
};

} // namespace

std::optional<StartTimecode> makeStartTimecode(const TimecodeSampleBuffer& sample) {
    if (!sample.isTimecodeMediaType || !sample.formatDescription || !sample.data)
        return std::nullopt;
    const auto& description = *sample.formatDescription;
    const auto& data = *sample.data;
    StartTimecode timecode;
    if (description.mediaSubType == kTimecode32Subtype) {
        if (data.size() < 4)
            return std::nullopt;
        timecode.frameNumber = static_cast<std::uint32_t>(bigEndian(data, 4));
    } else if (description.mediaSubType == kTimecode64Subtype) {
        if (data.size() < 8)
            return std::nullopt;
        const auto value = bigEndian(data, 8);
        if (value >> 32)
            return std::nullopt;
        timecode.frameNumber = static_cast<std::uint32_t>(value);
    } else {
        return std::nullopt;
    }
    if (description.frameQuanta == 0)
        return std::nullopt;
    timecode.frameQuanta = description.frameQuanta;
    timecode.isDropFrame = (description.timecodeFlags & kTimecodeDropFrameFlag) != 0;
    return timecode;
}

std::optional<StartTimecode> loadStartTimecode(const std::filesystem::path& url) {
    const auto asset = AVURLAsset::make(url);
    const auto track = asset->firstTrack(AVMediaType::timecode);
    if (!track || track->timecodeDescriptions.empty())
        return std::nullopt;
    FormatCloser reader;
    if (avformat_open_input(&reader.format, url.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    if (track->trackID < 0 || static_cast<unsigned>(track->trackID) >= reader.format->nb_streams)
        return std::nullopt;
    for (unsigned i = 0; i < reader.format->nb_streams; ++i)
        reader.format->streams[i]->discard = static_cast<int>(i) == track->trackID ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVPacket* packet = av_packet_alloc();
    std::optional<StartTimecode> result;
    while (!result && av_read_frame(reader.format, packet) >= 0) {
        if (packet->stream_index == track->trackID && packet->data) {
            TimecodeSampleBuffer sample;
            sample.formatDescription = track->timecodeDescriptions.front();
            sample.data = Platform::Data(packet->data, packet->data + packet->size);
            result = makeStartTimecode(sample);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

std::optional<std::int32_t> exactMediaTimeScale(double frameRate) {
    if (!std::isfinite(frameRate) || frameRate <= 0)
        return std::nullopt;
    const double n = rounded(frameRate * 1.001);
    double candidate;
    if (n > 0 && std::abs(frameRate - n * 1000.0 / 1001.0) < 0.0001)
        candidate = n * 1000;
    else
        candidate = rounded(frameRate) * 1000;
    if (candidate < 1000 || candidate > 2147483647.0)
        return std::nullopt;
    return static_cast<std::int32_t>(candidate);
}

std::optional<CMTime> exactFrameDuration(double frameRate) {
    const auto timescale = exactMediaTimeScale(frameRate);
    if (!timescale)
        return std::nullopt;
    const double value = rounded(*timescale / frameRate);
    if (value < 1 || value >= 9223372036854775807.0)
        return std::nullopt;
    return CMTime::make(static_cast<std::int64_t>(value), *timescale);
}

bool usesDropFrame(const CMTime& frameDuration, const StartTimecode& startTimecode) {
    if (!startTimecode.isDropFrame || (startTimecode.frameQuanta != 30 && startTimecode.frameQuanta != 60))
        return false;
    if (!frameDuration.isValid() || frameDuration.value < 1 || frameDuration.timescale < 1)
        return false;
    const double rate = double(frameDuration.timescale) / double(frameDuration.value);
    return std::abs(rate - startTimecode.frameQuanta * 1000.0 / 1001.0) < 0.01;
}

std::optional<TimecodeFormatDescription> makeTimecodeFormatDescription(const CMTime& frameDuration,
                                                                       const StartTimecode& startTimecode) {
    if (startTimecode.frameQuanta == 0 || !frameDuration.isValid() || frameDuration.value < 1)
        return std::nullopt;
    TimecodeFormatDescription description;
    description.mediaSubType = kTimecode32Subtype;
    description.frameDuration = frameDuration;
    description.frameQuanta = startTimecode.frameQuanta;
    description.timecodeFlags = usesDropFrame(frameDuration, startTimecode) ? kTimecodeDropFrameFlag : 0;
    return description;
}

std::optional<TimecodeSampleBuffer> makeTimecodeSample(const TimecodeFormatDescription& formatDescription,
                                                       const CMTime& frameDuration, const CMTime& presentationTime,
                                                       std::uint32_t frameNumber) {
    TimecodeSampleBuffer sample;
    sample.formatDescription = formatDescription;
    sample.data = Platform::Data{static_cast<std::uint8_t>(frameNumber >> 24), static_cast<std::uint8_t>(frameNumber >> 16),
                                 static_cast<std::uint8_t>(frameNumber >> 8), static_cast<std::uint8_t>(frameNumber)};
    sample.duration = frameDuration;
    sample.presentationTime = presentationTime;
    sample.decodeTime = CMTime::invalid();
    return sample;
}

} // namespace CoreMediaIO
