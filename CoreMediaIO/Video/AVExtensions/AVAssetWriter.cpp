#include "CoreMediaIO/Video/AVExtensions/AVAssetWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "Platform/Foundation/UUID.h"

namespace CoreMediaIO {

namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

double number(const nlohmann::json& settings, const char* key, double fallback) {
    if (settings.is_object() && settings.contains(key) && settings.at(key).is_number())
        return settings.at(key).get<double>();
    return fallback;
}

std::string text(const nlohmann::json& settings, const char* key, const std::string& fallback) {
    if (settings.is_object() && settings.contains(key) && settings.at(key).is_string())
        return settings.at(key).get<std::string>();
    return fallback;
}

AVRational reduced(std::int64_t num, std::int64_t den) {
    AVRational r{};
    av_reduce(&r.num, &r.den, num, den, INT32_MAX);
    return r;
}

std::uint32_t readBig32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void writeBig32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t value) {
    b[at] = static_cast<unsigned char>(value >> 24);
    b[at + 1] = static_cast<unsigned char>(value >> 16);
    b[at + 2] = static_cast<unsigned char>(value >> 8);
    b[at + 3] = static_cast<unsigned char>(value);
}

struct Box {
    std::size_t offset = 0, size = 0, header = 8;
    std::string type;
};

// The 32-bit-sized boxes in [from, to) of a buffer; stops at the first that does not fit.
std::vector<Box> childBoxes(const std::vector<unsigned char>& b, std::size_t from, std::size_t to) {
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        const std::size_t size = readBig32(b, from);
        if (size < 8 || size > to - from)
            break;
        boxes.push_back({from, size, 8, std::string(reinterpret_cast<const char*>(&b[from + 4]), 4)});
        from += size;
    }
    return boxes;
}

std::optional<Box> child(const std::vector<unsigned char>& b, const Box& parent, const std::string& type) {
    for (const auto& box : childBoxes(b, parent.offset + parent.header, parent.offset + parent.size))
        if (box.type == type)
            return box;
    return std::nullopt;
}

// What FFmpeg's muxer leaves out of a timecode track it did not make itself: the sample description's
// drop-frame and 24-hour flags and frame count, and the video track's reference to it ("tref"/"tmcd").
// The movie box is the file's last box, so it can grow in place.
struct TimecodeTrackPatch {
    int timecodeStream = -1;
    TimecodeFormatDescription description;
    std::vector<int> videoStreams;
};

void completeTimecodeTracks(const std::filesystem::path& file, const std::vector<TimecodeTrackPatch>& patches) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!io || patches.empty())
        return;
    io.seekg(0, std::ios::end);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(io.tellg());
    std::uint64_t offset = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> moovAt;
    while (offset + 8 <= fileSize) {
        unsigned char head[16] = {};
        io.seekg(static_cast<std::streamoff>(offset));
        io.read(reinterpret_cast<char*>(head), 16);
        std::uint64_t boxSize = (std::uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (boxSize == 1) {
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = boxSize << 8 | head[i];
        } else if (boxSize == 0) {
            boxSize = fileSize - offset;
        }
        if (boxSize < 8 || boxSize > fileSize - offset)
            return;
        if (std::memcmp(head + 4, "moov", 4) == 0 && (std::uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3]) > 1)
            moovAt = {offset, boxSize};
        offset += boxSize;
    }
    // Only a last, 32-bit-sized movie box of a sane size is rewritten.
    if (!moovAt || moovAt->first + moovAt->second != fileSize || moovAt->second > (std::uint64_t(1) << 26))
        return;
    std::vector<unsigned char> moov(static_cast<std::size_t>(moovAt->second));
    io.clear();
    io.seekg(static_cast<std::streamoff>(moovAt->first));
    io.read(reinterpret_cast<char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    if (!io)
        return;
    const Box root{0, moov.size(), 8, "moov"};
    std::vector<Box> traks;
    for (const auto& box : childBoxes(moov, 8, moov.size()))
        if (box.type == "trak")
            traks.push_back(box);
    auto trackID = [&](const Box& trak) -> std::optional<std::uint32_t> {
        const auto tkhd = child(moov, trak, "tkhd");
        if (!tkhd || tkhd->size < 32)
            return std::nullopt;
        const bool version1 = moov[tkhd->offset + 8] == 1;
        const std::size_t at = tkhd->offset + 8 + 4 + (version1 ? 16 : 8);
        if (at + 4 > tkhd->offset + tkhd->size)
            return std::nullopt;
        return readBig32(moov, at);
    };
    // FFmpeg's muxer numbers the tracks by stream (index + 1) and leaves out those without samples.
    auto trakOfStream = [&](int stream) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < traks.size(); ++i)
            if (trackID(traks[i]) == static_cast<std::uint32_t>(stream + 1))
                return i;
        return std::nullopt;
    };
    // Sample descriptions first: they do not change any size.
    for (const auto& patch : patches) {
        const auto index = trakOfStream(patch.timecodeStream);
        if (!index)
            continue;
        const auto& trak = traks[*index];
        static const unsigned char entry[] = {'t', 'm', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        const auto begin = moov.begin() + static_cast<std::ptrdiff_t>(trak.offset);
        const auto end = begin + static_cast<std::ptrdiff_t>(trak.size);
        const auto at = std::search(begin, end, std::begin(entry), std::end(entry));
        if (at == end || end - at < 29)
            continue;
        const auto flagsOffset = static_cast<std::size_t>(at - moov.begin()) + 16;
        writeBig32(moov, flagsOffset, patch.description.timecodeFlags);
        if (patch.description.frameQuanta > 0 && patch.description.frameQuanta < 256)
            moov[flagsOffset + 12] = static_cast<unsigned char>(patch.description.frameQuanta);
    }
    // Then the references, from the last track backwards so that earlier offsets stay right.
    std::vector<std::pair<std::size_t, std::uint32_t>> references;
    for (const auto& patch : patches) {
        if (!trakOfStream(patch.timecodeStream))
            continue;
        const auto timecodeID = static_cast<std::uint32_t>(patch.timecodeStream + 1);
        for (const int video : patch.videoStreams)
            if (const auto index = trakOfStream(video); index && !child(moov, traks[*index], "tref"))
                references.emplace_back(*index, timecodeID);
    }
    std::sort(references.begin(), references.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [video, timecodeID] : references) {
        const auto& trak = traks[video];
        const auto tkhd = child(moov, trak, "tkhd");
        if (!tkhd)
            continue;
        std::vector<unsigned char> tref(20, 0);
        writeBig32(tref, 0, 20);
        std::memcpy(&tref[4], "tref", 4);
        writeBig32(tref, 8, 12);
        std::memcpy(&tref[12], "tmcd", 4);
        writeBig32(tref, 16, timecodeID);
        moov.insert(moov.begin() + static_cast<std::ptrdiff_t>(tkhd->offset + tkhd->size), tref.begin(), tref.end());
        writeBig32(moov, trak.offset, static_cast<std::uint32_t>(trak.size + tref.size()));
    }
    writeBig32(moov, root.offset, static_cast<std::uint32_t>(moov.size()));
    io.clear();
    io.seekp(static_cast<std::streamoff>(moovAt->first));
    io.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
}

} // namespace

