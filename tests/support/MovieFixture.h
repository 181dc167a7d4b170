#pragma once

// Short movies made with FFmpeg's libraries for tests: MPEG-4 frames of a
// known grey level each, an optional PCM audio stream, container metadata and
// an optional start timecode (the mov muxer then writes a timecode track).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace QuilloTest {

struct MovieOptions {
    int width = 64;
    int height = 48;
    int frames = 5;
    AVRational frameRate{25, 1};
    // Degrees as av_display_rotation_set takes them: 90 stores the track matrix
    // (0, 1, -1, 0) that portrait phone movies carry.
    int rotation = 0;
    bool video = true;
    bool audio = true;
    int audioChannels = 1;
    int sampleRate = 48000;
    // Length of the audio; 0 means 0.1 s.
    double audioSeconds = 0;
    // The luma of frame i (chroma is neutral); 16 + 10 i when unset.
    std::function<int(int)> greyLevel;
    // "HH:MM:SS:FF" (";" before the frames for drop-frame) writes a timecode track.
    std::string timecode;
    std::map<std::string, std::string> metadata;
};

inline void check(int status, const char* what) {
    if (status < 0)
        throw std::runtime_error(std::string("movie fixture: ") + what);
}

inline void encodeAndWrite(AVCodecContext* codec, AVFrame* frame, AVFormatContext* format, AVStream* stream) {
    check(avcodec_send_frame(codec, frame), "send frame");
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(format, packet), "write packet");
    }
    av_packet_free(&packet);
}

inline void writeMovie(const std::filesystem::path& path, const MovieOptions& options) {
    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), "output");
    for (const auto& [key, value] : options.metadata)
        av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
    if (!options.timecode.empty())
        av_dict_set(&format->metadata, "timecode", options.timecode.c_str(), 0);

    AVStream* video = nullptr;
    AVCodecContext* v = nullptr;
    if (options.video) {
        const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        video = avformat_new_stream(format, nullptr);
        v = avcodec_alloc_context3(videoCodec);
        v->width = options.width;
        v->height = options.height;
        v->time_base = AVRational{options.frameRate.den, options.frameRate.num};
        v->framerate = options.frameRate;
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->bit_rate = 400000;
        v->qmax = 4;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(v, videoCodec, nullptr), "open video encoder");
        check(avcodec_parameters_from_context(video->codecpar, v), "video parameters");
        video->time_base = v->time_base;
        video->avg_frame_rate = v->framerate;
        if (options.rotation) {
            auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, 36));
            av_display_rotation_set(matrix, options.rotation);
        }
    }

    AVStream* audio = nullptr;
    AVCodecContext* a = nullptr;
    if (options.audio) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avformat_new_stream(format, nullptr);
        a = avcodec_alloc_context3(audioCodec);
        a->sample_rate = options.sampleRate;
        a->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&a->ch_layout, options.audioChannels);
        a->time_base = AVRational{1, options.sampleRate};
        check(avcodec_open2(a, audioCodec, nullptr), "open audio encoder");
        check(avcodec_parameters_from_context(audio->codecpar, a), "audio parameters");
        audio->time_base = a->time_base;
    }

    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "use_metadata_tags", 0);
    check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(format, &muxerOptions), "header");
    av_dict_free(&muxerOptions);

    if (v) {
        AVFrame* frame = av_frame_alloc();
        frame->format = v->pix_fmt;
        frame->width = v->width;
        frame->height = v->height;
        check(av_frame_get_buffer(frame, 0), "frame buffer");
        for (int i = 0; i < options.frames; ++i) {
            check(av_frame_make_writable(frame), "writable frame");
            const int grey = options.greyLevel ? options.greyLevel(i) : 16 + i * 10;
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < (plane ? v->height / 2 : v->height); ++y)
                    std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane ? v->width / 2 : v->width,
                                static_cast<uint8_t>(plane ? 128 : std::clamp(grey, 0, 255)));
            frame->pts = i;
            encodeAndWrite(v, frame, format, video);
        }
        encodeAndWrite(v, nullptr, format, video);
        av_frame_free(&frame);
        avcodec_free_context(&v);
    }
    if (a) {
        const int total = static_cast<int>(std::lround((options.audioSeconds > 0 ? options.audioSeconds : 0.1) *
                                                       options.sampleRate));
        AVFrame* samples = av_frame_alloc();
        samples->format = a->sample_fmt;
        samples->nb_samples = std::min(total, 4800);
        av_channel_layout_copy(&samples->ch_layout, &a->ch_layout);
        samples->sample_rate = a->sample_rate;
        check(av_frame_get_buffer(samples, 0), "sample buffer");
        for (int written = 0; written < total;) {
            check(av_frame_make_writable(samples), "writable samples");
            samples->nb_samples = std::min(total - written, 4800);
            auto* s16 = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int i = 0; i < samples->nb_samples * options.audioChannels; ++i)
                s16[i] = static_cast<int16_t>(((written * options.audioChannels + i) % 200) * 100 - 10000);
            samples->pts = written;
            encodeAndWrite(a, samples, format, audio);
            written += samples->nb_samples;
        }
        encodeAndWrite(a, nullptr, format, audio);
        av_frame_free(&samples);
        avcodec_free_context(&a);
    }
    check(av_write_trailer(format), "trailer");
    avio_closep(&format->pb);
    avformat_free_context(format);
}

} // namespace QuilloTest
