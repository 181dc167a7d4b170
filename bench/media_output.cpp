// Media output side by side with plain loops written directly on FFmpeg's
// libraries, in the same process and the same run:
// - the proxy writer (640 wide, H.264, AAC, mov) against a decode → scale →
//   libx264 + AAC → mov loop at the writer's own bit rate, key-frame interval,
//   profile and entropy coder, in seconds per source minute (goal: ratio ≤ 1.2);
// - the summary writer against a seek-and-decode loop over the same snapshot
//   times, each frame scaled to the summary's size and encoded into a mov
//   (goal: ratio ≤ 1.0).
// Sources of 20 and 60 seconds. Both roads share one process, so its peak
// memory says nothing about either road; no memory counter is shown.
// The ratios ours / peer are printed after the table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"
#include "CoreMediaIO/Video/Proxy/ProxyWriter.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "tests/support/MovieFixture.h"

namespace {

using namespace CoreMediaIO;

// Runs the proxy and summary writers and two hand-written FFmpeg loops over the same generated
// movies, and keeps the mean seconds of each road for a closing ratio. Movies and outputs share
// one scratch folder, made on first use and removed by main. In the peer loops an Input supplies
// decoded frames, which are scaled into one reused picture and sent to an Encoder that writes
// packets into an Output. Encoders must be opened before Output::start writes the header, and
// flushed before finish writes the trailer. The benchmarks pass their work to timed, which fills
// gSeconds for printRatios.
const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-media-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return made;
}

// A 1280 × 720 source at 25 fps with stereo audio.
std::filesystem::path source(int seconds) {
    const auto path = folder() / ("source-" + std::to_string(seconds) + ".mov");
    // A movie is written once per length and then reused, so both roads read the same file. The
    // benchmarks call this before timed, which keeps the writing out of the measurement.
    if (!std::filesystem::exists(path)) {
        QuilloTest::MovieOptions options;
        options.width = 1280;
        options.height = 720;
        options.frames = seconds * 25;
        options.audioChannels = 2;
        options.audioSeconds = seconds;
        // Levels stay between 16 and 215 and differ from one frame to the next: frame 28 is 212,
        // frame 29 is 19. The pattern repeats after 200 frames, or 8 s.
        options.greyLevel = [](int i) { return 16 + (i * 7) % 200; };
        QuilloTest::writeMovie(path, options);
    }
    return path;
}

// Seconds per run, by road and source length, for the closing ratios.
std::map<std::pair<std::string, int>, double> gSeconds;

template <typename F> void timed(benchmark::State& state, const std::string& road, int seconds, F&& work) {
    double total = 0;
    for (auto _ : state) {
        // A second clock beside the benchmark's own, because the closing ratios need the times
        // after the library has printed its table.
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Without iterations no entry is made, and printRatios then leaves the pair out. The road's
    // text is part of the key and must match what printRatios builds, such as "proxy ours".
    if (state.iterations() > 0)
        gSeconds[{road, seconds}] = total / double(state.iterations());
}

// FFmpeg reports errors as negative numbers. Zero and positive results pass, so this also suits
// calls that return an index, such as av_find_best_stream.
void check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string("peer: ") + what + " failed (" + std::to_string(result) + ")");
}

// ---- The plain FFmpeg peer ----------------------------------------------------------------------------------

struct Input {
    // The pointers start as null because the FFmpeg calls in the destructor accept null, as
    // happens for `audio` when no sound is wanted or found.
    AVFormatContext* format = nullptr;
    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;

    explicit Input(const std::filesystem::path& path, bool withAudio) {
        check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open input");
        check(avformat_find_stream_info(format, nullptr), "stream info");
        videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        check(videoIndex, "video stream");
        video = openDecoder(videoIndex);
        if (withAudio) {
            // A missing audio stream is accepted, unlike a missing video stream: `audio` stays
            // null, and peerProxy then writes a movie without sound.
            audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (audioIndex >= 0)
                audio = openDecoder(audioIndex);
        }
    }
    ~Input() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }
    AVCodecContext* openDecoder(int index) {
        const auto* parameters = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(decoder);
        // The parameters include the codec's setup data, which a mov keeps in its header rather
        // than in the packets, so they are copied before the decoder is opened.
        check(avcodec_parameters_to_context(context, parameters), "decoder parameters");
        check(avcodec_open2(context, decoder, nullptr), "open decoder");
        return context;
    }
};

