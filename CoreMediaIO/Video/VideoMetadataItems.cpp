#include "CoreMediaIO/Video/VideoMetadataItems.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace CoreMediaIO {

namespace {

using Scope = MetadataIdentifierMapping::Scope;
constexpr const char* kMXF = "mxf";
constexpr const char* kQuickTime = "mov,mp4,m4a,3gp,3g2,mj2";

struct FormatCloser {
    AVFormatContext* format = nullptr;
    ~FormatCloser() { avformat_close_input(&format); }
};

AVFormatContext* open(const std::filesystem::path& url, FormatCloser& closer) {
    if (avformat_open_input(&closer.format, url.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(closer.format, nullptr) < 0)
        return nullptr;
    return closer.format;
}

AVStream* firstVideo(AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return format->streams[i];
    return nullptr;
}

std::optional<std::string> valueOf(AVFormatContext* format, AVStream* video, const MetadataIdentifierMapping& row) {
    switch (row.scope) {
    case Scope::container:
        if (const auto* entry = av_dict_get(format->metadata, row.ffmpegKey, nullptr, 0))
            return std::string(entry->value);
        return std::nullopt;
    case Scope::videoStream:
        if (video)
            if (const auto* entry = av_dict_get(video->metadata, row.ffmpegKey, nullptr, 0))
                return std::string(entry->value);
        return std::nullopt;
    case Scope::videoColour: {
        if (!video)
            return std::nullopt;
        const auto* par = video->codecpar;
        const char* name = nullptr;
        if (std::strcmp(row.ffmpegKey, "color_trc") == 0 && par->color_trc != AVCOL_TRC_UNSPECIFIED)
            name = av_color_transfer_name(par->color_trc);
        else if (std::strcmp(row.ffmpegKey, "color_primaries") == 0 && par->color_primaries != AVCOL_PRI_UNSPECIFIED)
            name = av_color_primaries_name(par->color_primaries);
        else if (std::strcmp(row.ffmpegKey, "colorspace") == 0 && par->color_space != AVCOL_SPC_UNSPECIFIED)
            name = av_color_space_name(par->color_space);
        return name ? std::optional<std::string>(name) : std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

const std::vector<MetadataIdentifierMapping>& metadataIdentifierTable() {
    static const std::vector<MetadataIdentifierMapping> table = {
        // Common identifiers: QuickTime metadata keys first, then the user-data atoms FFmpeg names.
        {AVMetadataCommonIdentifier::copyrights, AVMetadataFormat::common, Scope::container, "copyright", nullptr},
        {AVMetadataCommonIdentifier::title, AVMetadataFormat::common, Scope::container, "title", nullptr},
        {AVMetadataCommonIdentifier::creator, AVMetadataFormat::common, Scope::container, "artist", nullptr},
        {AVMetadataCommonIdentifier::description, AVMetadataFormat::common, Scope::container, "description", nullptr},
        {AVMetadataCommonIdentifier::description, AVMetadataFormat::common, Scope::container, "comment", nullptr},
        {AVMetadataCommonIdentifier::creationDate, AVMetadataFormat::common, Scope::container,
         "com.apple.quicktime.creationdate", nullptr},
        {AVMetadataCommonIdentifier::creationDate, AVMetadataFormat::common, Scope::container, "date", nullptr},
        {AVMetadataCommonIdentifier::creationDate, AVMetadataFormat::common, Scope::container, "creation_time", kQuickTime},
        {AVMetadataCommonIdentifier::make, AVMetadataFormat::common, Scope::container, "com.apple.quicktime.make", nullptr},
        {AVMetadataCommonIdentifier::make, AVMetadataFormat::common, Scope::container, "make", nullptr},
        {AVMetadataCommonIdentifier::model, AVMetadataFormat::common, Scope::container, "com.apple.quicktime.model", nullptr},
        {AVMetadataCommonIdentifier::model, AVMetadataFormat::common, Scope::container, "model", nullptr},
        {AVMetadataCommonIdentifier::location, AVMetadataFormat::common, Scope::container,
         "com.apple.quicktime.location.ISO6709", nullptr},
        {AVMetadataCommonIdentifier::location, AVMetadataFormat::common, Scope::container, "location", nullptr},
        // MXF identification and package, from FFmpeg's MXF demuxer.
        {"MTmi/org.smpte.mxf.identification.applicationsuppliername", AVMetadataFormat::mxf, Scope::container,
         "company_name", kMXF},
        {"MTmi/org.smpte.mxf.identification.applicationname", AVMetadataFormat::mxf, Scope::container, "product_name", kMXF},
        {"MTmi/org.smpte.mxf.identification.applicationproductid", AVMetadataFormat::mxf, Scope::container, "product_uid",
         kMXF},
        {"MTmi/org.smpte.mxf.package.material.creationtime", AVMetadataFormat::mxf, Scope::container, "creation_time", kMXF},
        {"MTmi/com.apple.proapps.customcolor", AVMetadataFormat::mxf, Scope::container, "com.apple.proapps.customcolor",
         kMXF},
        {"mdta/com.blackmagic-design.camera.dayNight", AVMetadataFormat::mxf, Scope::container,
         "com.blackmagic-design.camera.dayNight", kMXF},
        {"mdta/com.blackmagic-design.camera.environment", AVMetadataFormat::mxf, Scope::container,
         "com.blackmagic-design.camera.environment", kMXF},
        // The picture's transfer characteristics, as FFmpeg names them.
        {"MTmi/org.smpte.mxf.video.transferCharacteristic", AVMetadataFormat::mxf, Scope::videoColour, "color_trc", kMXF},
        {"MTmi/org.smpte.mxf.video.colorPrimaries", AVMetadataFormat::mxf, Scope::videoColour, "color_primaries", kMXF},
        {"MTmi/org.smpte.mxf.video.codingEquations", AVMetadataFormat::mxf, Scope::videoColour, "colorspace", kMXF},
        // QuickTime metadata keys ("mdta"), which FFmpeg's demuxer gives under the key itself.
        {"mdta/com.blackmagic-design.cameraType", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.cameraType", kQuickTime},
        {"mdta/com.blackmagic-design.lensType", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.lensType", kQuickTime},
        {"mdta/com.blackmagic-design.camera.dayNight", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.dayNight", kQuickTime},
        {"mdta/com.blackmagic-design.camera.environment", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.environment", kQuickTime},
        {"mdta/com.blackmagic-design.camera.look.LUTName", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.look.LUTName", kQuickTime},
        {"mdta/com.blackmagic-design.whiteBalanceKelvin", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.whiteBalanceKelvin", kQuickTime},
        {"mdta/com.blackmagic-design.camera.whiteBalanceTint", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.whiteBalanceTint", kQuickTime},
        {"mdta/com.blackmagic-design.iso", AVMetadataFormat::quickTimeMetadata, Scope::container, "com.blackmagic-design.iso",
         kQuickTime},
        {"mdta/com.blackmagic-design.aperture", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.aperture", kQuickTime},
        {"mdta/com.blackmagic-design.camera.lensFocalLength", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.lensFocalLength", kQuickTime},
        {"mdta/com.blackmagic-design.camera.lensDistance", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.lensDistance", kQuickTime},
        {"mdta/com.blackmagic-design.sensorFPS", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.sensorFPS", kQuickTime},
        {"mdta/com.blackmagic-design.shutterAngle", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.shutterAngle", kQuickTime},
        {"mdta/com.blackmagic-design.camera.dateRecorded", AVMetadataFormat::quickTimeMetadata, Scope::container,
         "com.blackmagic-design.camera.dateRecorded", kQuickTime},
    };
    return table;
}

std::optional<MovieMetadataItems> readMovieMetadataItems(const std::filesystem::path& url) {
    FormatCloser closer;
    auto* format = open(url, closer);
    if (!format)
        return std::nullopt;
    auto* video = firstVideo(format);
    const std::string demuxer = format->iformat ? format->iformat->name : "";
    MovieMetadataItems items;
    for (const auto& row : metadataIdentifierTable()) {
        if (row.demuxer && demuxer != row.demuxer)
            continue;
        const auto value = valueOf(format, video, row);
        if (!value)
            continue;
        AVMetadataItem item{std::string(row.identifier), value};
        const std::string space = row.format;
        if (space == AVMetadataFormat::common)
            items.common.push_back(std::move(item));
        else if (space == AVMetadataFormat::quickTimeMetadata)
            items.quickTime.push_back(std::move(item));
        else if (row.scope == Scope::container)
            items.mxf.push_back(std::move(item));
        else
            items.videoTrackMxf.push_back(std::move(item));
    }
    return items;
}

std::optional<MovieFormatDescriptions> readMovieFormatDescriptions(const std::filesystem::path& url) {
    FormatCloser closer;
    auto* format = open(url, closer);
    if (!format)
        return std::nullopt;
    MovieFormatDescriptions descriptions;
    if (auto* video = firstVideo(format)) {
        const auto* par = video->codecpar;
        VideoFormatDescription d;
        const std::uint32_t tag = par->codec_tag;
        d.mediaSubType = (tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 | (tag >> 16 & 0xFF) << 8 | tag >> 24;
        d.codecName = avcodec_get_name(par->codec_id);
        d.width = par->width;
        d.height = par->height;
        if (par->bits_per_coded_sample > 0)
            d.depth = par->bits_per_coded_sample;
        if (par->bits_per_raw_sample > 0)
            d.bitsPerComponent = par->bits_per_raw_sample;
        if (par->color_range != AVCOL_RANGE_UNSPECIFIED)
            d.fullRangeVideo = par->color_range == AVCOL_RANGE_JPEG;
        // FFmpeg keeps an "avcC" atom as the stream's extradata (version byte 1).
        if (par->codec_id == AV_CODEC_ID_H264 && par->extradata && par->extradata_size >= 2 && par->extradata[0] == 1)
            d.avcC = Platform::Data(par->extradata, par->extradata + par->extradata_size);
        descriptions.firstVideoTrack.push_back(std::move(d));
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const auto* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AudioFormatDescription d;
        d.codecName = avcodec_get_name(par->codec_id);
        d.channelsPerFrame = static_cast<std::uint32_t>(std::max(par->ch_layout.nb_channels, 0));
        d.sampleRate = par->sample_rate;
        const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : av_get_bits_per_sample(par->codec_id);
        d.bitsPerChannel = static_cast<std::uint32_t>(std::max(bits, 0));
        descriptions.audioTracks.push_back({d});
    }
    return descriptions;
}

} // namespace CoreMediaIO
