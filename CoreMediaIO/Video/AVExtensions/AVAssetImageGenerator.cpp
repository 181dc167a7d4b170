#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"

#include <cmath>
#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Core/Geometry/GeometryHelpers.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {
namespace {

struct Decoded {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    CMTime time;
};

// Decodes the frame shown at `seconds` as RGBA of size w × h.
std::optional<Decoded> decodeAt(const std::filesystem::path& url, int trackID, double seconds, int w, int h) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<Decoded> result;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* kept = av_frame_alloc();
    bool haveKept = false;
    do {
        if (avformat_find_stream_info(format, nullptr) < 0)
            break;
        AVStream* stream = format->streams[trackID];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0)
            break;
        const auto target = static_cast<std::int64_t>(seconds / av_q2d(stream->time_base));
        av_seek_frame(format, trackID, target, AVSEEK_FLAG_BACKWARD);
        bool done = false, draining = false;
        while (!done) {
            int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                const auto pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE && pts > target + 1 && haveKept) {
                    done = true;
                } else {
                    av_frame_unref(kept);
                    av_frame_move_ref(kept, frame);
                    haveKept = true;
                    if (pts != AV_NOPTS_VALUE && pts >= target)
                        done = true;
                }
                continue;
            }
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining))
                break;
            if (received != AVERROR(EAGAIN))
                break;
            if (av_read_frame(format, packet) < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == trackID)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        if (!haveKept)
            break;
        SwsContext* sws = sws_getContext(kept->width, kept->height, static_cast<AVPixelFormat>(kept->format), w, h,
                                         AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws)
            break;
        Decoded d;
        d.width = w;
        d.height = h;
        d.rgba.resize(std::size_t(w) * h * 4);
        std::uint8_t* dst[4] = {d.rgba.data()};
        const int stride[4] = {w * 4};
        sws_scale(sws, kept->data, kept->linesize, 0, kept->height, dst, stride);
        sws_freeContext(sws);
        const auto pts = kept->best_effort_timestamp;
        d.time = pts == AV_NOPTS_VALUE ? CMTime::invalid() : CMTime::makeWithSeconds(pts * av_q2d(stream->time_base), 600);
        result = std::move(d);
    } while (false);
    av_frame_free(&kept);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

// Quarter turns of a transform (clockwise), 0–3.
int quarterTurns(const Core::CGAffineTransform& t) {
    if (t.b > 0.5)
        return 1;
    if (t.a < -0.5)
        return 2;
    if (t.b < -0.5)
        return 3;
    return 0;
}

Decoded rotate(const Decoded& in, int turns) {
    if (turns == 0)
        return in;
    Decoded out;
    out.time = in.time;
    out.width = turns == 2 ? in.width : in.height;
    out.height = turns == 2 ? in.height : in.width;
    out.rgba.resize(in.rgba.size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int nx, ny;
            if (turns == 1) {
                nx = in.height - 1 - y;
                ny = x;
            } else if (turns == 2) {
                nx = in.width - 1 - x;
                ny = in.height - 1 - y;
            } else {
                nx = y;
                ny = in.width - 1 - x;
            }
            std::memcpy(&out.rgba[(std::size_t(ny) * out.width + nx) * 4], &in.rgba[(std::size_t(y) * in.width + x) * 4], 4);
        }
    return out;
}

} // namespace

AVAssetImageGenerator::AsyncImageErrors::AsyncImageErrors(Code code)
    : QuilloError(code == Code::emptyImage ? "emptyImage" : code == Code::emptyError ? "emptyError" : "cancelled"),
      code_(code) {}