std::optional<std::string> muxerName(const std::string& fileType) {
    if (fileType == AVFileType::mov)
        return std::string("mov");
    if (fileType == AVFileType::mp4 || fileType == AVFileType::m4v)
        return std::string("mp4");
    return std::nullopt;
}

bool containerHoldsTimecode(const std::string& fileType) { return fileType == AVFileType::mov; }

std::optional<nlohmann::json> outputSettingsAssistantVideoSettings(const std::string& preset) {
    static const std::map<std::string, std::tuple<const char*, int, int>> presets = {
        {"AVOutputSettingsPreset640x480", {AVVideoCodecType::h264, 640, 480}},
        {"AVOutputSettingsPreset960x540", {AVVideoCodecType::h264, 960, 540}},
        {"AVOutputSettingsPreset1280x720", {AVVideoCodecType::h264, 1280, 720}},
        {"AVOutputSettingsPreset1920x1080", {AVVideoCodecType::h264, 1920, 1080}},
        {"AVOutputSettingsPreset3840x2160", {AVVideoCodecType::h264, 3840, 2160}},
        {"AVOutputSettingsPresetHEVC1920x1080", {AVVideoCodecType::hevc, 1920, 1080}},
        {"AVOutputSettingsPresetHEVC1920x1080WithAlpha", {AVVideoCodecType::hevc, 1920, 1080}},
        {"AVOutputSettingsPresetHEVC3840x2160", {AVVideoCodecType::hevc, 3840, 2160}},
        {"AVOutputSettingsPresetHEVC3840x2160WithAlpha", {AVVideoCodecType::hevc, 3840, 2160}},
    };
    const auto found = presets.find(preset);
    if (found == presets.end())
        return std::nullopt;
    const auto& [codec, width, height] = found->second;
    return nlohmann::json{{"AVVideoCodecKey", codec}, {"AVVideoWidthKey", width}, {"AVVideoHeightKey", height}};
}

// ---------------------------------------------------------------------------------------------------------------

struct AVAssetWriter::Impl {
    mutable std::mutex mutex;
    std::filesystem::path url;
    std::filesystem::path temporaryURL;
    std::string fileType;
    AVFormatContext* format = nullptr;
    Status status = Status::unknown;
    std::optional<std::string> error;
    bool headerWritten = false;
    bool starting = false;
    std::vector<std::shared_ptr<AVAssetWriterInput>> inputs;
    // Packets that arrive before every encoder is open.
    std::deque<std::pair<PacketPtr, AVRational>> pending;
    // The last packet of each stream, held back so that the session end can stretch it.
    std::map<int, PacketPtr> held;
    std::map<int, std::int64_t> streamEnd;
    std::map<int, std::int64_t> lastDelta;
    std::optional<CMTime> sessionEnd;
    std::int64_t refusedVideoFrames = 0;
    Faults* faults = nullptr;
    std::int32_t* movieTimeScale = nullptr;

    ~Impl() { closeAndRemove(); }

    void fail(const std::string& message) {
        if (status == Status::writing || status == Status::unknown) {
            status = Status::failed;
            error = message;
        }
    }
    void closeAndRemove() {
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        std::error_code ignored;
        if (!temporaryURL.empty())
            std::filesystem::remove(temporaryURL, ignored);
    }
    bool writeNow(PacketPtr packet);
    bool submit(PacketPtr packet);
    bool tryWriteHeader();
};

struct AVAssetWriterInput::Impl {
    mutable std::mutex mutex;
    AVMediaType mediaType = AVMediaType::other;
    nlohmann::json settings;
    std::optional<TimecodeFormatDescription> formatHint;
    std::weak_ptr<AVAssetWriter::Impl> writer;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    bool finished = false;
    std::atomic<bool> opened{false};
    double expectedFrameRate = 0;
    // Video
    SwsContext* sws = nullptr;
    AVPixelFormat encoderFormat = AV_PIX_FMT_NONE;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    // Audio
    SwrContext* swr = nullptr;
    int swrRate = 0, swrChannels = 0;
    AVAudioFifo* fifo = nullptr;
    std::int64_t nextAudioPts = AV_NOPTS_VALUE;

