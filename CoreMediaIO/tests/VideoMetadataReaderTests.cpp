#include <gtest/gtest.h>

#include <fstream>

#include "CoreMediaIO/Video/AVFVideoMetadataReader.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "Platform/Foundation/DateText.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

// An MXF file of a few MPEG-2 frames tagged ITU-R BT.709.
void writeMXF(const std::filesystem::path& path) {
    AVFormatContext* format = nullptr;
    QuilloTest::check(avformat_alloc_output_context2(&format, nullptr, "mxf", path.c_str()), "output");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = 64;
    codec->height = 48;
    codec->time_base = AVRational{1, 25};
    codec->framerate = AVRational{25, 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->color_trc = AVCOL_TRC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    QuilloTest::check(avcodec_open2(codec, encoder, nullptr), "open encoder");
    QuilloTest::check(avcodec_parameters_from_context(stream->codecpar, codec), "parameters");
    stream->time_base = codec->time_base;
    QuilloTest::check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    QuilloTest::check(avformat_write_header(format, nullptr), "header");
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    QuilloTest::check(av_frame_get_buffer(frame, 0), "frame");
    for (int i = 0; i < 3; ++i) {
        QuilloTest::check(av_frame_make_writable(frame), "writable");
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? 24 : 48); ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], p ? 32 : 64, std::uint8_t(p ? 128 : 100));
        frame->pts = i;
        QuilloTest::encodeAndWrite(codec, frame, format, stream);
    }
    QuilloTest::encodeAndWrite(codec, nullptr, format, stream);
    QuilloTest::check(av_write_trailer(format), "trailer");
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

AVMetadataItem item(const std::string& identifier, std::optional<std::string> value) { return {identifier, std::move(value)}; }

Platform::Date localMidnight(int year, int month, int day) {
    return Platform::dateFromLocalDateTime({year, month, day, 0, 0, 0, 0}, Platform::TimeZone::current());
}

} // namespace

TEST(VideoMetadataReaderTest, AQuickTimeMovieWithCameraKeys) {
    QuilloTest::TempDir dir("coremediaio-metadata");
    QuilloTest::MovieOptions options;
    options.audio = false;
    options.timecode = "01:00:00:00";
    options.metadata = {{"title", "Harbour"},
                        {"copyright", "Quillo"},
                        {"location", "+40.7128-074.0060+10.5/"},
                        {"com.blackmagic-design.cameraType", "URSA Mini"},
                        {"com.blackmagic-design.iso", "800"},
                        {"com.blackmagic-design.camera.look.LUTName", "Film to Video"},
                        {"com.blackmagic-design.camera.dateRecorded", "2024:03:17"}};
    const auto path = dir.path() / "A001.mov";
    QuilloTest::writeMovie(path, options);
    dir.write("A001M01.XML", R"(<?xml version="1.0"?><NonRealTimeMeta><Device manufacturer="Sony" modelName="FX6" serialNo="42"/>
        <AcquisitionRecord><Group name="CameraUnitMetadataSet"><Item name="CaptureGammaEquation" value="s-log3-cine"/></Group></AcquisitionRecord></NonRealTimeMeta>)");

    AVFVideoMetadataReader reader;
    for (const bool loading : {true, false}) {
        const auto metadata = loading ? reader.loadMetadata(path) : reader.readMetadata(path);
        EXPECT_EQ(metadata.title, "Harbour");
        EXPECT_EQ(metadata.rights, "Quillo");
        EXPECT_EQ(metadata.make, "Blackmagic Design");
        EXPECT_EQ(metadata.model, "URSA Mini");
        EXPECT_EQ(metadata.iso, "800");
        EXPECT_EQ(metadata.cameraID, "42");
        EXPECT_EQ(metadata.lut, LutMetadata::referenced("Blackmagic LUT", "Film to Video"));
        EXPECT_EQ(metadata.captureDate, localMidnight(2024, 3, 17));
        ASSERT_TRUE(metadata.location);
        EXPECT_EQ(metadata.location->altitude, 10.5);
        EXPECT_EQ(metadata.fps, 25.0);
        EXPECT_EQ(metadata.frameCount, 5u);
        EXPECT_EQ(metadata.pixelWidth, 64);
        EXPECT_EQ(metadata.videoCodec, displayName(VideoCodec::MPEG4));
        EXPECT_FALSE(metadata.hasAudio);
        EXPECT_EQ(metadata.audioChannelCount, 0);
        ASSERT_TRUE(metadata.startTimecode) << loading;
        EXPECT_EQ(metadata.startTimecode->stringValue(), "01:00:00:00");
    }
    EXPECT_THROW(reader.readMetadata(dir.path() / "missing.mov"), VideoMetadataErrors);
    EXPECT_THROW(reader.loadMetadata(dir.path() / "missing.mov"), VideoMetadataErrors);
}