Core::CGImageRef AVAssetImageGenerator::image(const CMTime& at, CMTime* actualTime) const {
    auto track = asset_->firstTrack(CoreMediaIO::AVMediaType::video);
    if (!track)
        throw Errors(Errors::Code::noVideoTrack);
    if (!at.isValid())
        throw AVAssetError("An image was asked for at an invalid time.");
    const int turns = appliesPreferredTrackTransform ? quarterTurns(track->preferredTransform) : 0;
    Core::CGSize shown = turns % 2 ? Core::CGSize{track->naturalSize.height, track->naturalSize.width} : track->naturalSize;
    Core::CGSize size = shown;
    if (maximumSize.width > 0 && maximumSize.height > 0 && (shown.width > maximumSize.width || shown.height > maximumSize.height))
        size = Core::Geometry::aspectFitted(shown, maximumSize);
    int w = std::max(1, int(std::lround(turns % 2 ? size.height : size.width)));
    int h = std::max(1, int(std::lround(turns % 2 ? size.width : size.height)));
    auto decoded = decodeAt(asset_->url(), track->trackID, std::max(0.0, at.seconds()), w, h);
    if (!decoded)
        throw AVAssetError("Cannot decode a frame at " + at.description() + " of " + asset_->url().filename().string() + ".");
    auto upright = rotate(*decoded, turns);
    if (actualTime)
        *actualTime = upright.time;
    Core::CGImage::Format format;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::noneSkipLast);
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    return Core::CGImage::make(upright.width, upright.height, format, upright.rgba);
}

std::shared_ptr<StreamChannel<AVAssetImageGenerator::AsyncImageResult>>
AVAssetImageGenerator::asyncImages(const std::vector<CMTime>& times, Platform::CancellationToken stop) const {
    auto channel = std::make_shared<StreamChannel<AsyncImageResult>>();
    if (times.empty()) {
        channel->finish();
        return channel;
    }
    // One job on the global queue answers every time in order, then finishes.
    auto generator = std::make_shared<AVAssetImageGenerator>(*this);
    Platform::DispatchQueue::global().async([generator, channel, times, stop] {
        for (const auto& time : times) {
            if (stop.isCancelled())
                break;
            try {
                CMTime actual;
                auto image = generator->image(time, &actual);
                if (image)
                    channel->yield(Success{time, image, actual});
                else
                    channel->yield(Failure{time, std::make_exception_ptr(AsyncImageErrors(AsyncImageErrors::Code::emptyImage))});
            } catch (...) {
                channel->yield(Failure{time, std::current_exception()});
            }
        }
        channel->finish();
    });
    return channel;
}

std::shared_ptr<AVAssetImageGenerator> makeImageGenerator(const std::shared_ptr<AVURLAsset>& asset,
                                                          std::optional<double> maxDimension, CMTime before,
                                                          CMTime after) {
    auto track = asset->firstTrack(CoreMediaIO::AVMediaType::video);
    if (!track)
        throw AVAssetImageGenerator::Errors(AVAssetImageGenerator::Errors::Code::noVideoTrack);
    auto generator = std::make_shared<AVAssetImageGenerator>(asset);
    generator->appliesPreferredTrackTransform = true;
    const auto shown = displayedSize(*track);
    generator->maximumSize = maxDimension ? Core::Geometry::aspectFit(shown, *maxDimension) : shown;
    generator->requestedTimeToleranceBefore = before;
    generator->requestedTimeToleranceAfter = after;
    return generator;
}

std::shared_ptr<AVAssetImageGenerator> makeImageGenerator(const std::shared_ptr<AVURLAsset>& asset,
                                                          std::optional<Core::ThumbnailsSize> size, CMTime before,
                                                          CMTime after) {
    return makeImageGenerator(asset, size ? std::optional<double>(Core::ThumbnailsSizes::rawValue(*size)) : std::nullopt, before, after);
}

Core::CGSize loadNaturalSize(const AVAssetTrack& track) { return track.naturalSize; }

double maximumDimension(const std::string& preset) {
    static const std::map<std::string, double> table = {
        {"AVOutputSettingsPreset3840x2160", 3840},         {"AVOutputSettingsPreset1920x1080", 1920},
        {"AVOutputSettingsPreset1280x720", 1280},          {"AVOutputSettingsPreset960x540", 960},
        {"AVOutputSettingsPreset640x480", 640},            {"AVOutputSettingsPresetHEVC3840x2160", 3840},
        {"AVOutputSettingsPresetHEVC3840x2160WithAlpha", 3840}, {"AVOutputSettingsPresetHEVC1920x1080", 1920},
        {"AVOutputSettingsPresetHEVC1920x1080WithAlpha", 1920},
    };
    auto it = table.find(preset);
    return it == table.end() ? 1024 : it->second;
}

} // namespace CoreMediaIO