    ~Impl() {
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
        avcodec_free_context(&codec);
    }

    bool needsEncoder() const { return mediaType == AVMediaType::video || mediaType == AVMediaType::audio; }
    AVRational timeBase() const { return stream ? stream->time_base : AVRational{1, 600}; }
    bool openVideo(int width, int height, const std::map<std::string, std::string>& attachments);
    bool openAudio();
    bool drain(const std::shared_ptr<AVAssetWriter::Impl>& owner);
    bool encodeFrame(const std::shared_ptr<AVAssetWriter::Impl>& owner, AVFrame* frame);
    bool encodeAudioFromFifo(const std::shared_ptr<AVAssetWriter::Impl>& owner, bool flush);
    FramePtr convert(const CVPixelBuffer& buffer);
};

bool AVAssetWriter::Impl::writeNow(PacketPtr packet) {
    const int index = packet->stream_index;
    const auto end = packet->pts + std::max<std::int64_t>(packet->duration, 0);
    auto& knownEnd = streamEnd[index];
    knownEnd = std::max(knownEnd, end);
    auto previous = std::move(held[index]);
    if (previous && packet->dts != AV_NOPTS_VALUE && previous->dts != AV_NOPTS_VALUE && packet->dts > previous->dts)
        lastDelta[index] = packet->dts - previous->dts;
    held[index] = std::move(packet);
    if (!previous)
        return true;
    // The encoder leaves some durations unset: the track would end a frame early.
    if (previous->duration <= 0)
        previous->duration = lastDelta[index];
    knownEnd = std::max(knownEnd, previous->pts + previous->duration);
    const int result = av_write_frame(format, previous.get());
    if (result < 0) {
        fail("The movie cannot be written: " + averror(result));
        return false;
    }
    return true;
}

bool AVAssetWriter::Impl::submit(PacketPtr packet) {
    if (status != Status::writing)
        return false;
    if (!headerWritten) {
        const auto base = format->streams[packet->stream_index]->time_base;
        pending.emplace_back(std::move(packet), base);
        return true;
    }
    return writeNow(std::move(packet));
}

