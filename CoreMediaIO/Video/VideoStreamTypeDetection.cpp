#include "CoreMediaIO/Video/VideoStreamTypeDetection.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/ByteReaders.h"
#include "CoreMediaIO/Video/MovieBoxLocator.h"

namespace CoreMediaIO::VideoStreamTypeDetection {

namespace {

constexpr std::size_t headerLength = 65536;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

const std::set<std::uint32_t>& unsupportedCodecTags() {
    static const std::set<std::uint32_t> tags{
        fourCC("AVdn"), fourCC("AVdh"), fourCC("AVdv"), fourCC("AVd1"), fourCC("AVrn"),
        fourCC("AVRn"), fourCC("AVup"), fourCC("AVdj"), fourCC("cfhd"), fourCC("CFHD"),
        fourCC("Hap1"), fourCC("Hap5"), fourCC("HapY"), fourCC("HapM"), fourCC("HapA")};
    return tags;
}

const std::set<std::string>& acceptedTopLevelBoxes() {
    static const std::set<std::string> types{"moov", "mdat", "wide", "free", "skip", "junk",
                                             "pnot", "uuid", "meta", "styp", "moof", "sidx"};
    return types;
}

std::string lowercasedExtension(const std::filesystem::path& url) {
    auto extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The platform-media path reads a file when it opens as a movie with a video or audio track and
// every video track has a decoder there that is not one of the FFmpeg-only codecs.
bool isPlayableAndExportable(const std::filesystem::path& url) {
    std::shared_ptr<AVURLAsset> asset;
    try {
        asset = AVURLAsset::make(url);
    } catch (const AVAssetError&) {
        return false;
    }
    bool hasMedia = false;
    for (const auto& track : asset->tracks()) {
        if (track.mediaType == AVMediaType::audio)
            hasMedia = true;
        if (track.mediaType != AVMediaType::video)
            continue;
        hasMedia = true;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(track.codecName.c_str());
        if (!descriptor || !avcodec_find_decoder(descriptor->id))
            return false;
    }
    return hasMedia && videoTracksAreDecodable(asset->tracks());
}

VideoStreamType byPlatformAsset(const std::filesystem::path& url) {
    return isPlayableAndExportable(url) ? VideoStreamType::AVFoundation : VideoStreamType::FFMpeg;
}

std::uint64_t fileSizeOf(std::istream& handle) {
    handle.clear();
    handle.seekg(0, std::ios::end);
    const auto end = handle.tellg();
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

VideoStreamType byMovieBox(std::istream& handle, const std::filesystem::path& url, const Platform::Data& header) {
    const auto fileSize = fileSizeOf(handle);
    const auto payload = MovieBoxLocator::movieBoxPayload(handle, header, fileSize);
    if (!payload)
        return byPlatformAsset(url);
    if (containsUnsupportedCodecTag(*payload))
        return VideoStreamType::FFMpeg;
    if (MovieBoxLocator::containsHEVCSampleEntry(*payload))
        return byPlatformAsset(url);
    return VideoStreamType::AVFoundation;
}

} // namespace

std::optional<VideoStreamType> streamType(const std::filesystem::path& url) {
    std::error_code ec;
    if (url.empty() || !std::filesystem::is_regular_file(url, ec))
        return std::nullopt;
    const auto extension = lowercasedExtension(url);
    if (extension == blackmagicRawExtension)
        return VideoStreamType::BMRaw;
    if (extension == redRawExtension || extension == nikonRawExtension)
        return VideoStreamType::RedRaw;
    if (extension == canonRawExtension)
        return VideoStreamType::CanonRaw;
    std::ifstream handle(url, std::ios::binary);
    if (!handle)
        return VideoStreamType::FFMpeg;
    return sniffStreamType(handle, url);
}

VideoStreamType sniffStreamType(std::istream& handle, const std::filesystem::path& url) {
    Platform::Data header(headerLength);
    handle.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (handle.bad())
        return VideoStreamType::FFMpeg;
    header.resize(static_cast<std::size_t>(handle.gcount()));
    if (header.size() <= 11)
        return VideoStreamType::FFMpeg;
    if (hasBytes(header, "RED1", 0) || hasBytes(header, "RED2", 0))
        return VideoStreamType::RedRaw;
    if (hasBytes(header, "\x1A\x45\xDF\xA3", 0))
        return VideoStreamType::FFMpeg;
    if (hasBytes(header, "RIFF", 0) && hasBytes(header, "AVI ", 8))
        return VideoStreamType::FFMpeg;
    if (hasBytes(header, "\x06\x0E\x2B\x34", 0))
        return VideoStreamType::FFMpeg;
    const auto extension = lowercasedExtension(url);
    if (extension == "mts" || extension == "m2t" || extension == "m2ts")
        return byPlatformAsset(url);
    if (hasBytes(header, "ftyp", 4)) {
        const auto brand = asciiText(header, 8);
        if (brand == "BRAW")
            return VideoStreamType::BMRaw;
        if (brand == "crx ")
            return VideoStreamType::CanonRaw;
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1")
            return VideoStreamType::Unknown;
        return byMovieBox(handle, url, header);
    }
    const auto type = asciiText(header, 4);
    if (!type || !acceptedTopLevelBoxes().count(*type))
        return VideoStreamType::FFMpeg;
    const auto firstSize = bigEndianUInt32(header, 0);
    if (firstSize >= 2 && firstSize <= 7)
        return VideoStreamType::FFMpeg;
    return byMovieBox(handle, url, header);
}

bool videoTracksAreDecodable(const std::vector<AVAssetTrack>& tracks) {
    for (const auto& track : tracks)
        if (track.mediaType == AVMediaType::video && unsupportedCodecTags().count(track.mediaSubType))
            return false;
    return true;
}

bool containsUnsupportedCodecTag(const Platform::Data& data) {
    const auto& tags = unsupportedCodecTags();
    for (std::size_t i = 0; i + 4 <= data.size(); ++i)
        if (tags.count(bigEndianUInt32(data, i)))
            return true;
    return false;
}

} // namespace CoreMediaIO::VideoStreamTypeDetection
