#pragma once

// A short movie made with FFmpeg's libraries: a few MPEG-4 frames and a
// stream of silence, with container metadata.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace CatalogKitTest {

struct MovieOptions {
    int width = 64;
    int height = 48;
    int frames = 5;
    // Degrees as av_display_rotation_set takes them: 90 stores the track matrix
    // (0, 1, -1, 0) that portrait phone movies carry.
    int rotation = 0;
    bool audio = true;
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

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* video = avformat_new_stream(format, nullptr);
    AVCodecContext* v = avcodec_alloc_context3(videoCodec);
    v->width = options.width;
    v->height = options.height;
    v->time_base = AVRational{1, 25};
    v->framerate = AVRational{25, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->bit_rate = 200000;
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

    AVStream* audio = nullptr;
    AVCodecContext* a = nullptr;
    if (options.audio) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avformat_new_stream(format, nullptr);
        a = avcodec_alloc_context3(audioCodec);
        a->sample_rate = 48000;
        a->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&a->ch_layout, 1);
        a->time_base = AVRational{1, 48000};
        check(avcodec_open2(a, audioCodec, nullptr), "open audio encoder");
        check(avcodec_parameters_from_context(audio->codecpar, a), "audio parameters");
        audio->time_base = a->time_base;
    }

    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "use_metadata_tags", 0);
    check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(format, &muxerOptions), "header");
    av_dict_free(&muxerOptions);

    AVFrame* frame = av_frame_alloc();
    frame->format = v->pix_fmt;
    frame->width = v->width;
    frame->height = v->height;
    check(av_frame_get_buffer(frame, 0), "frame buffer");
    for (int i = 0; i < options.frames; ++i) {
        check(av_frame_make_writable(frame), "writable frame");
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? v->height / 2 : v->height); ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane ? v->width / 2 : v->width,
                            static_cast<uint8_t>(plane ? 128 : 16 + i * 10));
        frame->pts = i;
        encodeAndWrite(v, frame, format, video);
    }
    encodeAndWrite(v, nullptr, format, video);
    if (a) {
        AVFrame* samples = av_frame_alloc();
        samples->format = a->sample_fmt;
        samples->nb_samples = 4800;
        av_channel_layout_copy(&samples->ch_layout, &a->ch_layout);
        samples->sample_rate = a->sample_rate;
        check(av_frame_get_buffer(samples, 0), "sample buffer");
        std::fill_n(samples->data[0], samples->linesize[0], 0);
        samples->pts = 0;
        encodeAndWrite(a, samples, format, audio);
        encodeAndWrite(a, nullptr, format, audio);
        av_frame_free(&samples);
        avcodec_free_context(&a);
    }
    check(av_write_trailer(format), "trailer");
    av_frame_free(&frame);
    avcodec_free_context(&v);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

} // namespace CatalogKitTest
