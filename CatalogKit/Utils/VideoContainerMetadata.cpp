// The EXIF group of a movie: its container's dates, camera and tracks.
#include <cmath>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

Platform::Date withCurrentOffset(Platform::Date date) {
    return date + std::chrono::seconds(Platform::TimeZone::current().secondsFromGMT(date));
}

std::optional<AVMetadataItem> first(const std::vector<AVMetadataItem>& items, const char* identifier) {
    auto found = metadataItems(items, identifier);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

} // namespace

std::vector<AVMetadataItem> metadataItems(const std::vector<AVMetadataItem>& items, const std::string& identifier) {
    std::vector<AVMetadataItem> out;
    for (const auto& item : items)
        if (item.identifier.value_or("???") == identifier)
            out.push_back(item);
    return out;
}

std::optional<std::pair<double, double>> EXIF::ExifVideo::displaySize(const AVURLAsset& of) {
    const auto* track = of.firstTrack(AVAssetTrack::MediaType::video);
    if (!track)
        return std::nullopt;
    // A rotation transform (a b; -b a) applied to the natural size.
    const double a = track->transformA, b = track->transformB;
    const double w = track->naturalWidth, h = track->naturalHeight;
    return std::pair{std::fabs(a * w - b * h), std::fabs(b * w + a * h)};
}

std::string videoMetadataFailureMessage(const std::string& error) {
    return "Metadata | Extended Video | Failed to read video metadata because of error " + error;
}

std::string videoCodecName(const std::string& s) {
    if (s == "avc1")
        return "H.264";
    if (s == "hvc1" || s == "muxa")
        return "H.265/HEVC";
    if (s == "mp4v")
        return "MPEG-4 Video";
    if (s == "dvcp" || s == "dvpp" || s == "dv5p" || s == "dvc " || s == "dv5n")
        return "DVC Pal";
    if (s == "dvhp" || s == "dvhq" || s == "dvh5" || s == "dvh6" || s == "dvh2" || s == "dvh3")
        return "DVC Pro HD";
    if (s == "mp1v")
        return "MPEG-1";
    if (s == "mp2v")
        return "MPEG-2";
    if (s == "mp2t")
        return "MPEG-2 Transport Stream";
    return "Unknown";
}

std::string audioCodecName(const std::string& s) {
    if (s == "lpcm")
        return "Linear PCM";
    if (s == "aac ")
        return "MPEG-4 AAC";
    if (s == "alaw")
        return "aLaw";
    if (s == "ac-3")
        return "AC3";
    if (s == "ec-3")
        return "Enhanced AC3";
    return "Unknown";
}

std::optional<Platform::Date> clipNameDate(const AVURLAsset& of) {
    auto name = of.url().filename().string();
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0)
        name.erase(dot);
    if (auto date = MetaUtilities::underscoreDateFormatter().date(name))
        return date;
    if (name.rfind("clip-", 0) == 0)
        return MetaUtilities::semicolonDateFormatter().date(name.substr(5));
    return std::nullopt;
}