bool AVAssetWriter::Impl::tryWriteHeader() {
    if (headerWritten)
        return true;
    for (const auto& input : inputs)
        if (input->impl().needsEncoder() && !input->impl().opened)
            return true;
    AVDictionary* options = nullptr;
    if (movieTimeScale && *movieTimeScale > 0)
        av_dict_set_int(&options, "movie_timescale", *movieTimeScale, 0);
    for (const auto& input : inputs)
        if (input->mediaType() == AVMediaType::video && input->mediaTimeScale > 0)
            av_dict_set_int(&options, "video_track_timescale", input->mediaTimeScale, 0);
    const int result = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (result < 0) {
        fail("The movie header cannot be written: " + averror(result));
        return false;
    }
    headerWritten = true;
    while (!pending.empty()) {
        auto [packet, base] = std::move(pending.front());
        pending.pop_front();
        // The muxer may have changed the stream's time base.
        av_packet_rescale_ts(packet.get(), base, format->streams[packet->stream_index]->time_base);
        if (!writeNow(std::move(packet)))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::make(AVMediaType mediaType) {
    return make(mediaType, nlohmann::json(nullptr), std::nullopt);
}

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::make(AVMediaType mediaType, const nlohmann::json& outputSettings,
                                                             std::optional<TimecodeFormatDescription> sourceFormatHint) {
    auto input = std::shared_ptr<AVAssetWriterInput>(new AVAssetWriterInput);
    input->impl_ = std::make_unique<Impl>();
    input->impl_->mediaType = mediaType;
    input->impl_->settings = outputSettings;
    input->impl_->formatHint = std::move(sourceFormatHint);
    return input;
}

AVAssetWriterInput::~AVAssetWriterInput() = default;

AVMediaType AVAssetWriterInput::mediaType() const { return impl_->mediaType; }

bool AVAssetWriterInput::isReadyForMoreMediaData() const {
    auto owner = impl_->writer.lock();
    if (!owner)
        return false;
    {
        std::lock_guard lock(owner->mutex);
        if (owner->status != AVAssetWriter::Status::writing)
            return false;
        if (owner->faults && owner->faults->notReady && owner->faults->notReady(impl_->mediaType))
            return false;
    }
    std::lock_guard lock(impl_->mutex);
    return !impl_->finished;
}

void AVAssetWriterInput::markAsFinished() {
    std::lock_guard lock(impl_->mutex);
    impl_->finished = true;
}

void AVAssetWriterInput::addTrackAssociation(const std::shared_ptr<AVAssetWriterInput>& withTrackOfInput,
                                             const std::string& type) {
    if (type == AVTrackAssociationTypeTimecode)
        associations_.push_back(withTrackOfInput);
}

bool AVAssetWriterInput::Impl::openVideo(int width, int height, const std::map<std::string, std::string>& attachments) {
    const std::string codecType = text(settings, "AVVideoCodecKey", AVVideoCodecType::h264);
    const AVCodec* encoder = nullptr;
    std::uint32_t tag = 0;
    if (codecType == AVVideoCodecType::hevc) {
        encoder = avcodec_find_encoder_by_name("libx265");
        encoderFormat = AV_PIX_FMT_YUV420P10LE;
        tag = MKTAG('h', 'v', 'c', '1');
    } else if (codecType == AVVideoCodecType::proRes422Proxy) {
        encoder = avcodec_find_encoder_by_name("prores_ks");
        encoderFormat = AV_PIX_FMT_YUV422P10LE;
        tag = MKTAG('a', 'p', 'c', 'o');
    } else {
        encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder)
            encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
        encoderFormat = AV_PIX_FMT_YUV420P;
        tag = MKTAG('a', 'v', 'c', '1');
    }
    if (!encoder)
        return false;
    // 4:2:0 and 4:2:2 need even sides.
    width = std::max(2, width & ~1);
    height = std::max(2, height & ~1);
    codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = encoderFormat;
    codec->time_base = stream->time_base;
    const auto& properties = settings.is_object() && settings.contains("AVVideoCompressionPropertiesKey")
                                 ? settings.at("AVVideoCompressionPropertiesKey")
                                 : nlohmann::json::object();
    const double bitRate = number(properties, "AVVideoAverageBitRateKey", 0);
    if (bitRate > 0)
        codec->bit_rate = static_cast<std::int64_t>(bitRate);
    const double keyFrames = number(properties, "AVVideoMaxKeyFrameIntervalKey", 0);
    if (keyFrames >= 1)
        codec->gop_size = static_cast<int>(std::min(keyFrames, 600.0));
    if (properties.is_object() && properties.contains("AVVideoAllowFrameReorderingKey") &&
        properties.at("AVVideoAllowFrameReorderingKey").is_boolean() &&
        !properties.at("AVVideoAllowFrameReorderingKey").get<bool>())
        codec->max_b_frames = 0;
    const double expectedRate = number(properties, "AVVideoExpectedSourceFrameRateKey", expectedFrameRate > 0 ? expectedFrameRate : 30);
    if (expectedRate > 0 && std::isfinite(expectedRate))
        codec->framerate = av_d2q(expectedRate, 100000);
    auto colour = [&](const char* key) -> std::string {
        auto found = attachments.find(key);
        return found == attachments.end() ? std::string() : found->second;
    };
    if (const auto primaries = av_color_primaries_from_name(colour(CVImageBufferKeys::colorPrimaries).c_str()); primaries >= 0)
        codec->color_primaries = static_cast<AVColorPrimaries>(primaries);
    if (const auto transfer = av_color_transfer_from_name(colour(CVImageBufferKeys::transferFunction).c_str()); transfer >= 0)
        codec->color_trc = static_cast<AVColorTransferCharacteristic>(transfer);
    if (const auto matrix = av_color_space_from_name(colour(CVImageBufferKeys::yCbCrMatrix).c_str()); matrix >= 0)
        codec->colorspace = static_cast<AVColorSpace>(matrix);
    if (auto* owner = writer.lock().get(); owner && owner->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    const std::string profile = text(properties, "AVVideoProfileLevelKey", "");
    if (codecType == AVVideoCodecType::h264) {
        if (profile.rfind("H264_Baseline", 0) == 0)
            av_dict_set(&options, "profile", "baseline", 0);
        else if (profile.rfind("H264_High", 0) == 0)
            av_dict_set(&options, "profile", "high", 0);
        const std::string entropy = text(properties, "AVVideoH264EntropyModeKey", "");
        if (entropy == "CAVLC")
            av_dict_set(&options, "coder", "cavlc", 0);
        else if (entropy == "CABAC")
            av_dict_set(&options, "coder", "cabac", 0);
    } else if (codecType == AVVideoCodecType::hevc) {
        // Without reordering: FFmpeg 5.1's mov muxer refuses some of x265's reordered timestamp pairs.
        av_dict_set(&options, "x265-params", "log-level=error:bframes=0", 0);
        if (profile.rfind("HEVC_Main10", 0) == 0)
            av_dict_set(&options, "profile", "main10", 0);
    } else if (codecType == AVVideoCodecType::proRes422Proxy) {
        av_dict_set(&options, "profile", "proxy", 0);
        av_dict_set(&options, "vendor", "apl0", 0);
    }
    const int result = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (result < 0)
        return false;
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return false;
    stream->codecpar->codec_tag = tag;
    opened = true;
    return true;
}

bool AVAssetWriterInput::Impl::openAudio() {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return false;
    codec = avcodec_alloc_context3(encoder);
    codec->sample_rate = static_cast<int>(number(settings, "AVSampleRateKey", 44100));
    av_channel_layout_default(&codec->ch_layout, static_cast<int>(number(settings, "AVNumberOfChannelsKey", 2)));
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->bit_rate = static_cast<std::int64_t>(number(settings, "AVEncoderBitRateKey", 128000));
    codec->time_base = AVRational{1, codec->sample_rate};
    if (auto* owner = writer.lock().get(); owner && owner->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0)
        return false;
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return false;
    stream->time_base = codec->time_base;
    fifo = av_audio_fifo_alloc(codec->sample_fmt, codec->ch_layout.nb_channels, codec->frame_size * 4);
    opened = fifo != nullptr;
    return opened;
}

bool AVAssetWriterInput::Impl::drain(const std::shared_ptr<AVAssetWriter::Impl>& owner) {
    PacketPtr packet(av_packet_alloc());
    while (true) {
        const int result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        PacketPtr out(av_packet_alloc());
        av_packet_move_ref(out.get(), packet.get());
        std::lock_guard lock(owner->mutex);
        if (!owner->submit(std::move(out)))
            return false;
    }
}

bool AVAssetWriterInput::Impl::encodeFrame(const std::shared_ptr<AVAssetWriter::Impl>& owner, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    return drain(owner);
}

FramePtr AVAssetWriterInput::Impl::convert(const CVPixelBuffer& buffer) {
    if (buffer.planes.empty() || buffer.width == 0 || buffer.height == 0)
        return nullptr;
    const int w = static_cast<int>(buffer.width), h = static_cast<int>(buffer.height);
    FramePtr source(av_frame_alloc());
    source->width = w;
    source->height = h;
    const auto fmt = buffer.pixelFormat;
    auto planeFits = [&](std::size_t plane, std::size_t rowBytes, std::size_t rows) {
        return plane < buffer.planes.size() && buffer.planes[plane].bytesPerRow >= rowBytes &&
               buffer.planes[plane].bytes.size() >= buffer.planes[plane].bytesPerRow * rows;
    };
    const std::size_t cw = (buffer.width + 1) / 2, ch = (buffer.height + 1) / 2;
    if (fmt == fourCC("420v") || fmt == fourCC("420f")) {
        if (!planeFits(0, buffer.width, buffer.height) || !planeFits(1, cw * 2, ch))
            return nullptr;
        source->format = AV_PIX_FMT_NV12;
    } else if (fmt == fourCC("x420")) {
        if (!planeFits(0, buffer.width * 2, buffer.height) || !planeFits(1, cw * 4, ch))
            return nullptr;
        source->format = AV_PIX_FMT_P010LE;
    } else if (fmt == fourCC("BGRA")) {
        if (!planeFits(0, buffer.width * 4, buffer.height))
            return nullptr;
        source->format = AV_PIX_FMT_BGRA;
    } else if (fmt == 32) {
        if (!planeFits(0, buffer.width * 4, buffer.height))
            return nullptr;
        source->format = AV_PIX_FMT_ARGB;
    } else if (fmt == fourCC("v210")) {
        if (!planeFits(0, ((buffer.width + 5) / 6) * 16, buffer.height))
            return nullptr;
        // Unpacked into planar 10-bit 4:2:2: six pixels in four little-endian words.
        source->format = AV_PIX_FMT_YUV422P10LE;
        if (av_frame_get_buffer(source.get(), 0) < 0)
            return nullptr;
        for (int y = 0; y < h; ++y) {
            const auto* row = buffer.planes[0].bytes.data() + buffer.planes[0].bytesPerRow * y;
            auto* luma = reinterpret_cast<std::uint16_t*>(source->data[0] + source->linesize[0] * y);
            auto* cb = reinterpret_cast<std::uint16_t*>(source->data[1] + source->linesize[1] * y);
            auto* cr = reinterpret_cast<std::uint16_t*>(source->data[2] + source->linesize[2] * y);
            int yi = 0, ci = 0;
            for (int group = 0; yi < w; ++group) {
                std::uint32_t word[4];
                std::memcpy(word, row + group * 16, 16);
                const std::uint16_t v[12] = {
                    std::uint16_t(word[0] & 0x3FF), std::uint16_t(word[0] >> 10 & 0x3FF), std::uint16_t(word[0] >> 20 & 0x3FF),
                    std::uint16_t(word[1] & 0x3FF), std::uint16_t(word[1] >> 10 & 0x3FF), std::uint16_t(word[1] >> 20 & 0x3FF),
                    std::uint16_t(word[2] & 0x3FF), std::uint16_t(word[2] >> 10 & 0x3FF), std::uint16_t(word[2] >> 20 & 0x3FF),
                    std::uint16_t(word[3] & 0x3FF), std::uint16_t(word[3] >> 10 & 0x3FF), std::uint16_t(word[3] >> 20 & 0x3FF)};
                // Cb Y Cr Y | Cb Y Cr Y | Cb Y Cr Y
                for (int pair = 0; pair < 3 && yi < w; ++pair) {
                    const int base = pair * 4;
                    if (ci < (w + 1) / 2) {
                        cb[ci] = v[base];
                        cr[ci] = v[base + 2];
                        ++ci;
                    }
                    luma[yi++] = v[base + 1];
                    if (yi < w)
                        luma[yi++] = v[base + 3];
                }
            }
        }
        return source;
    } else {
        return nullptr;
    }
    for (std::size_t p = 0; p < buffer.planes.size() && p < 4; ++p) {
        source->data[p] = const_cast<std::uint8_t*>(buffer.planes[p].bytes.data());
        source->linesize[p] = static_cast<int>(buffer.planes[p].bytesPerRow);
    }
    return source;
}

bool AVAssetWriterInput::appendPixelBuffer(const CVPixelBufferRef& pixelBuffer, const CMTime& presentationTime) {
    auto owner = impl_->writer.lock();
    if (!owner || !pixelBuffer || !presentationTime.isValid())
        return false;
    {
        std::lock_guard lock(owner->mutex);
        if (owner->status != AVAssetWriter::Status::writing)
            return false;
        if (owner->faults && owner->faults->refuseAppend && owner->faults->refuseAppend(AVMediaType::video, presentationTime)) {
            ++owner->refusedVideoFrames;
            return false;
        }
    }
    std::lock_guard lock(impl_->mutex);
    auto& in = *impl_;
    if (in.finished || in.mediaType != AVMediaType::video)
        return false;
    auto refuse = [&] {
        std::lock_guard writerLock(owner->mutex);
        ++owner->refusedVideoFrames;
        return false;
    };
    if (!in.opened) {
        const double width = number(in.settings, "AVVideoWidthKey", double(pixelBuffer->width));
        const double height = number(in.settings, "AVVideoHeightKey", double(pixelBuffer->height));
        if (!(width >= 1) || !(height >= 1) || width > 16384 || height > 16384 ||
            !in.openVideo(static_cast<int>(width), static_cast<int>(height), pixelBuffer->attachments)) {
            std::lock_guard writerLock(owner->mutex);
            owner->fail("The video encoder cannot be opened.");
            return false;
        }
        std::lock_guard writerLock(owner->mutex);
        if (!owner->tryWriteHeader())
            return false;
    }
    const auto pts = av_rescale_q(presentationTime.value, AVRational{1, presentationTime.timescale}, in.codec->time_base);
    if (in.lastPts != AV_NOPTS_VALUE && pts <= in.lastPts)
        return refuse();
    auto source = in.convert(*pixelBuffer);
    if (!source)
        return refuse();
    FramePtr frame(av_frame_alloc());
    frame->format = in.encoderFormat;
    frame->width = in.codec->width;
    frame->height = in.codec->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return refuse();
    in.sws = sws_getCachedContext(in.sws, source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                  frame->width, frame->height, in.encoderFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!in.sws)
        return refuse();
    sws_scale(in.sws, source->data, source->linesize, 0, source->height, frame->data, frame->linesize);
    frame->pts = pts;
    frame->color_primaries = in.codec->color_primaries;
    frame->color_trc = in.codec->color_trc;
    frame->colorspace = in.codec->colorspace;
    if (!in.encodeFrame(owner, frame.get()))
        return refuse();
    in.lastPts = pts;
    return true;
}

bool AVAssetWriterInput::Impl::encodeAudioFromFifo(const std::shared_ptr<AVAssetWriter::Impl>& owner, bool flush) {
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(fifo));
        FramePtr frame(av_frame_alloc());
        frame->nb_samples = count;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) < count)
            return false;
        frame->pts = nextAudioPts;
        nextAudioPts += count;
        if (!encodeFrame(owner, frame.get()))
            return false;
    }
    return true;
}