struct Output {
    AVFormatContext* format = nullptr;
    explicit Output(const std::filesystem::path& path) {
        // The container is named outright instead of being guessed from the file's extension. The
        // path is kept in format->url, where start finds it.
        check(avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()), "output");
    }
    ~Output() {
        // `pb` is null until start has opened the file. Freeing the format context does not close
        // it, so that is done first.
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
    void start() {
        // The header fixes the list of streams, so the encoders must have added theirs by now.
        // Writing it may also change a stream's time base, which is why Encoder::send reads that
        // value for each packet.
        check(avio_open(&format->pb, format->url, AVIO_FLAG_WRITE), "open output");
        check(avformat_write_header(format, nullptr), "header");
    }
    // A mov's index is written here; without it players cannot find the samples. The encoders must
    // be flushed first, or their last packets would be missing.
    void finish() { check(av_write_trailer(format), "trailer"); }
};

struct Encoder {
    AVCodecContext* codec = nullptr;
    // Owned by the output's format context, so the destructor frees the codec and the packet but
    // not this.
    AVStream* stream = nullptr;
    AVPacket* packet = av_packet_alloc();
    ~Encoder() {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
    }
    // Sends `frame` (null flushes) and writes what comes out.
    void send(AVFormatContext* out, const AVFrame* frame) {
        check(avcodec_send_frame(codec, frame), "encode");
        // One frame may give no packet or several, since the encoder holds frames back to look
        // ahead and reorder them. The loop ends when it wants more input or has been fully
        // drained.
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Timestamps leave the encoder in its own time base, but the muxer reads them in the
            // stream's. From 1/25 to 1/12800, for example, 3 becomes 1536.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so it can be
            // filled again on the next turn.
            check(av_interleaved_write_frame(out, packet), "write packet");
        }
    }
};

// A bit rate or key-frame interval of 0 keeps libx264's default, as peerSummary asks. `options`
// may be null; otherwise the entries the encoder used are taken out and the caller frees the rest.
void openVideoEncoder(Encoder& e, Output& out, int width, int height, AVRational timeBase, AVRational frameRate,
                      std::int64_t bitRate, int keyFrames, AVDictionary** options) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        throw std::runtime_error("peer: no libx264");
    e.stream = avformat_new_stream(out.format, nullptr);
    e.codec = avcodec_alloc_context3(encoder);
    e.codec->width = width;
    e.codec->height = height;
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // This is the unit in which the caller numbers its frames: the source's time base for the
    // proxy, one frame duration for the summary.
    e.codec->time_base = timeBase;
    e.codec->framerate = frameRate;
    if (bitRate > 0)
        e.codec->bit_rate = bitRate;
    if (keyFrames > 0)
        e.codec->gop_size = keyFrames;
    // A mov stores the stream's parameter sets in its header, so the encoder must be told to
    // deliver them apart from the packets, and before it is opened.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(e.codec, encoder, options), "open libx264");
    // Copied after opening, because the encoder produces its header data only then.
    check(avcodec_parameters_from_context(e.stream->codecpar, e.codec), "video parameters");
    e.stream->time_base = timeBase;
}

void openAudioEncoder(Encoder& e, Output& out) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    e.stream = avformat_new_stream(out.format, nullptr);
    e.codec = avcodec_alloc_context3(encoder);
    e.codec->sample_rate = 44100;
    // Planar float is what FFmpeg's own AAC encoder takes; the resampler in peerProxy converts the
    // decoded sound to it.
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->bit_rate = 128000;
    av_channel_layout_default(&e.codec->ch_layout, 2);
    // One unit is one sample, so a sound frame's timestamp is simply the number of samples before
    // it.
    e.codec->time_base = AVRational{1, 44100};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(e.codec, encoder, nullptr), "open aac");
    check(avcodec_parameters_from_context(e.stream->codecpar, e.codec), "audio parameters");
    e.stream->time_base = e.codec->time_base;
}

// Decodes `packet` (null drains) and hands each frame to `use`.
template <typename F> void decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, F&& use) {
    // A packet the decoder refuses is passed over and the caller goes on with the next.
    if (avcodec_send_packet(decoder, packet) < 0)
        return;
    while (avcodec_receive_frame(decoder, frame) == 0) {
        use(frame);
        // The frame is reused, so `use` must finish with the data, or take its own reference,
        // before it returns.
        av_frame_unref(frame);
    }
}

// The caller owns the frame and releases it with av_frame_free. Both sides should be even, because
// the chroma planes have half the width and height.
AVFrame* pictureFrame(int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "picture buffer");
    return frame;
}

// Used by both proxy roads, so a change here moves the writer and its peer together.
ProxySettings proxySettings() {
    ProxySettings settings;
    settings.format = AVFileType::mov;
    settings.longDimension = ProxyLongDimension::w640;
    return settings;
}