void EXIF::fill(const AVURLAsset& asset, const std::vector<AVMetadataItem>& common,
                const std::vector<AVMetadataItem>& quickTime, const std::optional<VideoMetadata>& v) {
    const auto duration = v && v->duration ? v->duration : asset.duration();
    video.duration = duration ? duration->seconds() : std::nullopt;
    if (v && v->captureDate) {
        timezone = v->captureDateTimeZone;
        const auto zone = v->captureDateTimeZone ? *v->captureDateTimeZone : Platform::TimeZone::current();
        const int o = zone.secondsFromGMT(*v->captureDate);
        _captureDateLocal = *v->captureDate + std::chrono::seconds(o);
        _captureDateOffset = v->captureDateTimeZone ? std::optional<std::int64_t>(o) : std::nullopt;
    }
    if (!_captureDateLocal)
        if (auto item = first(common, AVMetadataCommonIdentifier::CreationDate)) {
            if (auto parsed = item->stringValue ? MetaUtilities::dateAndOffset(*item->stringValue) : std::nullopt) {
                _captureDateLocal = parsed->date;
                _captureDateOffset = parsed->offset;
            } else if (item->dateValue) {
                _captureDateLocal = withCurrentOffset(*item->dateValue);
                _captureDateOffset.reset();
            }
        }
    if (!_captureDateLocal)
        if (auto item = asset.creationDate()) {
            if (auto parsed = item->stringValue ? MetaUtilities::dateAndOffset(*item->stringValue) : std::nullopt) {
                _captureDateLocal = parsed->date;
                _captureDateOffset = parsed->offset;
            } else if (item->dateValue && MetaUtilities::isPlausibleDate(*item->dateValue)) {
                _captureDateLocal = withCurrentOffset(*item->dateValue);
                _captureDateOffset.reset();
            }
        }
    applyQuickTimeCameraDates(asset);
    if (auto name = clipNameDate(asset)) {
        _digitizedDateLocal = _captureDateLocal;
        _digitizedDateOffset = _captureDateOffset;
        _captureDateLocal = name;
        _captureDateOffset.reset();
    }
    if (auto item = first(common, AVMetadataCommonIdentifier::Make); item && item->stringValue)
        photo.make = item->stringValue;
    if (auto item = first(common, AVMetadataCommonIdentifier::Model); item && item->stringValue)
        photo.model = item->stringValue;
    for (const auto& item : metadataItems(common, AVMetadataCommonIdentifier::Location))
        if (item.stringValue)
            gps.fill(*item.stringValue);
    applyBlackmagicMetadata(quickTime);
    if (!v) {
        if (const auto* track = asset.firstTrack(AVAssetTrack::MediaType::video)) {
            video.orientation = MetaUtilities::orientation(track->transformA, track->transformB);
            video.fps = static_cast<double>(static_cast<float>(track->nominalFrameRate));
            video.dataRate = static_cast<double>(static_cast<float>(track->estimatedDataRate));
            fillFromVideoFormats(track);
        }
        fillFromAudioTrack(asset.firstTrack(AVAssetTrack::MediaType::audio));
    } else {
        fill(*v, &asset);
    }
}

void EXIF::fillCaptureDateFromXMP(const TavikXMPKit::XMPFile& xmp) {
    if (_captureDateLocal)
        return;
    std::optional<DateAndOffset> found = readCaptureDate(xmp);
    for (const char* key : {"xmpDM:shotDate", "xmp:CreateDate"}) {
        if (found)
            break;
        if (auto text = xmp.value(std::string(key)))
            found = MetaUtilities::dateAndOffset(*text);
    }
    if (!found)
        return;
    _captureDateLocal = found->date;
    _captureDateOffset = found->offset;
}

void EXIF::applyBlackmagicMetadata(const std::vector<AVMetadataItem>& items) {
    for (const auto& item : items) {
        const auto identifier = item.identifier.value_or("???");
        if (identifier == "mdta/com.blackmagic-design.cameraType") {
            photo.make = "Blackmagic Design";
            photo.model = item.stringValue;
        } else if (identifier == "mdta/com.blackmagic-design.lensType") {
            photo.lens = item.stringValue;
        } else if (identifier == "mdta/com.blackmagic-design.camera.lensFocalLength") {
            photo.focalLength = ExifPhoto::focalLengthFromText(item.stringValue);
        } else if (identifier == "mdta/com.blackmagic-design.aperture") {
            exposure.aperture = fNumber(item.stringValue);
        } else if (identifier == "mdta/com.blackmagic-design.iso") {
            exposure.ISO = readInteger(item.stringValue);
        }
    }
}

void EXIF::fillFromVideoFormats(const AVAssetTrack* of) {
    if (!of)
        return;
    for (const auto& format : of->formatDescriptions) {
        video.pixelWidth = static_cast<double>(format.encodedWidth);
        video.pixelHeight = static_cast<double>(format.encodedHeight);
        video.codec = videoCodecName(format.mediaSubType);
        if (format.depth)
            video.bitDepth = format.depth;
    }
}

void EXIF::fillFromAudioTrack(const AVAssetTrack* track) {
    if (!track)
        return;
    audio.audioSampleRate = track->nominalFrameRate;
    if (track->formatDescriptions.empty())
        return;
    const auto& format = track->formatDescriptions.front();
    audio.codec = audioCodecName(format.mediaSubType);
    if (format.hasStreamDescription) {
        audio.audioSampleRate = format.sampleRate > 0 ? std::optional(format.sampleRate) : std::nullopt;
        audio.audioBitsPerSample =
            format.bitsPerChannel != 0 ? std::optional(format.bitsPerChannel) : std::nullopt;
    }
}

} // namespace CatalogKit
