// A movie's container read through FFmpeg's demuxers.
#include "CatalogKit/Utils/AVURLAsset.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// The media subtype the platform names a codec by.
std::string mediaSubType(const AVCodecParameters& codec) {
    switch (codec.codec_id) {
    case AV_CODEC_ID_H264: return "avc1";
    case AV_CODEC_ID_HEVC: return "hvc1";
    case AV_CODEC_ID_MPEG4: return "mp4v";
    case AV_CODEC_ID_DVVIDEO: return codec.height == 480 ? "dvc " : "dvcp";
    case AV_CODEC_ID_MPEG1VIDEO: return "mp1v";
    case AV_CODEC_ID_MPEG2VIDEO: return "mp2v";
    case AV_CODEC_ID_AAC: return "aac ";
    case AV_CODEC_ID_PCM_ALAW: return "alaw";
    case AV_CODEC_ID_AC3: return "ac-3";
    case AV_CODEC_ID_EAC3: return "ec-3";
    default: break;
    }
    const char* name = avcodec_get_name(codec.codec_id);
    if (name && std::string(name).rfind("pcm_", 0) == 0)
        return "lpcm";
    return name ? name : "";
}

double rational(AVRational value) { return value.den ? static_cast<double>(value.num) / value.den : 0; }

// Container keys as the platform's common identifiers.
const char* commonIdentifier(const std::string& key) {
    static const std::pair<const char*, const char*> table[] = {
        {"title", AVMetadataCommonIdentifier::Title},
        {"artist", AVMetadataCommonIdentifier::Creator},
        {"author", AVMetadataCommonIdentifier::Creator},
        {"com.apple.quicktime.author", AVMetadataCommonIdentifier::Creator},
        {"description", AVMetadataCommonIdentifier::Description},
        {"comment", AVMetadataCommonIdentifier::Description},
        {"com.apple.quicktime.description", AVMetadataCommonIdentifier::Description},
        {"copyright", AVMetadataCommonIdentifier::Copyrights},
        {"com.apple.quicktime.copyright", AVMetadataCommonIdentifier::Copyrights},
        {"creation_time", AVMetadataCommonIdentifier::CreationDate},
        {"com.apple.quicktime.creationdate", AVMetadataCommonIdentifier::CreationDate},
        {"make", AVMetadataCommonIdentifier::Make},
        {"com.apple.quicktime.make", AVMetadataCommonIdentifier::Make},
        {"model", AVMetadataCommonIdentifier::Model},
        {"com.apple.quicktime.model", AVMetadataCommonIdentifier::Model},
        {"location", AVMetadataCommonIdentifier::Location},
        {"com.apple.quicktime.location.ISO6709", AVMetadataCommonIdentifier::Location},
    };
    for (const auto& [name, identifier] : table)
        if (key == name)
            return identifier;
    return nullptr;
}

AVAssetTrack track(const AVStream& stream) {
    AVAssetTrack t;
    const auto& codec = *stream.codecpar;
    AVFormatDescription format;
    format.mediaSubType = mediaSubType(codec);
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        t.mediaType = AVAssetTrack::MediaType::video;
        t.nominalFrameRate = rational(stream.avg_frame_rate);
        t.estimatedDataRate = static_cast<double>(codec.bit_rate);
        t.naturalWidth = codec.width;
        t.naturalHeight = codec.height;
        format.encodedWidth = codec.width;
        format.encodedHeight = codec.height;
        if (codec.bits_per_raw_sample > 0)
            format.depth = codec.bits_per_raw_sample;
        for (int i = 0; i < stream.nb_side_data; ++i) {
            const auto& side = stream.side_data[i];
            if (side.type == AV_PKT_DATA_DISPLAYMATRIX && side.size >= 9 * 4) {
                // The track header's matrix as stored: a and b in 16.16 fixed point.
                const auto* matrix = reinterpret_cast<const int32_t*>(side.data);
                t.transformA = matrix[0] / 65536.0;
                t.transformB = matrix[1] / 65536.0;
            }
        }
    } else if (codec.codec_type == AVMEDIA_TYPE_AUDIO) {
        t.mediaType = AVAssetTrack::MediaType::audio;
        t.nominalFrameRate = codec.sample_rate;
        t.estimatedDataRate = static_cast<double>(codec.bit_rate);
        format.hasStreamDescription = true;
        format.sampleRate = codec.sample_rate;
        format.bitsPerChannel = codec.bits_per_raw_sample ? codec.bits_per_raw_sample : codec.bits_per_coded_sample;
    }
    t.formatDescriptions.push_back(format);
    return t;
}

} // namespace

std::shared_ptr<AVURLAsset> AVURLAsset::make(const std::filesystem::path& url) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // The mov demuxer hands over an embedded XMP packet only when asked.
    av_dict_set(&options, "export_xmp", "1", 0);
    const int status = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return nullptr;
    std::unique_ptr<AVFormatContext, InputCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return nullptr;
    auto asset = std::make_shared<AVURLAsset>(url);
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        asset->duration_ = MediaTime{context->duration, AV_TIME_BASE, 1, 0};
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = entry->key, value = entry->value;
        if (key == "xmp") {
            asset->quickTimeUserData_.push_back({std::string("udta/XMP_"), std::nullopt,
                                                 Platform::Data(value.begin(), value.end()), std::nullopt});
            continue;
        }
        if (const char* common = commonIdentifier(key))
            asset->commonMetadata_.push_back({std::string(common), value, std::nullopt, std::nullopt});
        if (key == "creation_time")
            asset->creationDate_ = AVMetadataItem{std::string("mdat/creationDate"), value, std::nullopt, std::nullopt};
        if (key.find('.') != std::string::npos)
            asset->quickTimeMetadata_.push_back({"mdta/" + key, value, std::nullopt, std::nullopt});
    }
    for (unsigned i = 0; i < context->nb_streams; ++i)
        asset->tracks_.push_back(track(*context->streams[i]));
    return asset;
}

const std::vector<AVMetadataItem>& AVURLAsset::metadata(AVMetadataFormat format) const {
    switch (format) {
    case AVMetadataFormat::quickTimeUserData: return quickTimeUserData_;
    case AVMetadataFormat::isoUserData: return isoUserData_;
    case AVMetadataFormat::quickTimeMetadata: return quickTimeMetadata_;
    }
    return quickTimeMetadata_;
}

const AVAssetTrack* AVURLAsset::firstTrack(AVAssetTrack::MediaType type) const {
    for (const auto& t : tracks_)
        if (t.mediaType == type)
            return &t;
    return nullptr;
}

} // namespace CatalogKit
