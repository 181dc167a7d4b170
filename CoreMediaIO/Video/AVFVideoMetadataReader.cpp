#include "CoreMediaIO/Video/AVFVideoMetadataReader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "CoreMediaIO/Video/AVExtensions/AVAssetSummaryDurationTimecode.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "CoreMediaIO/Video/SonyCameraMetadata.h"
#include "Platform/Foundation/DateText.h"

namespace CoreMediaIO {

namespace {

constexpr double kLocationAccuracyBest = -1;

const AVMetadataItem* firstItem(const std::vector<AVMetadataItem>& items, const char* identifier) {
    for (const auto& item : items)
        if (item.identifier && *item.identifier == identifier)
            return &item;
    return nullptr;
}

std::optional<std::string> stringOfFirst(const std::vector<AVMetadataItem>& items, const char* identifier) {
    const auto* item = firstItem(items, identifier);
    return item ? item->stringValue : std::nullopt;
}

// A signed decimal with digits on both sides of one point, from `at`; the length read, 0 when none.
std::size_t decimalAt(const std::string& text, std::size_t at, bool signRequired, double& value) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    else if (signRequired)
        return 0;
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        return j;
    };
    const auto integerEnd = digitsFrom(i);
    if (integerEnd == i || integerEnd >= text.size() || text[integerEnd] != '.')
        return 0;
    const auto fractionEnd = digitsFrom(integerEnd + 1);
    if (fractionEnd == integerEnd + 1)
        return 0;
    value = std::strtod(text.substr(at, fractionEnd - at).c_str(), nullptr);
    return fractionEnd - at;
}

// A start timecode read from the timecode track, at `rate`.
std::optional<Timecode> startTimecodeAt(const std::filesystem::path& url, const TimecodeFrameRate& rate) {
    const auto start = loadStartTimecode(url);
    if (!start)
        return std::nullopt;
    const double quanta = std::ceil(rate.fps() - 1e-9);
    double frames = start->frameNumber;
    if (start->frameQuanta > 0 && std::abs(double(start->frameQuanta) - quanta) > 0.5)
        frames = frames * quanta / start->frameQuanta;
    auto timecode = Timecode::fromFrames(frames, rate);
    if (!timecode.invalidComponents().empty())
        return std::nullopt;
    return timecode;
}

} // namespace

VideoCodec videoCodec(std::uint32_t mediaSubType, const std::string& codecName) {
    const std::string code{static_cast<char>(mediaSubType >> 24), static_cast<char>(mediaSubType >> 16),
                           static_cast<char>(mediaSubType >> 8), static_cast<char>(mediaSubType)};
    const auto is = [&](std::initializer_list<const char*> codes) {
        for (const char* candidate : codes)
            if (code == candidate)
                return true;
        return false;
    };
    if (is({"AVdh"}))
        return VideoCodec::AvidDNxHR;
    if (is({"avc1", "avc3"}))
        return VideoCodec::H264;
    if (is({"hvc1", "hev1", "muxa"}))
        return VideoCodec::H265;
    if (is({"mp4v"}))
        return VideoCodec::MPEG4;
    if (is({"dvcp", "dvpp", "dv5p", "dvc ", "dv5n"}))
        return VideoCodec::DVCPal;
    if (is({"dvhq", "dvhp", "dvh5", "dvh6", "dvh2", "dvh3"}))
        return VideoCodec::DVCProHD;
    if (is({"mp1v"}))
        return VideoCodec::MPEG1;
    if (is({"mp2v"}))
        return VideoCodec::MPEG2;
    if (is({"mp2t"}))
        return VideoCodec::MPEG2TransportStream;
    if (is({"apcn"}))
        return VideoCodec::AppleProRes422;
    if (is({"ap4h", "ap4x"}))
        return VideoCodec::AppleProRes4444;
    if (is({"aprn", "aprh"}))
        return VideoCodec::AppleProResRAW;
    if (is({"apch"}))
        return VideoCodec::AppleProRes422HQ;
    if (is({"apcs"}))
        return VideoCodec::AppleProRes422LT;
    if (is({"apco"}))
        return VideoCodec::AppleProRes422Proxy;
    if (is({"SVQ1", "SVQ3"}))
        return VideoCodec::SorensonVideo;
    if (is({"rle "}))
        return VideoCodec::Animation;
    // Containers without sample-entry codes (MXF): FFmpeg's decoder name.
    if (mediaSubType == 0) {
        static const std::pair<const char*, VideoCodec> byName[] = {
            {"h264", VideoCodec::H264},     {"hevc", VideoCodec::H265},          {"mpeg4", VideoCodec::MPEG4},
            {"dvvideo", VideoCodec::DVCPal}, {"mpeg1video", VideoCodec::MPEG1}, {"mpeg2video", VideoCodec::MPEG2},
            {"prores", VideoCodec::AppleProRes422}, {"dnxhd", VideoCodec::AvidDNxHR}, {"qtrle", VideoCodec::Animation},
        };
        for (const auto& [name, codec] : byName)
            if (codecName == name)
                return codec;
    }
    return VideoCodec::Unknown;
}

