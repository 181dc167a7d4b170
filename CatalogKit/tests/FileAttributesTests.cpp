#include <gtest/gtest.h>

#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "CatalogKitLogCapture.h"
#include "TavikXMPKit/XMPFile.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

std::shared_ptr<TavikXMPKit::XMPFile> xmp(const std::string& attributes) {
    const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.6\"><rdf:RDF><rdf:Description "
                             "xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" " +
                             attributes + "/></rdf:RDF></x:xmpmeta>";
    return TavikXMPKit::XMPFile::make(Platform::Data(text.begin(), text.end()));
}

} // namespace

TEST(FileAttributes, NamePredicates) {
    EXPECT_FALSE(isPlayableVideoFile("/v/clip.crm"));
    EXPECT_FALSE(isPlayableVideoFile("/v/clip.txt"));
    EXPECT_TRUE(isPlayableVideoFile("/v/clip.MOV"));
    EXPECT_TRUE(isMediaFile("/v/photo.jpg"));
    EXPECT_TRUE(isImageOrVideoFile("/v/a.braw"));
    EXPECT_FALSE(isImageOrVideoFile("/v/a"));
    QuilloTest::TempDir dir;
    // An MXF file whose essence cannot be told is not playable.
    EXPECT_FALSE(isPlayableVideoFile(dir.write("clip.mxf", "not mxf")));
    registerSidecarExtensions({"XMP", "dop"});
    EXPECT_TRUE(isSidecarPath("/p/a.xmp"));
    EXPECT_TRUE(isSidecarFile("/p/a.DOP"));
    EXPECT_FALSE(isSidecarPath("/p/a.jpg"));
}

TEST(FileAttributes, AttributesDigestsAndHashes) {
    QuilloTest::TempDir dir;
    const auto empty = dir.write("empty.bin", "");
    EXPECT_EQ(sha256Hex(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(dir.write("abc.txt", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(sha256Digest(dir / "missing"), std::system_error);
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(hexByteStrings({0x0a, 0xff}), (std::vector<std::string>{"0a", "ff"}));
    const auto attributes = getFileAttributes(dir.write("three.txt", "123"));
    EXPECT_EQ(attributes.at("NSFileSize").integer, 3);
    EXPECT_TRUE(attributes.at("NSFileModificationDate").date);
    CatalogKitTest::CatalogKitLogCapture log;
    EXPECT_TRUE(getFileAttributes(dir / "missing").empty());
    EXPECT_TRUE(log.contains("Could not get file attributes at " + (dir / "missing").string()));
    EXPECT_EQ(existingDirectory(dir.path().string()), dir.path());
    EXPECT_FALSE(existingDirectory(empty.string()));
}

TEST(FileAttributes, LooseVersionsAndCollections) {
    struct Case {
        const char* text;
        std::optional<SemanticVersion> version;
    } cases[] = {{"16.2.1-beta", SemanticVersion{16, 2, 1, std::string("beta"), std::nullopt}},
                 {"16.2", SemanticVersion{16, 2, 0, std::nullopt, std::nullopt}},
                 {"11", SemanticVersion{11, 0, 0, std::nullopt, std::nullopt}},
                 {"V16", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parseLooseVersion(c.text), c.version) << c.text;
    const std::vector<int> values{1, 2, 3};
    EXPECT_EQ(element(values, -1), std::nullopt);
    EXPECT_EQ(element(values, 3), std::nullopt);
    EXPECT_EQ(element(values, 2), 3);
    EXPECT_EQ(asSet(std::vector<int>{2, 1, 2}).size(), 2u);
    auto pairs = compactMapPairs(values, [](int v) { return v % 2 ? std::optional<int>(v * 10) : std::nullopt; });
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (std::pair<int, int>{30, 3}));
}

TEST(FileAttributes, VideoFieldsAndMetadataDate) {
    auto file = xmp("xmpDM:good=\"TRUE\" xmpDM:scene=\"12\"");
    EXPECT_EQ(VideoXMPFields::good(*file), true);
    EXPECT_EQ(VideoXMPFields::scene(*file), "12");
    EXPECT_EQ(VideoXMPFields::good(*xmp("xmpDM:good=\"yes\"")), false);
    EXPECT_EQ(VideoXMPFields::good(*xmp("")), std::nullopt);
    auto same = xmp("xmpDM:scene=\"12\"");
    auto copy = xmp("xmpDM:scene=\"12\"");
    EXPECT_FALSE(updateMetadataDate(*same, copy.get(), Platform::Date()));
    EXPECT_FALSE(same->value(std::string("xmp:MetadataDate")));
    Platform::TimeZone::setCurrentForTesting("Europe/Paris");
    EXPECT_TRUE(updateMetadataDate(*same, nullptr, Platform::dateWithTimeIntervalSince1970(1626249600)));
    Platform::TimeZone::setCurrentForTesting("");
    EXPECT_EQ(same->value(std::string("xmp:MetadataDate")), "2021-07-14T10:00:00+02:00");
}

TEST(GenerativeImageMetadata, ToolNames) {
    EXPECT_EQ(Text2ImageMeta::toolFromRawValue("Stable Diffusion"), Text2ImageMeta::IAToolBox::StableDiffusion);
    EXPECT_EQ(Text2ImageMeta::toolFromRawValue("Dall-E"), Text2ImageMeta::IAToolBox::DallE);
    EXPECT_EQ(Text2ImageMeta::toolFromRawValue("Mid journey"), Text2ImageMeta::IAToolBox::MidJourney);
    for (const char* refused : {"Midjourney", "dall-e", "Stable diffusion"})
        EXPECT_EQ(Text2ImageMeta::toolFromRawValue(refused), std::nullopt) << refused;
    Text2ImageMeta meta;
    EXPECT_FALSE(meta.hasIAMetadata);
}

TEST(VideoDisplaySize, TurnedByTheTrackTransform) {
    AVURLAsset asset("/v/a.mov");
    EXPECT_FALSE(EXIF::ExifVideo::displaySize(asset));
    AVAssetTrack track;
    track.mediaType = AVAssetTrack::MediaType::video;
    track.naturalWidth = 1920;
    track.naturalHeight = 1080;
    track.transformA = 0;
    track.transformB = 1;
    asset.tracks_.push_back(track);
    EXPECT_EQ(EXIF::ExifVideo::displaySize(asset), (std::pair<double, double>{1080, 1920}));
}