bool AVAssetWriterInput::append(const CMSampleBufferRef& sampleBuffer) {
    auto owner = impl_->writer.lock();
    if (!owner || !sampleBuffer)
        return false;
    {
        std::lock_guard lock(owner->mutex);
        if (owner->status != AVAssetWriter::Status::writing)
            return false;
        if (owner->faults && owner->faults->refuseAppend &&
            owner->faults->refuseAppend(impl_->mediaType, sampleBuffer->presentationTimeStamp))
            return false;
    }
    std::lock_guard lock(impl_->mutex);
    auto& in = *impl_;
    if (in.finished || in.mediaType != AVMediaType::audio || !in.opened)
        return false;
    const auto& buffer = *sampleBuffer;
    if (buffer.channels <= 0 || buffer.sampleRate <= 0 || buffer.frameCount() == 0)
        return true;
    if (!in.swr || in.swrRate != buffer.sampleRate || in.swrChannels != buffer.channels) {
        swr_free(&in.swr);
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, buffer.channels);
        if (swr_alloc_set_opts2(&in.swr, &in.codec->ch_layout, in.codec->sample_fmt, in.codec->sample_rate, &inLayout,
                                AV_SAMPLE_FMT_S16, buffer.sampleRate, 0, nullptr) < 0 ||
            swr_init(in.swr) < 0) {
            swr_free(&in.swr);
            return false;
        }
        in.swrRate = buffer.sampleRate;
        in.swrChannels = buffer.channels;
    }
    if (in.nextAudioPts == AV_NOPTS_VALUE) {
        const auto& t = buffer.presentationTimeStamp;
        in.nextAudioPts = t.isValid() && t.value > 0
                              ? av_rescale_q(t.value, AVRational{1, t.timescale}, AVRational{1, in.codec->sample_rate})
                              : 0;
    }
    const int inCount = static_cast<int>(buffer.frameCount());
    const int outCapacity = swr_get_out_samples(in.swr, inCount);
    if (outCapacity <= 0)
        return true;
    FramePtr converted(av_frame_alloc());
    converted->nb_samples = outCapacity;
    converted->format = in.codec->sample_fmt;
    converted->sample_rate = in.codec->sample_rate;
    av_channel_layout_copy(&converted->ch_layout, &in.codec->ch_layout);
    if (av_frame_get_buffer(converted.get(), 0) < 0)
        return false;
    const std::uint8_t* inData[1] = {reinterpret_cast<const std::uint8_t*>(buffer.audioSamples.data())};
    const int produced = swr_convert(in.swr, converted->data, outCapacity, inData, inCount);
    if (produced < 0)
        return false;
    if (produced > 0 && av_audio_fifo_write(in.fifo, reinterpret_cast<void**>(converted->data), produced) < produced)
        return false;
    return in.encodeAudioFromFifo(owner, false);
}