AudioCodec audioCodec(const std::string& codecName) {
    if (codecName == "pcm_alaw")
        return AudioCodec::aLaw;
    if (codecName.rfind("pcm_", 0) == 0)
        return AudioCodec::LinearPCM;
    if (codecName == "aac")
        return AudioCodec::MPEG4AAC;
    if (codecName == "ac3")
        return AudioCodec::AC3;
    if (codecName == "eac3")
        return AudioCodec::EnhancedAC3;
    return AudioCodec::Unknown;
}

namespace {

// The common-key items both readings share: rights, title, creator,
// description, duration, capture date with its zone, make, model and place.
VideoMetadata applyCommonItems(const std::vector<AVMetadataItem>& common, const AVURLAsset& asset,
                               VideoMetadata metadata) {
    metadata.rights = stringOfFirst(common, AVMetadataCommonIdentifier::copyrights);
    metadata.title = stringOfFirst(common, AVMetadataCommonIdentifier::title);
    metadata.creator = stringOfFirst(common, AVMetadataCommonIdentifier::creator);
    metadata.description = stringOfFirst(common, AVMetadataCommonIdentifier::description);
    if (asset.duration().isValid())
        metadata.duration = asset.duration();
    if (const auto* date = firstItem(common, AVMetadataCommonIdentifier::creationDate); date && date->stringValue) {
        if (const auto parsed = AVFVideoMetadataReader::parseDate(*date->stringValue)) {
            metadata.captureDate = parsed;
            metadata.captureDateTimeZone = AVFVideoMetadataReader::timeZone(*date->stringValue);
        }
    }
    if (auto make = stringOfFirst(common, AVMetadataCommonIdentifier::make))
        metadata.make = make;
    if (auto model = stringOfFirst(common, AVMetadataCommonIdentifier::model))
        metadata.model = model;
    for (const auto& item : common)
        if (item.identifier && *item.identifier == AVMetadataCommonIdentifier::location && item.stringValue)
            if (auto place = AVFVideoMetadataReader::location(*item.stringValue, metadata.captureDate))
                metadata.location = place;
    return metadata;
}

} // namespace

