#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/QuickTimeCameraDates.h"
#include "CatalogKitLogCapture.h"
#include "Platform/Foundation/DateText.h"
#include "VideoFixtures.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

Platform::Date utc(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}

// Big-endian box building for hand-made movies.
void put32(Platform::Data& d, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        d.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Platform::Data& d, std::uint16_t v) {
    d.push_back(static_cast<std::uint8_t>(v >> 8));
    d.push_back(static_cast<std::uint8_t>(v));
}
Platform::Data box(const std::string& type, const Platform::Data& payload) {
    Platform::Data d;
    put32(d, static_cast<std::uint32_t>(payload.size() + 8));
    d.insert(d.end(), type.begin(), type.end());
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}
Platform::Data concat(std::initializer_list<Platform::Data> parts) {
    Platform::Data d;
    for (const auto& p : parts)
        d.insert(d.end(), p.begin(), p.end());
    return d;
}

Platform::Data sonyBox(std::int16_t minutes, std::uint16_t entrySize = 12, std::uint8_t lastIdentifierByte = 0x40) {
    Platform::Data mtdt;
    put16(mtdt, 1);
    put16(mtdt, entrySize);
    put32(mtdt, 11);
    put32(mtdt, 0);
    put16(mtdt, static_cast<std::uint16_t>(minutes));
    while (mtdt.size() < 2u + entrySize)
        mtdt.push_back(0);
    Platform::Data uuid{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                        0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, lastIdentifierByte};
    return box("uuid", concat({uuid, box("MTDT", mtdt)}));
}

// A big-endian TIFF block with an EXIF IFD holding the three date texts.
Platform::Data panasonicBox(const std::string& date, const std::string& sub, const std::string& offset) {
    Platform::Data tiff{'M', 'M', 0, 42};
    put32(tiff, 8);
    // IFD0: one entry pointing to the EXIF IFD at 26.
    put16(tiff, 1);
    put16(tiff, 34665);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, 26);
    put32(tiff, 0);
    // EXIF IFD at 26: three ASCII entries, long texts after the IFD.
    const std::size_t ifdSize = 2 + 3 * 12 + 4;
    std::size_t textAt = 26 + ifdSize;
    Platform::Data texts;
    put16(tiff, 3);
    auto entry = [&](std::uint16_t tag, const std::string& text) {
        const auto count = static_cast<std::uint32_t>(text.size() + 1);
        put16(tiff, tag);
        put16(tiff, 2);
        put32(tiff, count);
        if (count <= 4) {
            Platform::Data inline4(text.begin(), text.end());
            inline4.resize(4, 0);
            tiff.insert(tiff.end(), inline4.begin(), inline4.end());
        } else {
            put32(tiff, static_cast<std::uint32_t>(textAt + texts.size()));
            texts.insert(texts.end(), text.begin(), text.end());
            texts.push_back(0);
        }
    };
    entry(36867, date);
    entry(37521, sub);
    entry(36881, offset);
    put32(tiff, 0);
    tiff.insert(tiff.end(), texts.begin(), texts.end());
    Platform::Data payload{'j', 'u', 'n', 'k', 'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return box("udta", box("PANA", payload));
}

std::filesystem::path writeFile(const QuilloTest::TempDir& dir, const std::string& name, const Platform::Data& d) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()),
                                                static_cast<std::streamsize>(d.size()));
    return path;
}

bool readerFails = false;

} // namespace

TEST(VideoAsset, ContainerMetadataFromAMovie) {
    QuilloTest::TempDir dir;
    const auto path = dir / "movie.mov";
    CatalogKitTest::MovieOptions options;
    options.rotation = 90;
    options.metadata = {{"title", "Holiday"},
                        {"creation_time", "2021-07-14T08:00:00.000000Z"},
                        {"com.apple.quicktime.make", "Maker"},
                        {"com.apple.quicktime.model", "Cam 1"},
                        {"com.apple.quicktime.location.ISO6709", "+48.8566+002.3522+035.000/"},
                        {"com.blackmagic-design.camera.lensFocalLength", "35mm"},
                        {"com.blackmagic-design.iso", "800"}};
    CatalogKitTest::writeMovie(path, options);
    auto asset = AVURLAsset::make(path);
    ASSERT_TRUE(asset);
    MetaContainer container(asset);
    container.creator = "kept";
    container._load();
    EXPECT_EQ(container.title, "Holiday");
    EXPECT_EQ(container.creator, "kept");
    EXPECT_FALSE(container.video);
    ASSERT_TRUE(container.exif);
    const auto& e = *container.exif;
    EXPECT_EQ(e._captureDateLocal, utc("2021-07-14 08:00:00"));
    EXPECT_EQ(e._captureDateOffset, 0);
    EXPECT_EQ(e.photo.make, "Maker");
    EXPECT_EQ(e.photo.model, "Cam 1");
    EXPECT_EQ(e.photo.focalLength, 35);
    EXPECT_EQ(e.exposure.ISO, 800);
    EXPECT_NEAR(*e.gps.latitude(), 48.8566, 1e-9);
    EXPECT_EQ(e.gps.altitude, 35);
    EXPECT_NEAR(*e.video.duration, 0.2, 0.05);
    EXPECT_EQ(e.video.fps, 25);
    EXPECT_EQ(e.video.pixelWidth, 64);
    EXPECT_EQ(e.video.codec, "MPEG-4 Video");
    EXPECT_EQ(e.video.orientation, EXIFOrientation::RightTop);
    EXPECT_EQ(e.audio.codec, "Linear PCM");
    EXPECT_EQ(e.audio.audioSampleRate, 48000);
    EXPECT_EQ(e.audio.audioBitsPerSample, 16);
    EXPECT_FALSE(AVURLAsset::make(dir.write("not-a-movie.mp4", "hello")));
}