bool AVAssetWriterInput::append(const TimecodeSampleBuffer& sampleBuffer) {
    auto owner = impl_->writer.lock();
    if (!owner || !sampleBuffer.data || sampleBuffer.data->empty() || !sampleBuffer.presentationTime.isValid())
        return false;
    std::lock_guard inputLock(impl_->mutex);
    if (impl_->finished || impl_->mediaType != AVMediaType::timecode)
        return false;
    std::lock_guard lock(owner->mutex);
    if (owner->status != AVAssetWriter::Status::writing)
        return false;
    if (owner->faults && owner->faults->refuseAppend &&
        owner->faults->refuseAppend(AVMediaType::timecode, sampleBuffer.presentationTime))
        return false;
    PacketPtr packet(av_packet_alloc());
    if (av_new_packet(packet.get(), static_cast<int>(sampleBuffer.data->size())) < 0)
        return false;
    std::memcpy(packet->data, sampleBuffer.data->data(), sampleBuffer.data->size());
    const auto base = impl_->stream->time_base;
    const auto& p = sampleBuffer.presentationTime;
    packet->pts = packet->dts = av_rescale_q(p.value, AVRational{1, p.timescale}, base);
    if (sampleBuffer.duration.isValid())
        packet->duration = av_rescale_q(sampleBuffer.duration.value, AVRational{1, sampleBuffer.duration.timescale}, base);
    packet->stream_index = impl_->stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    if (impl_->lastPts != AV_NOPTS_VALUE && packet->dts <= impl_->lastPts)
        return false;
    impl_->lastPts = packet->dts;
    return owner->submit(std::move(packet));
}