VideoMetadata AVFVideoMetadataReader::readMetadata(const std::filesystem::path& from) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec))
        throw VideoMetadataErrors(VideoMetadataErrors::Code::invalidURL);
    VideoMetadata metadata(VideoStreamType::AVFoundation);
    std::shared_ptr<AVURLAsset> asset;
    try {
        asset = AVURLAsset::make(from);
    } catch (const std::exception&) {
        return metadata;
    }
    const auto items = readMovieMetadataItems(from).value_or(MovieMetadataItems{});
    metadata = applyCommonItems(items.common, *asset, std::move(metadata));
    if (!items.mxf.empty())
        metadata = applyMXFMetadata(items.mxf, std::move(metadata));
    const auto formats = readMovieFormatDescriptions(from).value_or(MovieFormatDescriptions{});
    metadata = readVideoTrack(asset->firstTrack(AVMediaType::video), from, std::move(metadata), false);
    metadata = readVideoFormat(asset->firstTrack(AVMediaType::video), formats.firstVideoTrack, std::move(metadata));
    metadata = readAudioTracks(formats.audioTracks, std::move(metadata));
    // The timecode track's first sample, named by its value (its presentation time is always the track's start).
    if (asset->firstTrack(AVMediaType::timecode) && metadata.fps) {
        try {
            metadata.startTimecode = startTimecodeAt(from, matchTimecodeFrameRate(*metadata.fps, false));
        } catch (const std::exception& e) {
            std::cout << "Error reading timecode track: " << e.what() << std::endl;
            metadata.startTimecode = std::nullopt;
        }
    }
    if (!items.quickTime.empty())
        metadata = applyQuickTimeMetadata(items.quickTime, std::move(metadata));
    for (const auto& sidecar : sidecarXMLURLs(from))
        metadata = applySonySidecar(sidecar, std::move(metadata));
    return metadata;
}

VideoMetadata AVFVideoMetadataReader::loadMetadata(const std::filesystem::path& from) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec))
        throw VideoMetadataErrors(VideoMetadataErrors::Code::invalidURL);
    // The asset and its properties: their failures end the reading.
    const auto asset = AVURLAsset::make(from);
    VideoMetadata metadata(VideoStreamType::AVFoundation);
    const auto items = readMovieMetadataItems(from).value_or(MovieMetadataItems{});
    metadata = applyCommonItems(items.common, *asset, std::move(metadata));
    if (!items.mxf.empty())
        metadata = applyMXFMetadata(items.mxf, std::move(metadata));

    // Start timecode: the timecode track's rate, else the video's nominal rate.
    std::optional<TimecodeFrameRate> rate;
    try {
        rate = TimecodeDetection::timecodeRate(*asset);
        if (rate->isCustom() && rate->fps() < kMinimumDetectedCustomRate)
            rate.reset();
    } catch (const std::exception&) {
    }
    if (!rate)
        rate = nominalTimecodeFrameRate(*asset);
    metadata.startTimecode = std::nullopt;
    if (rate) {
        try {
            metadata.startTimecode = startTimecodeAt(from, *rate);
        } catch (const std::exception&) {
        }
    }
    const auto formats = readMovieFormatDescriptions(from).value_or(MovieFormatDescriptions{});
    metadata = readVideoTrack(asset->firstTrack(AVMediaType::video), from, std::move(metadata), true);
    metadata = readVideoFormat(asset->firstTrack(AVMediaType::video), formats.firstVideoTrack, std::move(metadata));
    metadata = readAudioTracks(formats.audioTracks, std::move(metadata));
    if (!items.quickTime.empty())
        metadata = applyQuickTimeMetadata(items.quickTime, std::move(metadata));
    for (const auto& sidecar : sidecarXMLURLs(from))
        metadata = applySonySidecar(sidecar, std::move(metadata));
    return metadata;
}

