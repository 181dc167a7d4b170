#include "CoreMediaIO/Video/AVExtensions/AVAssetReader.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "CoreMediaIO/Video/Proxy/V210Scaler.h"

namespace CoreMediaIO {

struct AVAssetReader::Impl {
    std::filesystem::path url;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::optional<AVAssetReaderOutputSettings> output;
    Status status = Status::unknown;
    std::optional<std::string> error;
    bool draining = false;

    ~Impl() {
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* stream() const { return output ? format->streams[output->trackID] : nullptr; }

    void fail(const std::string& text) {
        status = Status::failed;
        error = text;
    }

    CMSampleBufferRef convertVideo() {
        const int w = frame->width, h = frame->height;
        const auto fmt = output->pixelFormat;
        auto buffer = CVPixelBuffer::make(fmt, w, h);
        if (!buffer)
            return nullptr;
        AVPixelFormat target = fmt == fourCC("420v")   ? AV_PIX_FMT_NV12
                               : fmt == fourCC("x420") ? AV_PIX_FMT_P010LE
                               : fmt == fourCC("v210") ? AV_PIX_FMT_YUV422P10LE
                                                       : AV_PIX_FMT_BGRA;
        sws = sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(frame->format), w, h, target, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
        if (!sws)
            return nullptr;
        if (target == AV_PIX_FMT_YUV422P10LE) {
            // Planar 10-bit 4:2:2 first, then packed into v210 words.
            AVFrame* planar = av_frame_alloc();
            planar->format = target;
            planar->width = w;
            planar->height = h;
            if (av_frame_get_buffer(planar, 0) < 0) {
                av_frame_free(&planar);
                return nullptr;
            }
            sws_scale(sws, frame->data, frame->linesize, 0, h, planar->data, planar->linesize);
            Texture luma, chroma;
            Texture::make(luma, TexturePixelFormat::r16Unorm, w, h);
            Texture::make(chroma, TexturePixelFormat::rg16Unorm, std::max(w / 2, 1), h);
            for (int y = 0; y < h; ++y) {
                auto* yRow = reinterpret_cast<const std::uint16_t*>(planar->data[0] + y * planar->linesize[0]);
                auto* bRow = reinterpret_cast<const std::uint16_t*>(planar->data[1] + y * planar->linesize[1]);
                auto* rRow = reinterpret_cast<const std::uint16_t*>(planar->data[2] + y * planar->linesize[2]);
                for (int x = 0; x < w; ++x) {
                    const std::uint16_t v = static_cast<std::uint16_t>((yRow[x] << 6) | (yRow[x] >> 4));
                    std::memcpy(luma.texel(x, y), &v, 2);
                }
                for (int x = 0; x < w / 2; ++x) {
                    const std::uint16_t cb = static_cast<std::uint16_t>((bRow[x] << 6) | (bRow[x] >> 4));
                    const std::uint16_t cr = static_cast<std::uint16_t>((rRow[x] << 6) | (rRow[x] >> 4));
                    std::memcpy(chroma.texel(x, y), &cb, 2);
                    std::memcpy(chroma.texel(x, y) + 2, &cr, 2);
                }
            }
            av_frame_free(&planar);
            if (!MetalV210Scaler::pack(luma, chroma, *buffer))
                return nullptr;
        } else {
            std::uint8_t* planes[4] = {};
            int strides[4] = {};
            for (std::size_t p = 0; p < buffer->planes.size() && p < 4; ++p) {
                planes[p] = buffer->planes[p].bytes.data();
                strides[p] = static_cast<int>(buffer->planes[p].bytesPerRow);
            }
            sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides);
        }
        if (frame->color_primaries != AVCOL_PRI_UNSPECIFIED)
            buffer->attachments[CVImageBufferKeys::colorPrimaries] = av_color_primaries_name(frame->color_primaries);
        if (frame->color_trc != AVCOL_TRC_UNSPECIFIED)
            buffer->attachments[CVImageBufferKeys::transferFunction] = av_color_transfer_name(frame->color_trc);
        if (frame->colorspace != AVCOL_SPC_UNSPECIFIED)
            buffer->attachments[CVImageBufferKeys::yCbCrMatrix] = av_color_space_name(frame->colorspace);
        auto sample = std::make_shared<CMSampleBuffer>();
        sample->imageBuffer = buffer;
        sample->presentationTimeStamp = ptsOf(frame);
        return sample;
    }

    CMTime ptsOf(const AVFrame* f) const {
        const auto pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts == AV_NOPTS_VALUE)
            return CMTime::invalid();
        const auto base = stream()->time_base;
        if (base.num == 1)
            return CMTime::make(pts, base.den);
        return CMTime::makeWithSeconds(double(pts) * av_q2d(base), 600000);
    }

