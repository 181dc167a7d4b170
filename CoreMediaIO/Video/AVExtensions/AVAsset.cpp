#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace CoreMediaIO {
namespace {

constexpr std::uint32_t kTmcd = 0x746D6364; // 'tmcd' as a four-character code
constexpr std::uint32_t kTmcdTag = MKTAG('t', 'm', 'c', 'd'); // as FFmpeg stores codec tags

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

CMTime fromRational(std::int64_t value, AVRational base) {
    if (base.den <= 0 || base.num <= 0)
        return CMTime::invalid();
    // value × num / den seconds: keep den as the timescale when num is 1.
    if (base.num == 1)
        return CMTime::make(value, base.den);
    return CMTime::makeWithSeconds(double(value) * av_q2d(base), 600000);
}

AVAssetTrack describe(AVFormatContext* format, AVStream* stream) {
    AVAssetTrack track;
    track.trackID = stream->index;
    const AVCodecParameters* par = stream->codecpar;
    track.codecName = avcodec_get_name(par->codec_id);
    const std::uint32_t tag = par->codec_tag; // FFmpeg keeps the first character in the low byte
    track.mediaSubType = (tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 | (tag >> 16 & 0xFF) << 8 | tag >> 24;
    if (stream->duration != AV_NOPTS_VALUE)
        track.duration = fromRational(stream->duration, stream->time_base);
    if (par->bit_rate > 0)
        track.estimatedDataRate = static_cast<float>(par->bit_rate);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        track.mediaType = AVMediaType::video;
        track.hasFormatDescriptions = true;
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            track.nominalFrameRate = static_cast<float>(av_q2d(rate));
            // The shortest frame the container declares; r_frame_rate is its best guess.
            AVRational fastest = stream->r_frame_rate.num > 0 ? stream->r_frame_rate : rate;
            track.minFrameDuration = CMTime::make(fastest.den, fastest.num);
        }
        track.naturalSize = {double(par->width), double(par->height)};
        const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (matrix) {
            const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
            if (!std::isnan(angle)) {
                // FFmpeg's angle is counter-clockwise; the transform turns clockwise.
                const double radians = -angle * M_PI / 180.0;
                const double c = std::round(std::cos(radians) * 1e9) / 1e9, s = std::round(std::sin(radians) * 1e9) / 1e9;
                track.preferredTransform = {c, s, -s, c, 0, 0};
                if (s > 0.5)
                    track.preferredTransform.tx = track.naturalSize.height;
                else if (s < -0.5)
                    track.preferredTransform.ty = track.naturalSize.width;
                else if (c < -0.5) {
                    track.preferredTransform.tx = track.naturalSize.width;
                    track.preferredTransform.ty = track.naturalSize.height;
                }
            }
        }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        track.mediaType = AVMediaType::audio;
        track.channelsPerFrame = static_cast<std::uint32_t>(std::max(par->ch_layout.nb_channels, 0));
        track.hasFormatDescriptions = par->ch_layout.nb_channels > 0 || par->codec_id != AV_CODEC_ID_NONE;
        track.sampleRate = par->sample_rate;
        if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            track.channelMask = par->ch_layout.u.mask;
    } else if (par->codec_tag == kTmcdTag) {
        track.mediaType = AVMediaType::timecode;
        track.hasFormatDescriptions = true;
        TimecodeFormatDescription description;
        description.mediaSubType = kTmcd;
        if (par->extradata && par->extradata_size >= 17) {
            const std::uint8_t* e = par->extradata;
            description.timecodeFlags = bigEndian32(e + 4);
            const auto timescale = bigEndian32(e + 8);
            const auto frameDuration = bigEndian32(e + 12);
            description.frameQuanta = e[16];
            if (timescale > 0 && timescale <= INT32_MAX)
                description.frameDuration = CMTime::make(frameDuration, static_cast<std::int32_t>(timescale));
        } else if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
            description.frameDuration = CMTime::make(stream->avg_frame_rate.den, stream->avg_frame_rate.num);
        }
        track.timecodeDescriptions.push_back(description);
    }
    (void)format;
    return track;
}

} // namespace

std::shared_ptr<AVURLAsset> AVURLAsset::make(const std::filesystem::path& url) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0)
        throw AVAssetError("The movie “" + url.filename().string() + "” cannot be opened.");
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        throw AVAssetError("The movie “" + url.filename().string() + "” cannot be read.");
    }
    auto asset = std::shared_ptr<AVURLAsset>(new AVURLAsset);
    asset->url_ = url;
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0)
        asset->duration_ = CMTime::make(format->duration, AV_TIME_BASE);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        asset->tracks_.push_back(describe(format, format->streams[i]));
    avformat_close_input(&format);
    return asset;
}

std::vector<AVAssetTrack> AVURLAsset::tracks(AVMediaType type) const {
    std::vector<AVAssetTrack> out;
    for (const auto& t : tracks_)
        if (t.mediaType == type)
            out.push_back(t);
    return out;
}

std::optional<AVAssetTrack> AVURLAsset::firstTrack(AVMediaType type) const {
    for (const auto& t : tracks_)
        if (t.mediaType == type)
            return t;
    return std::nullopt;
}

std::string AVURLAsset::description() const { return "<AVURLAsset: URL = " + url_.string() + ">"; }

Core::CGSize displayedSize(const AVAssetTrack& track) {
    const auto& t = track.preferredTransform;
    const double w = track.naturalSize.width, h = track.naturalSize.height;
    return {std::abs(t.a * w + t.c * h), std::abs(t.b * w + t.d * h)};
}

} // namespace CoreMediaIO