// ---------------------------------------------------------------------------------------------------------------

std::shared_ptr<AVAssetWriter> AVAssetWriter::make(const std::filesystem::path& outputURL, const std::string& fileType) {
    const auto muxer = muxerName(fileType);
    if (!muxer)
        throw AVAssetWriterError("The file type “" + fileType + "” is not supported.");
    // The folder may be made later, before writing starts.
    const auto folder = outputURL.parent_path().empty() ? std::filesystem::path(".") : outputURL.parent_path();
    auto writer = std::shared_ptr<AVAssetWriter>(new AVAssetWriter);
    writer->impl_ = std::make_shared<Impl>();
    auto& impl = *writer->impl_;
    impl.url = outputURL;
    impl.fileType = fileType;
    impl.temporaryURL = folder / ("." + outputURL.filename().string() + "." + Platform::UUID().uuidString() + ".partial");
    impl.faults = &writer->faults;
    impl.movieTimeScale = &writer->movieTimeScale;
    if (avformat_alloc_output_context2(&impl.format, nullptr, muxer->c_str(), nullptr) < 0 || !impl.format)
        throw AVAssetWriterError("The movie writer cannot be created.");
    return writer;
}

AVAssetWriter::~AVAssetWriter() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults = nullptr;
    impl_->movieTimeScale = nullptr;
    if (impl_->status != Status::completed) {
        impl_->held.clear();
        impl_->pending.clear();
        impl_->closeAndRemove();
    }
}

const std::filesystem::path& AVAssetWriter::outputURL() const { return impl_->url; }
const std::string& AVAssetWriter::outputFileType() const { return impl_->fileType; }

bool AVAssetWriter::canAdd(const AVAssetWriterInput& input) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != Status::unknown || impl_->starting || !input.impl().writer.expired())
        return false;
    if (faults.refuseInput && faults.refuseInput(input))
        return false;
    if (input.mediaType() == AVMediaType::timecode)
        return containerHoldsTimecode(impl_->fileType) && input.impl().formatHint.has_value();
    return input.mediaType() == AVMediaType::video || input.mediaType() == AVMediaType::audio;
}

void AVAssetWriter::add(const std::shared_ptr<AVAssetWriterInput>& input) {
    if (!input || !canAdd(*input))
        throw AVAssetWriterError("The input cannot be added to the movie writer.");
    std::lock_guard lock(impl_->mutex);
    auto& in = input->impl();
    in.stream = avformat_new_stream(impl_->format, nullptr);
    if (!in.stream)
        throw AVAssetWriterError("The input cannot be added to the movie writer.");
    if (in.mediaType == AVMediaType::video) {
        in.stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        in.stream->time_base = AVRational{1, input->mediaTimeScale > 0 ? input->mediaTimeScale : 600};
        const auto& t = input->transform;
        if (!(t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1)) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(in.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (matrix)
                av_display_rotation_set(matrix, -std::atan2(t.b, t.a) * 180.0 / M_PI);
        }
    } else if (in.mediaType == AVMediaType::audio) {
        in.stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    } else {
        const auto& description = *in.formatHint;
        const auto& duration = description.frameDuration;
        in.stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        in.stream->codecpar->codec_tag = MKTAG('t', 'm', 'c', 'd');
        const std::int32_t timescale = duration.isValid() ? duration.timescale : 600;
        in.stream->time_base = AVRational{1, timescale};
        // Without it the muxer writes an empty sample description.
        in.stream->avg_frame_rate = duration.isValid() && duration.value > 0 ? reduced(duration.timescale, duration.value)
                                                                             : AVRational{30, 1};
    }
    in.expectedFrameRate = input->expectedFrameRate;
    in.writer = impl_;
    impl_->inputs.push_back(input);
}