    CMSampleBufferRef convertAudio() {
        if (!swr) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, output->channels);
            if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, output->sampleRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0)
                return nullptr;
        }
        const int capacity = swr_get_out_samples(swr, frame->nb_samples) + 32;
        auto sample = std::make_shared<CMSampleBuffer>();
        sample->channels = output->channels;
        sample->sampleRate = output->sampleRate;
        sample->audioSamples.resize(std::size_t(capacity) * output->channels);
        std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(sample->audioSamples.data())};
        const int converted =
            swr_convert(swr, out, capacity, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            return nullptr;
        sample->audioSamples.resize(std::size_t(converted) * output->channels);
        sample->presentationTimeStamp = ptsOf(frame);
        return sample;
    }
};

std::shared_ptr<AVAssetReader> AVAssetReader::make(const std::filesystem::path& url) {
    auto reader = std::shared_ptr<AVAssetReader>(new AVAssetReader);
    reader->impl_ = std::make_shared<Impl>();
    reader->impl_->url = url;
    if (avformat_open_input(&reader->impl_->format, url.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(reader->impl_->format, nullptr) < 0)
        throw AVAssetError("The movie “" + url.filename().string() + "” cannot be opened.");
    return reader;
}

bool AVAssetReader::canAdd(const AVAssetReaderOutputSettings& output) const {
    if (impl_->output || impl_->status != Status::unknown)
        return false;
    if (output.trackID < 0 || output.trackID >= static_cast<int>(impl_->format->nb_streams))
        return false;
    const auto type = impl_->format->streams[output.trackID]->codecpar->codec_type;
    if (output.mediaType == CoreMediaIO::AVMediaType::video)
        return type == AVMEDIA_TYPE_VIDEO;
    if (output.mediaType == CoreMediaIO::AVMediaType::audio)
        return type == AVMEDIA_TYPE_AUDIO && output.channels > 0 && output.sampleRate > 0;
    return false;
}

void AVAssetReader::add(const AVAssetReaderOutputSettings& output) {
    if (canAdd(output))
        impl_->output = output;
}

bool AVAssetReader::startReading() {
    auto& d = *impl_;
    if (!d.output || d.status != Status::unknown) {
        d.fail("The reader has no output.");
        return false;
    }
    const AVCodecParameters* par = d.stream()->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        d.fail(std::string("No decoder for ") + avcodec_get_name(par->codec_id) + ".");
        return false;
    }
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec || avcodec_parameters_to_context(d.codec, par) < 0 || avcodec_open2(d.codec, decoder, nullptr) < 0) {
        d.fail(std::string("The decoder for ") + avcodec_get_name(par->codec_id) + " cannot be opened.");
        return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.status = Status::reading;
    return true;
}

AVAssetReader::Status AVAssetReader::status() const { return impl_->status; }
std::optional<std::string> AVAssetReader::error() const { return impl_->error; }

CMSampleBufferRef AVAssetReader::copyNextSampleBuffer() {
    auto& d = *impl_;
    if (d.status != Status::reading)
        return nullptr;
    while (true) {
        const int received = avcodec_receive_frame(d.codec, d.frame);
        if (received == 0) {
            auto sample = d.output->mediaType == CoreMediaIO::AVMediaType::video ? d.convertVideo() : d.convertAudio();
            av_frame_unref(d.frame);
            if (!sample) {
                d.fail("A decoded sample cannot be converted.");
                return nullptr;
            }
            return sample;
        }
        if (received == AVERROR_EOF) {
            d.status = Status::completed;
            return nullptr;
        }
        if (received != AVERROR(EAGAIN)) {
            d.fail("The movie cannot be decoded.");
            return nullptr;
        }
        if (d.draining) {
            d.status = Status::completed;
            return nullptr;
        }
        // Feed the next packet of our track, or start draining at the end.
        while (true) {
            const int read = av_read_frame(d.format, d.packet);
            if (read < 0) {
                d.draining = true;
                avcodec_send_packet(d.codec, nullptr);
                break;
            }
            if (d.packet->stream_index != d.output->trackID) {
                av_packet_unref(d.packet);
                continue;
            }
            const int sent = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                d.fail("The movie cannot be decoded.");
                return nullptr;
            }
            break;
        }
    }
}

void AVAssetReader::cancelReading() {
    if (impl_->status == Status::reading || impl_->status == Status::unknown)
        impl_->status = Status::cancelled;
}

std::optional<StartTimecode> readStartTimecode(const std::filesystem::path& movie) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, movie.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<StartTimecode> result;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        int index = -1;
        for (unsigned i = 0; i < format->nb_streams && index < 0; ++i)
            if (format->streams[i]->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd'))
                index = static_cast<int>(i);
        if (index >= 0) {
            const auto* par = format->streams[index]->codecpar;
            StartTimecode tc;
            if (par->extradata && par->extradata_size >= 17) {
                tc.isDropFrame = par->extradata[7] & 1;
                tc.frameQuanta = par->extradata[16];
            }
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                const bool ours = packet->stream_index == index && packet->size >= 4;
                if (ours) {
                    const auto* p = packet->data;
                    tc.frameNumber = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3];
                    result = tc;
                }
                av_packet_unref(packet);
                if (ours)
                    break;
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return result;
}

} // namespace CoreMediaIO