VideoMetadata AVFVideoMetadataReader::readVideoTrack(const std::optional<AVAssetTrack>& track, const std::filesystem::path& url,
                                                     VideoMetadata into, bool loading) const {
    if (!track)
        return into;
    into.fps = static_cast<double>(track->nominalFrameRate);
    if (loading) {
        into.videoFramerate = std::nullopt;
        const double wanted = std::trunc(*into.fps * 10);
        for (const auto& rate : TimecodeFrameRate::standardRates())
            if (!rate.isDrop() && std::trunc(rate.fps() * 10) == wanted) {
                into.videoFramerate = rate;
                break;
            }
    }
    if (into.duration) {
        const double n = std::round(into.duration->seconds() * *into.fps);
        if (std::isfinite(n) && n >= 0 && n < 18446744073709551616.0)
            into.frameCount = static_cast<std::uint64_t>(n);
        else
            into.frameCount = std::nullopt;
    }
    if (track->estimatedDataRate)
        into.dataRate = static_cast<double>(*track->estimatedDataRate);
    else
        into.dataRate = 0;
    const auto items = readMovieMetadataItems(url);
    if (items && !items->videoTrackMxf.empty())
        into = applyMXFMetadata(items->videoTrackMxf, std::move(into));
    return into;
}

VideoMetadata AVFVideoMetadataReader::readVideoFormat(const std::optional<AVAssetTrack>& of,
                                                      const std::vector<VideoFormatDescription>& formats,
                                                      VideoMetadata into) const {
    if (!of || formats.empty())
        return into;
    const auto rotation = Core::Rotation90s::fromTransform(of->preferredTransform);
    for (const auto& format : formats) {
        if (format.depth)
            into.bitDepth = format.depth;
        if (format.bitsPerComponent)
            into.bitsPerPixel = format.bitsPerComponent;
        if (format.fullRangeVideo)
            into.fullRangeVideo = format.fullRangeVideo;
        if (format.avcC && format.avcC->size() >= 2) {
            const int profile = (*format.avcC)[1];
            if (profile == 66 || profile == 77 || profile == 100)
                into.bitsPerPixel = 8;
            else if (profile == 110 || profile == 122 || profile == 244)
                into.bitsPerPixel = 10;
        }
    }
    const auto& last = formats.back();
    into.videoCodec = displayName(videoCodec(last.mediaSubType, last.codecName));
    into.pixelWidth = last.width;
    into.pixelHeight = last.height;
    into.rotation = rotation;
    return into;
}

VideoMetadata AVFVideoMetadataReader::readAudioTracks(const std::vector<std::vector<AudioFormatDescription>>& tracks,
                                                      VideoMetadata into) const {
    into.hasAudio = !tracks.empty();
    if (tracks.empty()) {
        into.audioChannelCount = 0;
        return into;
    }
    if (!tracks.front().empty()) {
        const auto& first = tracks.front();
        into.audioCodec = displayName(audioCodec(first.front().codecName));
        const auto& last = first.back();
        into.audioChannelCount = last.channelsPerFrame ? std::optional<std::int64_t>(last.channelsPerFrame) : std::nullopt;
        into.audioSampleRate = last.sampleRate > 0 ? std::optional<double>(last.sampleRate) : std::nullopt;
        into.audioBitDepth = last.bitsPerChannel ? std::optional<std::int64_t>(last.bitsPerChannel) : std::nullopt;
    }
    if (!into.audioChannelCount || *into.audioChannelCount < static_cast<std::int64_t>(tracks.size())) {
        std::int64_t sum = 0;
        for (const auto& track : tracks)
            for (const auto& description : track)
                sum += description.channelsPerFrame;
        into.audioChannelCount = sum;
    }
    return into;
}