// Decode → bicubic scale → libx264, decode → resample → AAC, into a mov, with
// the bit rate, key-frame interval, profile and entropy coder the proxy
// settings give this source. No timecode track, no colour tags.
void peerProxy(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath) {
    Input in(inputPath, true);
    Output out(outputPath);
    const AVStream* videoIn = in.format->streams[in.videoIndex];
    // The fallback of 25 also covers a rate of 0/0, whose quotient is not a number and so fails
    // the comparison.
    const double fps = av_q2d(videoIn->avg_frame_rate) > 0 ? av_q2d(videoIn->avg_frame_rate) : 25;
    const auto settings = proxySettings();
    std::optional<double> dataRate;
    if (videoIn->codecpar->bit_rate > 0)
        dataRate = double(videoIn->codecpar->bit_rate);
    const auto video = settings.videoSettings({double(in.video->width), double(in.video->height)}, fps, dataRate);
    const auto& properties = video.at("AVVideoCompressionPropertiesKey");
    // Clearing the lowest bit rounds an odd side down, 427 to 426 for example, as 4:2:0 pictures
    // need even sides.
    const int width = int(video.at("AVVideoWidthKey").get<double>()) & ~1;
    const int height = int(video.at("AVVideoHeightKey").get<double>()) & ~1;
    AVDictionary* options = nullptr;
    const auto profile = properties.at("AVVideoProfileLevelKey").get<std::string>();
    // rfind at position 0 tests for a prefix. Any level of the Baseline profile becomes "baseline"
    // and any other profile "high".
    av_dict_set(&options, "profile", profile.rfind("H264_Baseline", 0) == 0 ? "baseline" : "high", 0);
    av_dict_set(&options, "coder", properties.at("AVVideoH264EntropyModeKey").get<std::string>() == "CAVLC" ? "cavlc" : "cabac", 0);
    Encoder videoOut, audioOut;
    // With the source's time base, decoded timestamps can be handed to the encoder unchanged.
    openVideoEncoder(videoOut, out, width, height, videoIn->time_base, videoIn->avg_frame_rate,
                     properties.at("AVVideoAverageBitRateKey").get<std::int64_t>(),
                     int(properties.at("AVVideoMaxKeyFrameIntervalKey").get<std::int64_t>()), &options);
    av_dict_free(&options);
    if (in.audio)
        openAudioEncoder(audioOut, out);
    out.start();

    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Samples sent so far, which is also the next sound frame's timestamp: with 1024 samples a
    // frame it goes 0, 1024, 2048.
    std::int64_t samplesOut = 0;
    AVFrame* picture = pictureFrame(width, height);
    AVFrame* decoded = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    auto onPicture = [&](AVFrame* f) {
        // The scaler is built at the first frame and reused while size and pixel format stay the
        // same.
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The encoder may still hold a reference to the last picture. In that case the frame gets
        // a new buffer; otherwise scaling would overwrite a picture waiting to be encoded.
        check(av_frame_make_writable(picture), "writable picture");
        sws_scale(sws, f->data, f->linesize, 0, f->height, picture->data, picture->linesize);
        picture->pts = f->best_effort_timestamp;
        videoOut.send(out.format, picture);
    };
    auto encodeSound = [&](int count) {
        // Drops the last buffer and resets the fields, which is why format, rate and layout are
        // set again before a new buffer is requested.
        av_frame_unref(sound);
        sound->nb_samples = count;
        sound->format = audioOut.codec->sample_fmt;
        sound->sample_rate = audioOut.codec->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &audioOut.codec->ch_layout);
        check(av_frame_get_buffer(sound, 0), "sound buffer");
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), count);
        sound->pts = samplesOut;
        samplesOut += count;
        audioOut.send(out.format, sound);
    };
    auto onSound = [&](AVFrame* f) {
        // Built from the first decoded frame, which states the layout, format and rate that really
        // arrive. The fifo starts with room for four encoder frames and grows when more is
        // written.
        if (!swr) {
            check(swr_alloc_set_opts2(&swr, &audioOut.codec->ch_layout, audioOut.codec->sample_fmt,
                                      audioOut.codec->sample_rate, &f->ch_layout, AVSampleFormat(f->format),
                                      f->sample_rate, 0, nullptr),
                  "resampler");
            check(swr_init(swr), "resampler init");
            fifo = av_audio_fifo_alloc(audioOut.codec->sample_fmt, 2, audioOut.codec->frame_size * 4);
        }
        // An upper bound that includes samples still held in the resampler from earlier calls, so
        // the buffer can take whatever this call produces.
        const int capacity = swr_get_out_samples(swr, f->nb_samples);
        uint8_t** converted = nullptr;
        check(av_samples_alloc_array_and_samples(&converted, nullptr, 2, capacity, audioOut.codec->sample_fmt, 0),
              "samples");
        const int produced =
            swr_convert(swr, converted, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (produced > 0)
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), produced);
        // The first pointer holds the samples of both channels and the array of pointers is a
        // separate allocation, so there are two frees, in this order.
        av_freep(&converted[0]);
        av_freep(&converted);
        // The encoder wants full frames until the last one, but resampling gives other lengths. At
        // 48 kHz, 1024 samples would become about 941, so a second block is needed before one
        // frame of 1024 is ready.
        while (av_audio_fifo_size(fifo) >= audioOut.codec->frame_size)
            encodeSound(audioOut.codec->frame_size);
    };

    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.format, packet) >= 0) {
        if (packet->stream_index == in.videoIndex)
            decode(in.video, packet, decoded, onPicture);
        else if (in.audio && packet->stream_index == in.audioIndex)
            decode(in.audio, packet, decoded, onSound);
        av_packet_unref(packet);
    }
    // The decoder is drained before the encoder is flushed, because its last frames still have to
    // be encoded and a flushed encoder takes no more.
    decode(in.video, nullptr, decoded, onPicture);
    videoOut.send(out.format, nullptr);
    if (in.audio) {
        decode(in.audio, nullptr, decoded, onSound);
        // What is left is shorter than a full frame, which the encoder accepts as the last one.
        // The fifo is null when no sound was decoded.
        if (fifo && av_audio_fifo_size(fifo) > 0)
            encodeSound(av_audio_fifo_size(fifo));
        audioOut.send(out.format, nullptr);
    }
    out.finish();
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&sound);
    av_frame_free(&picture);
    // The fifo, resampler and scaler may still be null here, for instance without sound; their
    // free functions accept that.
    av_audio_fifo_free(fifo);
    swr_free(&swr);
    sws_freeContext(sws);
}

