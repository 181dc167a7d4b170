#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/VideoStreamTypeDetection.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using namespace CoreMediaIO::VideoStreamTypeDetection;

namespace {

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string box(const std::string& type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(payload.size() + 8)) + type + payload;
}
std::string ftyp(const std::string& brand) { return box("ftyp", brand + be32(0) + "isom"); }

class StreamTypeTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path movie(const std::string& name, int frames = 5) {
        const auto path = dir / name;
        QuilloTest::MovieOptions options;
        options.audio = false;
        options.frames = frames;
        QuilloTest::writeMovie(path, options);
        return path;
    }
    QuilloTest::TempDir dir{"stream-type"};
};

} // namespace

TEST(VideoStreamTypeTest, RawValuesNamesAndJSON) {
    const struct {
        VideoStreamType type;
        int raw;
        std::string name;
    } cases[] = {{VideoStreamType::AVFoundation, 0, "Apple Audio Video"}, {VideoStreamType::FFMpeg, 1, "FFMpeg"},
                 {VideoStreamType::RedRaw, 2, "RED3D RAW"},           {VideoStreamType::ArriRaw, 3, "Arri RAW"},
                 {VideoStreamType::BMRaw, 4, "Blackmagic RAW"},        {VideoStreamType::CanonRaw, 5, "Canon RAW"},
                 {VideoStreamType::Unknown, 99, "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(displayName(c.type), c.name);
        EXPECT_EQ(nlohmann::json(c.type), nlohmann::json(c.raw));
        EXPECT_EQ(nlohmann::json(c.raw).get<VideoStreamType>(), c.type);
    }
    EXPECT_THROW(nlohmann::json(6).get<VideoStreamType>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json("0").get<VideoStreamType>(), nlohmann::json::exception);
}

TEST_F(StreamTypeTest, ByExtensionAndLeadingBytes) {
    const std::string filler(64, '\x01');
    const struct {
        std::string name, bytes;
        std::optional<VideoStreamType> type;
    } cases[] = {
        {"clip.BRAW", filler, VideoStreamType::BMRaw},
        {"clip.nev", filler, VideoStreamType::RedRaw},
        {"clip.R3D", "", VideoStreamType::RedRaw},
        {"clip.crm", filler, VideoStreamType::CanonRaw},
        {"short.mov", "RED2abcdefg", VideoStreamType::FFMpeg},
        {"red.bin", "RED2abcdefgh", VideoStreamType::RedRaw},
        {"red1.bin", "RED1" + filler, VideoStreamType::RedRaw},
        {"a.mkv", "\x1A\x45\xDF\xA3" + filler, VideoStreamType::FFMpeg},
        {"a.avi", "RIFF" + be32(100) + "AVI " + filler, VideoStreamType::FFMpeg},
        // A RIFF file that is not AVI: its bytes 4-7 are no accepted box type.
        {"a.wav", "RIFF" + be32(100) + "WAVE" + filler, VideoStreamType::FFMpeg},
        {"a.mxf", std::string("\x06\x0E\x2B\x34", 4) + filler, VideoStreamType::FFMpeg},
        {"still.heic", ftyp("heic") + filler, VideoStreamType::Unknown},
        {"still.mov", ftyp("mif1") + filler, VideoStreamType::Unknown},
        {"a.mp4", ftyp("BRAW") + filler, VideoStreamType::BMRaw},
        {"a.cr3", ftyp("crx ") + filler, VideoStreamType::CanonRaw},
        // An ordinary brand with a movie box of H.264 entries: decided without opening the file as a movie.
        {"h264.mp4", ftyp("isom") + box("moov", "....avc1...."), VideoStreamType::AVFoundation},
        {"cineform.mp4", ftyp("qt  ") + box("moov", "..stsd..CFHD.."), VideoStreamType::FFMpeg},
        {"avid.mov", ftyp("qt  ") + box("moov", "AVdn"), VideoStreamType::FFMpeg},
        {"hap.mov", box("wide", "") + box("moov", "xxHapY"), VideoStreamType::FFMpeg},
        {"wide.mov", box("wide", "") + box("mdat", filler) + box("moov", "avc1"), VideoStreamType::AVFoundation},
        // HEVC asks the movie reader, which cannot read these bytes.
        {"hevc.mp4", ftyp("isom") + box("moov", "..hvc1.."), VideoStreamType::FFMpeg},
        {"size4.mov", be32(4) + "moov" + filler, VideoStreamType::FFMpeg},
        {"size0.mov", be32(0) + "moov" + "avc1" + filler, VideoStreamType::AVFoundation},
        {"size1.mov", be32(1) + "moov" + std::string(4, '\0') + be32(28) + "avc1" + filler.substr(0, 8),
         VideoStreamType::AVFoundation},
        {"other.mov", box("abcd", filler), VideoStreamType::FFMpeg},
        {"binary.mov", std::string("\0\0\0\x10\xff\xfe\xfd\xfc", 8) + filler, VideoStreamType::FFMpeg},
        // No movie box and not a movie.
        {"nomoov.mp4", ftyp("isom") + box("free", filler), VideoStreamType::FFMpeg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamType(file(c.name, c.bytes)), c.type) << c.name;
    EXPECT_EQ(streamType(dir / "missing.mov"), std::nullopt);
    EXPECT_EQ(streamType(dir.path()), std::nullopt);
}

TEST_F(StreamTypeTest, MoviesMadeByTheTest) {
    EXPECT_EQ(streamType(movie("clip.mov")), VideoStreamType::AVFoundation);
    EXPECT_EQ(streamType(movie("clip.mp4")), VideoStreamType::AVFoundation);
    EXPECT_EQ(streamType(movie("clip.mkv")), VideoStreamType::FFMpeg);
    EXPECT_EQ(streamType(movie("clip.avi")), VideoStreamType::FFMpeg);
    // A transport stream is judged by opening it; the same bytes under another name are not.
    // (FFmpeg needs a few dozen frames to describe a transport stream's streams.)
    const auto ts = movie("clip.ts", 50);
    std::filesystem::copy_file(ts, dir / "clip.MTS");
    EXPECT_EQ(streamType(dir / "clip.MTS"), VideoStreamType::AVFoundation);
    EXPECT_EQ(streamType(ts), VideoStreamType::FFMpeg);
}

TEST(VideoStreamTypeTest, CodecTagsAndTracks) {
    EXPECT_TRUE(containsUnsupportedCodecTag(Platform::dataFromString("xxcfhd")));
    EXPECT_TRUE(containsUnsupportedCodecTag(Platform::dataFromString("HapA")));
    EXPECT_FALSE(containsUnsupportedCodecTag(Platform::dataFromString("hapa avc1 Hap")));
    EXPECT_FALSE(containsUnsupportedCodecTag(Platform::dataFromString("AVd")));

    AVAssetTrack video;
    video.mediaType = CoreMediaIO::AVMediaType::video;
    video.mediaSubType = 0x61766331; // avc1
    AVAssetTrack audio;
    audio.mediaType = CoreMediaIO::AVMediaType::audio;
    audio.mediaSubType = 0x43464844; // CFHD on a non-video track is not looked at
    EXPECT_TRUE(videoTracksAreDecodable({}));
    EXPECT_TRUE(videoTracksAreDecodable({audio}));
    EXPECT_TRUE(videoTracksAreDecodable({video, audio}));
    video.mediaSubType = 0x43464844;
    EXPECT_FALSE(videoTracksAreDecodable({audio, video}));
}

TEST_F(StreamTypeTest, TrackCodecCodeIsBigEndian) {
    const auto asset = AVURLAsset::make(movie("tag.mov"));
    const auto track = asset->firstTrack(CoreMediaIO::AVMediaType::video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->mediaSubType, 0x6D703476u); // mp4v
}