VideoMetadata AVFVideoMetadataReader::applyMXFMetadata(const std::vector<AVMetadataItem>& items, VideoMetadata to) {
    std::optional<std::string> transfer, coding, primaries;
    for (const auto& item : items) {
        const std::string id = item.identifier.value_or("???");
        const auto& text = item.stringValue;
        if (id == "MTmi/org.smpte.mxf.identification.applicationsuppliername") {
            if (!to.make)
                to.make = text;
        } else if (id == "MTmi/org.smpte.mxf.identification.applicationname") {
            if (!to.model)
                to.model = text;
        } else if (id == "MTmi/org.smpte.mxf.identification.applicationproductid") {
            if (!to.cameraID)
                to.cameraID = text;
        } else if (id == "mdta/com.blackmagic-design.camera.dayNight") {
            to.dayNight = text;
        } else if (id == "mdta/com.blackmagic-design.camera.environment") {
            to.environment = text;
        } else if (id == "MTmi/com.apple.proapps.customcolor") {
            if (text) {
                to.lutMode = "Display";
                to.lut = LutMetadata::referenced("Custom LUT", *text);
            }
        } else if (id == "MTmi/org.smpte.mxf.video.transferCharacteristic") {
            transfer = text;
        } else if (id == "MTmi/org.smpte.mxf.video.codingEquations") {
            coding = text;
        } else if (id == "MTmi/org.smpte.mxf.video.colorPrimaries") {
            primaries = text;
        } else if (id == "MTmi/org.smpte.rdd18.camera.whitebalance") {
            to.whiteBalanceKelvin = text;
        } else if (id == "MTmi/org.smpte.rdd18.camera.tintcorrection") {
            to.whiteBalanceTint = text;
        } else if (id == "MTmi/org.smpte.rdd18.camera.isosensitivity") {
            to.iso = text;
        } else if (id == "MTmi/org.smpte.mxf.package.material.creationtime") {
            if (text)
                to.captureDate = cameraDate(*text);
        }
    }
    if (transfer && primaries && coding) {
        to.lutMode = "Display";
        to.lut = LutMetadata::transferCharacteristics(*transfer, *primaries, *coding);
    }
    return to;
}

VideoMetadata AVFVideoMetadataReader::applyQuickTimeMetadata(const std::vector<AVMetadataItem>& items, VideoMetadata to) {
    for (const auto& item : items) {
        const std::string id = item.identifier.value_or("???");
        const auto& text = item.stringValue;
        if (id == "mdta/com.blackmagic-design.cameraType") {
            to.make = std::string("Blackmagic Design");
            to.model = text;
        } else if (id == "mdta/com.blackmagic-design.lensType") {
            to.lensInfo = text;
        } else if (id == "mdta/com.blackmagic-design.camera.dayNight") {
            to.dayNight = text;
        } else if (id == "mdta/com.blackmagic-design.camera.environment") {
            to.environment = text;
        } else if (id == "mdta/com.blackmagic-design.camera.look.LUTName") {
            if (text)
                to.lut = LutMetadata::referenced("Blackmagic LUT", *text);
        } else if (id == "mdta/com.blackmagic-design.whiteBalanceKelvin") {
            to.whiteBalanceKelvin = text;
        } else if (id == "mdta/com.blackmagic-design.camera.whiteBalanceTint") {
            to.whiteBalanceTint = text;
        } else if (id == "mdta/com.blackmagic-design.iso") {
            to.iso = text;
        } else if (id == "mdta/com.blackmagic-design.aperture") {
            to.aperture = text;
        } else if (id == "mdta/com.blackmagic-design.camera.lensFocalLength") {
            to.lensFocalLength = text;
        } else if (id == "mdta/com.blackmagic-design.camera.lensDistance") {
            to.lensDistance = text;
        } else if (id == "mdta/com.blackmagic-design.sensorFPS") {
            to.sensorFPS = text;
        } else if (id == "mdta/com.blackmagic-design.shutterAngle") {
            to.shutterAngle = text;
        } else if (id == "mdta/com.blackmagic-design.camera.dateRecorded") {
            if (text)
                to.captureDate = cameraDate(*text);
        }
    }
    return to;
}

VideoMetadata AVFVideoMetadataReader::applySonySidecar(const std::filesystem::path& url, VideoMetadata to) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(url, ec))
        return to;
    CameraMetadataParserDelegate delegate;
    if (!parseXML(url, delegate) || !delegate.result())
        return to;
    const auto& sony = *delegate.result();
    if (!to.make)
        to.make = sony.manufacturer;
    if (!to.model)
        to.model = sony.model;
    if (!to.cameraID)
        to.cameraID = sony.serialNumber;
    if (sony.gammaEquation && !to.lut) {
        to.lutMode = "Display";
        to.lut = LutMetadata::referenced("Gamma Equation", *sony.gammaEquation);
    }
    return to;
}