TEST(VideoAsset, RegisteredReaderAndItsFailures) {
    QuilloTest::TempDir dir;
    const auto path = dir / "2023-05-01 14_30_05.mov";
    CatalogKitTest::writeMovie(path, {});
    struct Reader : VideoMetadataReader {
        VideoMetadata readMetadata(const std::filesystem::path&) override {
            if (readerFails)
                throw std::runtime_error("broken stream");
            VideoMetadata v;
            v.captureDate = utc("2021-07-14 08:00:00");
            v.captureDateTimeZone = Platform::TimeZone::named("Europe/Paris");
            v.make = "Reader";
            v.rotation = Rotation90::rotation180;
            return v;
        }
    };
    registerVideoMetadataReader([] { return std::make_unique<Reader>(); }, VideoStreamType::AVFoundation);
    auto asset = AVURLAsset::make(path);
    ASSERT_TRUE(asset);
    MetaContainer container(asset);
    container._load();
    ASSERT_TRUE(container.video);
    EXPECT_EQ(container.video->make, "Reader");
    // The clip name wins over the reader's date, and the completion from the
    // reader moves it to the digitized date as well.
    EXPECT_EQ(container.exif->_captureDateLocal, utc("2023-05-01 14:30:05"));
    EXPECT_EQ(container.exif->_digitizedDateLocal, utc("2023-05-01 14:30:05"));
    EXPECT_EQ(container.exif->_digitizedDateOffset, 7200);
    EXPECT_EQ(container.exif->photo.make, "Reader");
    EXPECT_EQ(container.exif->video.orientation, EXIFOrientation::BottomRight);
    EXPECT_EQ(container.exif->timezone->identifier(), "Europe/Paris");
    CatalogKitTest::CatalogKitLogCapture log;
    readerFails = true;
    container._load();
    readerFails = false;
    EXPECT_FALSE(container.video);
    EXPECT_TRUE(log.contains("Metadata | Extended Video | Failed to read video metadata because of error broken stream"));
    EXPECT_FALSE(MetaContainer().loadVideoMetadata(std::nullopt));
    registerVideoMetadataReader(nullptr, VideoStreamType::AVFoundation);
}

TEST(VideoAsset, ClipNamesXMPAndCompletion) {
    const std::pair<const char*, std::optional<Platform::Date>> names[] = {
        {"/v/2023-05-01 14_30_05.mov", utc("2023-05-01 14:30:05")},
        {"/v/clip-2023-05-01 14;30;05.mp4", utc("2023-05-01 14:30:05")},
        {"/v/clip-2023-05-01 14_30_05.mp4", std::nullopt},
    };
    for (const auto& [name, date] : names)
        EXPECT_EQ(clipNameDate(AVURLAsset(name)), date) << name;
    AVURLAsset asset("/v/a.mov");
    const std::string packet = "junk<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    asset.quickTimeMetadata_.push_back({std::string("mdta/xmp"), packet, std::nullopt, std::nullopt});
    auto found = MetaUtilities::xmpData(asset);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->begin(), found->end()), packet.substr(4));
    AVURLAsset late("/v/b.mov");
    late.quickTimeMetadata_.push_back({std::string("mdta/x"), std::string(600, ' ') + "<?xpacket", std::nullopt,
                                       std::nullopt});
    EXPECT_FALSE(MetaUtilities::xmpData(late));
    VideoMetadata v;
    v.make = "Set";
    EXIF e(std::nullopt, std::nullopt, std::nullopt);
    e.photo.make = "Other";
    e.photo.model = "M";
    e.photo.focalLength = 24;
    v.complete(e);
    EXPECT_EQ(v.make, "Set");
    EXPECT_EQ(v.model, "M");
    EXPECT_EQ(v.lensFocalLength, "24.0mm");
    EXPECT_EQ(videoCodecName("dvc "), "DVC Pal");
    EXPECT_EQ(videoCodecName("zzzz"), "Unknown");
}

