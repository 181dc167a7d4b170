#include "CatalogKit/Utils/VideoMetadata.h"

#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

namespace {

std::map<VideoStreamType, VideoMetadataReaderType>& registry() {
    static std::map<VideoStreamType, VideoMetadataReaderType> readers;
    return readers;
}

} // namespace

void VideoMetadata::complete(const std::optional<EXIF>& fromEXIF) {
    if (!fromEXIF)
        return;
    const auto& e = *fromEXIF;
    if (!make)
        make = e.photo.make;
    if (!model)
        model = e.photo.model;
    if (!lensInfo)
        lensInfo = e.photo.lens;
    if (!lensFocalLength)
        lensFocalLength = e.photo.focalLengthText();
    if (!iso)
        iso = e.exposure.isoText();
    if (!audioCodec)
        audioCodec = e.audio.codec;
    if (!videoCodec)
        videoCodec = e.video.codec;
}

const std::map<VideoStreamType, VideoMetadataReaderType>& videoMetadataReaders() { return registry(); }

void registerVideoMetadataReader(VideoMetadataReaderType videoMetadataReader, VideoStreamType forType) {
    registry()[forType] = std::move(videoMetadataReader);
}

std::unique_ptr<VideoMetadataReader> videoMetadataReader(VideoStreamType forType) {
    const auto& readers = registry();
    auto it = readers.find(forType);
    if (it == readers.end() || !it->second)
        return nullptr;
    return it->second();
}

void EXIF::fill(const VideoMetadata& v, const AVURLAsset* asset) {
    if (!video.duration && v.duration)
        video.duration = v.duration->seconds();
    if (!_captureDateLocal && v.captureDate) {
        const auto zone = v.captureDateTimeZone ? *v.captureDateTimeZone : Platform::TimeZone::current();
        const int o = zone.secondsFromGMT(*v.captureDate);
        _captureDateLocal = *v.captureDate + std::chrono::seconds(o);
        _captureDateOffset = v.captureDateTimeZone ? std::optional<std::int64_t>(o) : std::nullopt;
    }
    if (asset)
        if (auto name = clipNameDate(*asset)) {
            _digitizedDateLocal = _captureDateLocal;
            _captureDateLocal = name;
        }
    if (!photo.make)
        photo.make = v.make;
    if (!photo.model)
        photo.model = v.model;
    if (!photo.lens)
        photo.lens = v.lensInfo;
    if (!video.fps)
        video.fps = v.fps;
    if (!video.codec)
        video.codec = v.videoCodec;
    if (!video.bitDepth)
        video.bitDepth = v.bitDepth;
    if (!video.pixelWidth)
        video.pixelWidth = v.pixelWidth;
    if (!video.pixelHeight)
        video.pixelHeight = v.pixelHeight;
    if (!video.orientation) {
        switch (v.rotation.value_or(Rotation90::noRotation)) {
        case Rotation90::rotation90: video.orientation = EXIFOrientation::RightTop; break;
        case Rotation90::rotation180: video.orientation = EXIFOrientation::BottomRight; break;
        case Rotation90::rotation270: video.orientation = EXIFOrientation::LeftBottom; break;
        default: video.orientation = EXIFOrientation::TopLeft; break;
        }
    }
    if (!audio.audioSampleRate)
        audio.audioSampleRate = v.audioSampleRate;
    if (!audio.audioBitsPerSample)
        audio.audioBitsPerSample = v.audioBitDepth;
    if (!audio.codec)
        audio.codec = v.audioCodec;
}

} // namespace CatalogKit