TEST(VideoMetadataReaderTest, AnMXFFileGivesItsIdentificationAndTransferCharacteristics) {
    QuilloTest::TempDir dir("coremediaio-metadata");
    const auto path = dir.path() / "clip.mxf";
    writeMXF(path);
    const auto metadata = AVFVideoMetadataReader().loadMetadata(path);
    EXPECT_EQ(metadata.make, "FFmpeg");
    EXPECT_EQ(metadata.model, "OP1a Muxer");
    EXPECT_EQ(metadata.lut, LutMetadata::transferCharacteristics("bt709", "bt709", "bt709"));
    EXPECT_EQ(metadata.lutMode, "Display");
    EXPECT_EQ(metadata.videoCodec, displayName(VideoCodec::MPEG2));
}

TEST(VideoMetadataReaderTest, MXFRules) {
    VideoMetadata start(VideoStreamType::AVFoundation);
    start.make = std::string("Common");
    const auto applied = AVFVideoMetadataReader::applyMXFMetadata(
        {item("MTmi/org.smpte.mxf.identification.applicationsuppliername", "Supplier"),
         item("MTmi/org.smpte.mxf.identification.applicationname", "App"),
         item("MTmi/com.apple.proapps.customcolor", "Look"),
         item("MTmi/org.smpte.mxf.video.transferCharacteristic", "T"),
         item("MTmi/org.smpte.mxf.video.colorPrimaries", "P"),
         item("MTmi/org.smpte.mxf.video.codingEquations", "C"), {std::nullopt, std::string("ignored")}},
        start);
    EXPECT_EQ(applied.make, "Common");
    EXPECT_EQ(applied.model, "App");
    EXPECT_EQ(applied.lut, LutMetadata::transferCharacteristics("T", "P", "C"));

    const auto twoOfThree = AVFVideoMetadataReader::applyMXFMetadata(
        {item("MTmi/com.apple.proapps.customcolor", "Look"), item("MTmi/org.smpte.mxf.video.transferCharacteristic", "T"),
         item("MTmi/org.smpte.mxf.video.colorPrimaries", "P"),
         item("MTmi/org.smpte.mxf.identification.applicationsuppliername", "Supplier")},
        VideoMetadata(VideoStreamType::AVFoundation));
    EXPECT_EQ(twoOfThree.lut, LutMetadata::referenced("Custom LUT", "Look"));
    EXPECT_EQ(twoOfThree.make, "Supplier");
}

TEST(VideoMetadataReaderTest, BlackmagicRules) {
    VideoMetadata start(VideoStreamType::AVFoundation);
    start.captureDate = localMidnight(2020, 1, 1);
    start.model = std::string("Before");
    const auto applied = AVFVideoMetadataReader::applyQuickTimeMetadata(
        {item("mdta/com.blackmagic-design.cameraType", std::nullopt),
         item("mdta/com.blackmagic-design.camera.dateRecorded", "2024-03-17")},
        start);
    EXPECT_EQ(applied.make, "Blackmagic Design");
    EXPECT_FALSE(applied.model);
    EXPECT_FALSE(applied.captureDate);
}

TEST(VideoMetadataReaderTest, TimeZonesAndLocationsOfTexts) {
    const auto date = Platform::Date{};
    EXPECT_EQ(AVFVideoMetadataReader::timeZone("2024-03-17T10:00:00+0200")->secondsFromGMT(date), 7200);
    EXPECT_EQ(AVFVideoMetadataReader::timeZone("2024-03-17T10:00:00-0130")->secondsFromGMT(date), -5400);
    EXPECT_EQ(AVFVideoMetadataReader::timeZone("2024-03-17T10:00:00Z")->secondsFromGMT(date), 0);
    EXPECT_FALSE(AVFVideoMetadataReader::timeZone("2024-03-17T10:00:00+02:00"));
    EXPECT_TRUE(AVFVideoMetadataReader::parseDate("2024-03-17T10:00:00+02:00"));
    EXPECT_EQ(AVFVideoMetadataReader::parseDate("2024-03-17T10:00:00Z"),
              AVFVideoMetadataReader::parseDate("2024-03-17T12:00:00+0200"));

    const auto paris = AVFVideoMetadataReader::location("+48.8577+002.2950/", std::nullopt);
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->latitude, 48.8577);
    EXPECT_EQ(paris->longitude, 2.295);
    EXPECT_EQ(paris->altitude, 0);
    const auto york = AVFVideoMetadataReader::location("xyz+40.7128-074.0060+10.5/", date);
    ASSERT_TRUE(york);
    EXPECT_EQ(york->longitude, -74.006);
    EXPECT_EQ(york->altitude, 10.5);
    EXPECT_EQ(york->timestamp, date);
    EXPECT_FALSE(AVFVideoMetadataReader::location("+48+002/", std::nullopt));
    EXPECT_FALSE(AVFVideoMetadataReader::location("+48.8577+002.2950", std::nullopt));
}