TEST(QuickTimeCameraDates, SonyAndPanasonicBoxes) {
    QuilloTest::TempDir dir;
    const auto ftyp = box("ftyp", Platform::Data{'q', 't', ' ', ' '});
    auto dates = QuickTimeCameraDates::make(writeFile(dir, "sony.mp4", concat({ftyp, box("moov", sonyBox(540))})));
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->sonyOffset, 32400);
    EXPECT_FALSE(QuickTimeCameraDates::make(writeFile(dir, "far.mp4", concat({ftyp, box("moov", sonyBox(900))}))));
    EXPECT_FALSE(QuickTimeCameraDates::make(writeFile(dir, "size.mp4", concat({ftyp, box("moov", sonyBox(540, 14))}))));
    EXPECT_FALSE(
        QuickTimeCameraDates::make(writeFile(dir, "other.mp4", concat({ftyp, box("moov", sonyBox(540, 12, 0x41))}))));
    auto pana = QuickTimeCameraDates::make(writeFile(
        dir, "pana.mp4", concat({ftyp, box("moov", panasonicBox("2023:05:01 14:30:00", "25", "+09:00"))})));
    ASSERT_TRUE(pana);
    EXPECT_EQ(pana->panasonicWallClock, utc("2023-05-01 14:30:00") + std::chrono::milliseconds(250));
    EXPECT_EQ(pana->panasonicOffset, 32400);
    // A short text lives in the entry's own value field.
    auto inlineText = QuickTimeCameraDates::make(writeFile(
        dir, "inline.mp4", concat({ftyp, box("moov", panasonicBox("2023:05:01 14:30:00", "7", "+09:00"))})));
    ASSERT_TRUE(inlineText);
    EXPECT_EQ(inlineText->panasonicWallClock, utc("2023-05-01 14:30:00") + std::chrono::milliseconds(700));
}

TEST(QuickTimeCameraDates, MalformedSizesEndTheWalk) {
    QuilloTest::TempDir dir;
    Platform::Data zeroFirst;
    put32(zeroFirst, 0);
    zeroFirst.insert(zeroFirst.end(), {'f', 'r', 'e', 'e'});
    const auto moov = box("moov", sonyBox(60));
    EXPECT_FALSE(QuickTimeCameraDates::readMovieBox(writeFile(dir, "zero.mp4", concat({zeroFirst, moov}))));
    Platform::Data large;
    put32(large, 1);
    large.insert(large.end(), {'f', 'r', 'e', 'e'});
    put32(large, 0);
    put32(large, 24);
    large.resize(24, 0);
    EXPECT_TRUE(QuickTimeCameraDates::readMovieBox(writeFile(dir, "large.mp4", concat({large, moov}))));
    Platform::Data tiny = large;
    tiny[15] = 8;
    EXPECT_FALSE(QuickTimeCameraDates::readMovieBox(writeFile(dir, "tiny.mp4", concat({tiny, moov}))));
    Platform::Data truncated = moov;
    truncated.resize(moov.size() - 3);
    EXPECT_FALSE(QuickTimeCameraDates::readMovieBox(writeFile(dir, "cut.mp4", truncated)));
    // A Panasonic block whose marker lacks one zero byte is ignored.
    Platform::Data payload{'E', 'x', 'i', 'f', 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    EXPECT_FALSE(QuickTimeCameraDates::make(writeFile(dir, "pana.mp4", box("moov", box("udta", box("PANA", payload))))));
}

TEST(QuickTimeCameraDates, AppliedToTheCaptureDate) {
    QuilloTest::TempDir dir;
    Platform::TimeZone::setCurrentForTesting("UTC");
    const auto sony = writeFile(dir, "sony.mov", box("moov", sonyBox(540)));
    EXIF e(utc("2021-01-01 01:00:00"), std::nullopt, std::nullopt);
    e.applyQuickTimeCameraDates(AVURLAsset(sony));
    EXPECT_EQ(e._captureDateLocal, utc("2021-01-01 10:00:00"));
    EXPECT_EQ(e._captureDateOffset, 32400);
    EXIF none(std::nullopt, std::nullopt, std::nullopt);
    none.applyQuickTimeCameraDates(AVURLAsset(sony));
    EXPECT_FALSE(none._captureDateLocal);
    const auto pana = writeFile(dir, "pana.mov", box("moov", panasonicBox("2023:05:01 14:30:00", "0", "+09:00")));
    EXIF set(utc("2020-01-01 00:00:00"), std::nullopt, std::nullopt);
    set._captureDateOffset = 0;
    set.applyQuickTimeCameraDates(AVURLAsset(pana));
    EXPECT_EQ(set._captureDateLocal, utc("2020-01-01 00:00:00"));
    Platform::TimeZone::setCurrentForTesting("");
}