bool AVAssetWriter::startWriting() {
    // Lock order everywhere: an input's lock before the writer's.
    std::vector<std::shared_ptr<AVAssetWriterInput>> inputs;
    {
        std::lock_guard lock(impl_->mutex);
        auto& impl = *impl_;
        if (impl.status != Status::unknown || impl.starting)
            return false;
        if (faults.refuseStart) {
            impl.status = Status::failed;
            impl.error = "The movie writer refused to start.";
            return false;
        }
        impl.starting = true;
        inputs = impl.inputs;
    }
    std::optional<std::string> failure;
    for (const auto& input : inputs) {
        auto& in = input->impl();
        std::lock_guard inputLock(in.mutex);
        if (in.mediaType == AVMediaType::audio) {
            if (!in.openAudio())
                failure = "The audio encoder cannot be opened.";
        } else if (in.mediaType == AVMediaType::video && in.settings.is_object() &&
                   in.settings.contains("AVVideoWidthKey") && in.settings.contains("AVVideoHeightKey")) {
            const double width = number(in.settings, "AVVideoWidthKey", 0);
            const double height = number(in.settings, "AVVideoHeightKey", 0);
            if (!(width >= 1) || !(height >= 1) || width > 16384 || height > 16384 ||
                !in.openVideo(static_cast<int>(width), static_cast<int>(height), {}))
                failure = "The video encoder cannot be opened.";
        }
        if (failure)
            break;
    }
    std::lock_guard lock(impl_->mutex);
    auto& impl = *impl_;
    if (failure) {
        impl.fail(*failure);
        return false;
    }
    const int opened = avio_open(&impl.format->pb, impl.temporaryURL.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        impl.status = Status::failed;
        impl.error = "The movie “" + impl.url.filename().string() + "” cannot be created: " + averror(opened);
        return false;
    }
    impl.status = Status::writing;
    return impl.tryWriteHeader();
}

void AVAssetWriter::startSession(const CMTime&) {}

void AVAssetWriter::endSession(const CMTime& atSourceTime) {
    std::lock_guard lock(impl_->mutex);
    if (atSourceTime.isValid())
        impl_->sessionEnd = atSourceTime;
}

void AVAssetWriter::finishWriting() {
    // Encoders are flushed first: each input under its own lock, as appends take them.
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->status != Status::writing)
            return;
    }
    bool flushed = true;
    bool encodersOpen = true;
    std::vector<std::shared_ptr<AVAssetWriterInput>> inputs;
    {
        std::lock_guard lock(impl_->mutex);
        inputs = impl_->inputs;
    }
    for (const auto& input : inputs) {
        auto& in = input->impl();
        std::lock_guard inputLock(in.mutex);
        in.finished = true;
        // A video input that never got a frame: an encoder of its own keeps the header writable.
        if (in.needsEncoder() && !in.opened && !in.openVideo(16, 16, {}))
            encodersOpen = false;
        if (!in.opened || !in.codec)
            continue;
        if (in.mediaType == AVMediaType::audio && !in.encodeAudioFromFifo(impl_, true))
            flushed = false;
        if (!in.encodeFrame(impl_, nullptr))
            flushed = false;
    }
    std::lock_guard lock(impl_->mutex);
    auto& impl = *impl_;
    if (impl.status != Status::writing)
        return;
    if (!flushed || faults.failFinish) {
        impl.fail("The movie cannot be finished.");
        impl.held.clear();
        impl.closeAndRemove();
        return;
    }
    if (!encodersOpen) {
        impl.fail("The video encoder cannot be opened.");
        impl.closeAndRemove();
        return;
    }
    if (!impl.tryWriteHeader()) {
        impl.closeAndRemove();
        return;
    }
    for (auto& [index, packet] : impl.held) {
        if (!packet)
            continue;
        if (packet->duration <= 0) {
            packet->duration = impl.lastDelta[index];
            impl.streamEnd[index] = std::max(impl.streamEnd[index], packet->pts + packet->duration);
        }
        if (impl.sessionEnd) {
            const auto base = impl.format->streams[index]->time_base;
            const auto end = av_rescale_q(impl.sessionEnd->value, AVRational{1, impl.sessionEnd->timescale}, base);
            const auto known = impl.streamEnd[index];
            if (end > known)
                packet->duration += end - known;
        }
        const int result = av_write_frame(impl.format, packet.get());
        if (result < 0) {
            impl.fail("The movie cannot be written: " + averror(result));
            break;
        }
    }
    impl.held.clear();
    if (impl.status == Status::writing) {
        const int result = av_write_trailer(impl.format);
        if (result < 0)
            impl.fail("The movie cannot be finished: " + averror(result));
    }
    if (impl.format->pb)
        avio_closep(&impl.format->pb);
    if (impl.status != Status::writing) {
        impl.closeAndRemove();
        return;
    }
    std::vector<TimecodeTrackPatch> patches;
    for (const auto& input : impl.inputs) {
        if (input->mediaType() != AVMediaType::timecode || !input->impl().formatHint)
            continue;
        TimecodeTrackPatch patch{input->impl().stream->index, *input->impl().formatHint, {}};
        for (const auto& video : impl.inputs)
            for (const auto& associated : video->associatedTimecodeInputs())
                if (associated.lock() == input)
                    patch.videoStreams.push_back(video->impl().stream->index);
        patches.push_back(std::move(patch));
    }
    completeTimecodeTracks(impl.temporaryURL, patches);
    std::error_code ec;
    std::filesystem::rename(impl.temporaryURL, impl.url, ec);
    if (ec) {
        impl.fail("The movie “" + impl.url.filename().string() + "” cannot be put in place: " + ec.message());
        impl.closeAndRemove();
        return;
    }
    avformat_free_context(impl.format);
    impl.format = nullptr;
    impl.temporaryURL.clear();
    impl.status = Status::completed;
}

void AVAssetWriter::cancelWriting() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status == Status::completed)
        return;
    impl_->status = Status::cancelled;
    impl_->held.clear();
    impl_->pending.clear();
    impl_->closeAndRemove();
}

AVAssetWriter::Status AVAssetWriter::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

std::optional<std::string> AVAssetWriter::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

std::int64_t AVAssetWriter::refusedVideoFrames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refusedVideoFrames;
}

} // namespace CoreMediaIO