TEST(VideoMetadataReaderTest, TracksAndFormatDescriptions) {
    AVFVideoMetadataReader reader;
    AudioFormatDescription mono{"pcm_s16le", 1, 48000, 16};
    auto audio = reader.readAudioTracks({{mono}, {mono}}, VideoMetadata(VideoStreamType::AVFoundation));
    EXPECT_TRUE(audio.hasAudio);
    EXPECT_EQ(audio.audioChannelCount, 2);
    EXPECT_EQ(audio.audioCodec, displayName(AudioCodec::LinearPCM));
    EXPECT_EQ(audio.audioSampleRate, 48000);
    EXPECT_EQ(audio.audioBitDepth, 16);

    AVAssetTrack track;
    track.nominalFrameRate = 29.97f;
    VideoFormatDescription high10{fourCC("avc1"), "h264", 1920, 1080, std::nullopt, 8, std::nullopt,
                                  Platform::Data{1, 110, 0, 30}};
    VideoFormatDescription second{fourCC("avc1"), "h264", 1280, 720, std::nullopt, std::nullopt, false, std::nullopt};
    auto video = reader.readVideoFormat(track, {high10, second}, VideoMetadata(VideoStreamType::AVFoundation));
    EXPECT_EQ(video.bitsPerPixel, 10);
    EXPECT_EQ(video.pixelWidth, 1280);
    EXPECT_EQ(video.fullRangeVideo, false);
    EXPECT_EQ(video.videoCodec, displayName(VideoCodec::H264));

    VideoMetadata timed(VideoStreamType::AVFoundation);
    timed.duration = CMTime::make(10, 1);
    EXPECT_EQ(reader.readVideoTrack(track, "/nonexistent.mov", timed, true).frameCount, 300u);

    EXPECT_EQ(videoCodec(fourCC("apco"), "prores"), VideoCodec::AppleProRes422Proxy);
    EXPECT_EQ(videoCodec(fourCC("hev1"), "hevc"), VideoCodec::H265);
    EXPECT_EQ(videoCodec(0, "dnxhd"), VideoCodec::AvidDNxHR);
    EXPECT_EQ(videoCodec(fourCC("xxxx"), "h264"), VideoCodec::Unknown);
}

TEST(VideoMetadataReaderTest, BothSonySidecarsFillOnlyWhatIsMissing) {
    QuilloTest::TempDir dir("coremediaio-metadata");
    dir.write("C0001.XML", R"(<NonRealTimeMeta><Group name="CameraUnitMetadataSet"><Item name="CaptureGammaEquation" value="s-log3"/></Group></NonRealTimeMeta>)");
    dir.write("C0001M01.XML", R"(<NonRealTimeMeta><Device manufacturer="Sony" modelName="FX9" serialNo="7"/>
        <Group name="CameraUnitMetadataSet"><Item name="CaptureGammaEquation" value="hlg"/></Group></NonRealTimeMeta>)");
    const auto urls = AVFVideoMetadataReader::sidecarXMLURLs(dir.path() / "C0001.MP4");
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1], dir.path() / "C0001M01.XML");
    VideoMetadata metadata(VideoStreamType::AVFoundation);
    for (const auto& url : urls)
        metadata = AVFVideoMetadataReader::applySonySidecar(url, metadata);
    EXPECT_EQ(metadata.make, "Sony");
    EXPECT_EQ(metadata.model, "FX9");
    EXPECT_EQ(metadata.cameraID, "7");
    EXPECT_EQ(metadata.lut, LutMetadata::referenced("Gamma Equation", "s-log3"));
    EXPECT_EQ(metadata.lutMode, "Display");
}