// The writer uses these settings directly and the peer takes its snapshot times from them, so both
// aim at the same moments.
SummaryWriterSettings summarySettings() {
    SummaryWriterSettings settings;
    settings.format = AVFileType::mov;
    settings.preset = "AVOutputSettingsPreset640x480";
    settings.captureInterval = 2;
    settings.maxThumbnailSize = Core::ThumbnailsSize::mediumLarge;
    settings.snapshotPolicies = VideoSnapshotPolicies::defaultList();
    return settings;
}

// For each snapshot time: seek to the key frame before it, decode up to the
// first frame at or past it, scale straight to the summary's 640-wide size and
// encode it with libx264 into a mov, one frame per snapshot. The summary writer
// also goes through an RGBA image of its largest thumbnail size and adds a
// timecode track; the peer has neither.
void peerSummary(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                 const std::vector<double>& times) {
    Input in(inputPath, false);
    Output out(outputPath);
    const AVStream* videoIn = in.format->streams[in.videoIndex];
    // Fits the longer side to 640: 1280 × 720 gives a scale of 0.5 and a picture of 640 × 360.
    const double scale = 640.0 / std::max(in.video->width, in.video->height);
    const int width = int(std::lround(in.video->width * scale)) & ~1;
    const int height = int(std::lround(in.video->height * scale)) & ~1;
    Encoder videoOut;
    const AVRational rate = videoIn->avg_frame_rate.num > 0 ? videoIn->avg_frame_rate : AVRational{25, 1};
    // A time base of one frame duration lets the snapshots be numbered 0, 1, 2 and play at the
    // source's frame rate: ten of them last 0.4 s at 25 fps.
    openVideoEncoder(videoOut, out, width, height, av_inv_q(rate), rate, 0, 0, nullptr);
    out.start();

    SwsContext* sws = nullptr;
    AVFrame* picture = pictureFrame(width, height);
    AVFrame* decoded = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const double frameSeconds = av_q2d(av_inv_q(rate));
    std::int64_t index = 0;
    for (const double t : times) {
        // Aiming half a frame early makes rounding harmless. For 2 s at 25 fps and a time base of
        // 1/12800 the target is 25344, between the frames at 25088 and 25600, so the second is
        // chosen.
        const auto target = std::int64_t(std::llround((t - frameSeconds / 2) / av_q2d(videoIn->time_base)));
        // At time 0 the target is negative and just the seek position is raised to 0; the first
        // frame still passes the comparison below.
        av_seek_frame(in.format, in.videoIndex, std::max<std::int64_t>(target, 0), AVSEEK_FLAG_BACKWARD);
        // Discards frames left from the previous position, and lets the decoder take packets again
        // if the last snapshot had drained it.
        avcodec_flush_buffers(in.video);
        bool found = false;
        auto use = [&](AVFrame* f) {
            // Frames before the target must be decoded because later ones refer to them, but they
            // are neither scaled nor encoded. Frames that follow the chosen one from the same
            // packet are ignored too.
            if (found || f->best_effort_timestamp < target)
                return;
            found = true;
            sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), width, height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            check(av_frame_make_writable(picture), "writable picture");
            sws_scale(sws, f->data, f->linesize, 0, f->height, picture->data, picture->linesize);
            // Numbered by snapshot, not by source time, so the summary has no gaps between its
            // pictures.
            picture->pts = index++;
            videoOut.send(out.format, picture);
        };
        while (!found && av_read_frame(in.format, packet) >= 0) {
            if (packet->stream_index == in.videoIndex)
                decode(in.video, packet, decoded, use);
            av_packet_unref(packet);
        }
        // Near the end of the file the wanted frame may still be inside the decoder, so it is
        // drained. If nothing turns up, the snapshot is left out and the numbering does not
        // advance.
        if (!found)
            decode(in.video, nullptr, decoded, use);
    }
    videoOut.send(out.format, nullptr);
    out.finish();
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&picture);
    sws_freeContext(sws);
}