std::vector<std::filesystem::path> AVFVideoMetadataReader::sidecarXMLURLs(const std::filesystem::path& url) {
    const auto folder = url.parent_path();
    const auto stem = url.stem().string();
    return {folder / (stem + ".XML"), folder / (stem + "M01.XML")};
}

std::optional<Platform::TimeZone> AVFVideoMetadataReader::timeZone(const std::string& text) {
    if (!text.empty() && text.back() == 'Z')
        return Platform::TimeZone::gmtOffset(0);
    // ([+-])(\d{2})(\d{2})$
    if (text.size() < 5)
        return std::nullopt;
    const auto tail = text.substr(text.size() - 5);
    if ((tail[0] != '+' && tail[0] != '-') || !std::all_of(tail.begin() + 1, tail.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    const int hours = std::stoi(tail.substr(1, 2)), minutes = std::stoi(tail.substr(3, 2));
    const int seconds = (hours * 60 + minutes) * 60;
    if (seconds > 18 * 3600)
        return std::nullopt;
    return Platform::TimeZone::gmtOffset(tail[0] == '+' ? seconds : -seconds);
}

std::optional<VideoLocation> AVFVideoMetadataReader::location(const std::string& text, std::optional<Platform::Date> timestamp) {
    // ([+-]\d+\.\d+)([+-]\d+\.\d+)([+-]?\d+\.\d+)?/ : the first place where it matches.
    for (std::size_t start = 0; start < text.size(); ++start) {
        double latitude = 0, longitude = 0, altitude = 0;
        const auto first = decimalAt(text, start, true, latitude);
        if (!first)
            continue;
        const auto second = decimalAt(text, start + first, true, longitude);
        if (!second)
            continue;
        auto at = start + first + second;
        if (const auto third = decimalAt(text, at, false, altitude))
            at += third;
        else
            altitude = 0;
        if (at >= text.size() || text[at] != '/')
            continue;
        VideoLocation place;
        place.latitude = latitude;
        place.longitude = longitude;
        place.altitude = altitude;
        place.horizontalAccuracy = kLocationAccuracyBest;
        place.verticalAccuracy = kLocationAccuracyBest;
        place.timestamp = timestamp ? *timestamp : std::chrono::time_point_cast<Platform::Date::duration>(Platform::now());
        return place;
    }
    return std::nullopt;
}

std::optional<Platform::Date> AVFVideoMetadataReader::cameraDate(const std::string& text) {
    return Platform::DateText::parse(text, "yyyy:MM:dd", Platform::TimeZone::current());
}

std::optional<Platform::Date> AVFVideoMetadataReader::parseDate(const std::string& text) {
    static const char* const patterns[] = {
        "yyyy-MM-dd'T'HH:mm:ss.SSSSSSXXX", "yyyy-MM-dd'T'HH:mm:ss.SSSXXX", "yyyy-MM-dd'T'HH:mm:ssXXX",
        "yyyy-MM-dd'T'HH:mm:ss.SSSZ",      "yyyy-MM-dd'T'HH:mm:ssZ",       "yyyy-MM-dd'T'HH:mm:ss",
        "yyyy-MM-dd HH:mm:ssZ",            "yyyy-MM-dd HH:mm:ss",          "yyyy:MM:dd HH:mm:ssZ",
        "yyyy:MM:dd HH:mm:ss",             "yyyy-MM-dd",
    };
    for (const char* pattern : patterns)
        if (auto date = Platform::DateText::parse(text, pattern, Platform::TimeZone::current()))
            return date;
    return std::nullopt;
}

} // namespace CoreMediaIO