// ---- The benchmarks -----------------------------------------------------------------------------------------

void perSourceMinute(benchmark::State& state, int seconds) {
    // A rate is minutes of source per second, and inverting it gives seconds per minute of source:
    // 4 s for a 20 s movie shows as 12. It must follow the timed loop, when the iteration count is
    // complete.
    state.counters["s_per_source_min"] =
        benchmark::Counter(seconds / 60.0 * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProxyWriter(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    const auto output = folder() / "proxy.mov";
    timed(state, "proxy ours", seconds, [&] {
        const auto settings = proxySettings();
        // The providers are built inside the timed work, as the peer also opens its input there.
        // The size repeats the one given in source() and has to change with it.
        auto frames = AVFFrameProvider::make(input, {}, settings.outputSize({1280, 720}), std::nullopt);
        auto audio = AVFAudioProvider::make(input);
        ProxyWriter writer(input, output, frames, audio);
        benchmark::DoNotOptimize(writer.exportWith(settings, std::nullopt));
    });
    perSourceMinute(state, seconds);
}

void BM_FFmpegLibrariesProxy(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    timed(state, "proxy peer", seconds, [&] { peerProxy(input, folder() / "peer-proxy.mov"); });
    perSourceMinute(state, seconds);
}

void BM_SummaryWriter(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    timed(state, "summary ours", seconds, [&] {
        AVFVideoSummaryWriter::make(AVURLAsset::make(input), folder() / "summary.mov", summarySettings())
            ->createSummary({});
    });
}

void BM_FFmpegLibrariesSeekLoop(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto input = source(seconds);
    // Worked out before the clock starts, so the peer's time covers seeking, decoding, scaling and
    // encoding alone.
    const auto times = summarySettings().snapshotTimes(seconds);
    timed(state, "summary peer", seconds, [&] { peerSummary(input, folder() / "peer-summary.mov", times); });
}

void printRatios() {
    std::printf("\nours / FFmpeg libraries (goal: proxy <= 1.2, summary <= 1.0)\n");
    for (const char* road : {"proxy", "summary"})
        for (const int seconds : {20, 60}) {
            const auto ours = gSeconds.find({std::string(road) + " ours", seconds});
            const auto peer = gSeconds.find({std::string(road) + " peer", seconds});
            // A filter may have left out one half of the pair, and a ratio needs both along with a
            // peer time above zero.
            if (ours == gSeconds.end() || peer == gSeconds.end() || peer->second <= 0)
                continue;
            std::printf("  %-8s %2d s source: ours %8.1f ms, peer %8.1f ms, ratio %.2f\n", road, seconds,
                        ours->second * 1e3, peer->second * 1e3, ours->second / peer->second);
        }
}

} // namespace

// The lengths 20 and 60 are repeated in printRatios, which shows no ratio for others. Real time is
// measured because encoding may run on threads that this thread's CPU time leaves out.
BENCHMARK(BM_ProxyWriter)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FFmpegLibrariesProxy)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SummaryWriter)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FFmpegLibrariesSeekLoop)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR); // the encoders' statistics would bury the table
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    std::error_code ignored;
    // folder() makes the directory on its first call, so a run whose filter matches nothing
    // creates it here and removes it at once. A failed removal is ignored, as the results are
    // already printed.
    std::filesystem::remove_all(folder(), ignored);
}
