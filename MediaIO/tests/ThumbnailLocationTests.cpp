/*
 * Checks where thumbnails, previews, proxies, storyboards, face images and cloud folders are
 * placed on disk. Most cases compare a computed path with the layout root, source, two bucket
 * folders cut from the uuid, then the file name, and expect no location for an unusable id or
 * name. ServiceFixture provides the managers, the service and the config, whose fields are edited
 * between calls to move or remove a root. The last tests go beyond path building: they create the
 * volume icon folder and write and delete face thumbnails.
 */
#include <gtest/gtest.h>

#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/UserData/Video/VideoTracks.h"

using namespace MediaIO;
using Core::ThumbnailFormat;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;

namespace {

struct Locations : ::testing::Test, MediaIOTest::ServiceFixture {
    // Dereferences the optional, so it must not be called once a test has reset
    // config->thumbnails.
    fs::path T() const { return *config->thumbnails; }
};

// Turns a missing URL into a marker that matches no expected path, so the comparison fails with
// readable text instead of dereferencing an empty optional.
std::string text(const OptionalURL& url) { return url ? url->string() : "<none>"; }

} // namespace

// The first two and next two characters of the uuid name the bucket folders: source 7 with
// "0A1B2C" goes to 7/0A/1B. Three characters cannot fill both, so "ABC" has no location.
TEST_F(Locations, ImageThumbnailsAreBucketedBySourceAndUuid) {
    EXPECT_EQ(text(images->thumbnailURL(7, "0A1B2C", ThumbnailsSize::mediumLarge, ThumbnailFormat::PNG)),
              (T() / "7/0A/1B/0A1B2C.mediumLarge.png").string());
    // A negative source id is accepted and used as it is; only a missing id is refused.
    EXPECT_EQ(text(images->thumbnailURL(-1, "ABCD", ThumbnailsSize::tiny, ThumbnailFormat::HEIC)),
              (T() / "-1/AB/CD/ABCD.tiny.heic").string());
    EXPECT_FALSE(images->thumbnailURL(std::nullopt, "ABCDEF", ThumbnailsSize::tiny, ThumbnailFormat::JPEG));
    EXPECT_FALSE(images->thumbnailURL(7, "ABC", ThumbnailsSize::tiny, ThumbnailFormat::JPEG));
    EXPECT_EQ(text(images->previewURL(3, "ABCDEF")), (*config->previews / "3/AB/CD/ABCDEF.heic").string());

    Persistence::Representation representation;
    representation.internalUuid = "FFEE0011";
    // The source id is not set yet, and the form that takes a representation refuses just like the
    // one with std::nullopt.
    EXPECT_FALSE(images->thumbnailURL(representation, ThumbnailsSize::large, ThumbnailFormat::JPEG));
    representation.sourceId = 12;
    EXPECT_EQ(text(images->thumbnailURL(representation, ThumbnailsSize::large, ThumbnailFormat::JPEG)),
              (T() / "12/FF/EE/FFEE0011.large.jpg").string());
}

// Ids and names become path components, so separators, dot names, empty text and embedded NUL
// characters must be refused before a path is built.
TEST_F(Locations, NamesThatWouldLeaveTheStoreHaveNoLocation) {
    // The last entry passes its length explicitly; without it the string would end at the NUL and
    // become plain "ab".
    const std::vector<std::string> unsafe{"", "..ab", "ab..", "a/bcd", "../../x", "abc/..", std::string("ab\0cd", 5)};
    for (const auto& uuid : unsafe) {
        SCOPED_TRACE(uuid);
        EXPECT_FALSE(images->thumbnailURL(1, uuid, ThumbnailsSize::tiny, ThumbnailFormat::JPEG));
        EXPECT_FALSE(videos->proxyURL(uuid, "S1"));
        EXPECT_FALSE(service->highResPreviewURL(1, uuid));
    }
    // These are used as a single folder name. The proxy case pairs them with a valid uuid, so the
    // refusal can come from the name alone.
    for (std::string name : std::vector<std::string>{"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(videos->proxyFolderURL(name));
        EXPECT_FALSE(videos->proxyURL("ABCDEF", name));
        DefaultFaceThumbnailUrlManager faces(config);
        EXPECT_FALSE(faces.faceFolderURL(name));
        Persistence::Source source;
        source.name = name;
        EXPECT_FALSE(images->cloudFolderURL(Persistence::SourceType::Finder, source));
    }
}

// Files of one video sit side by side and differ only in the suffix after the uuid, so all
// expected values are built from one base path.
TEST_F(Locations, VideoFilesShareTheSourceBucket) {
    const auto base = T() / "5/AB/CD/ABCDEF";
    struct Case {
        OptionalURL url;
        std::string suffix;
    } cases[] = {
        {videos->compositeURL(5, "ABCDEF", ThumbnailFormat::HEIC), ".composite.heic"},
        {videos->storyboardURL(5, "ABCDEF", ThumbnailFormat::HEIC), ".storyboard.heic"},
        {videos->storyboardJSONURL(5, "ABCDEF"), ".storyboard.json"},
        {videos->summaryURL(5, "ABCDEF"), ".summary.mov"},
        {videos->transcriptURL(5, "ABCDEF", 2), ".script.2.srt"},
        {service->storyboardURL(5, "ABCDEF"), ".storyboard.jpg"},
        {service->videoSummaryURL(5, "ABCDEF"), ".summary.mov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.url), base.string() + c.suffix);

    Persistence::Master master;
    master.internalUuid = "ABCDEF";
    master.sourceId = 5;
    // The service's storyboard URL must stay ".jpg" although the configured format is now HEIC;
    // the manager's form takes the format as an argument instead.
    config->format = ThumbnailFormat::HEIC;
    EXPECT_EQ(text(service->storyboardURL(master)), base.string() + ".storyboard.jpg");
    EXPECT_EQ(text(videos->summaryURL(master)), base.string() + ".summary.mov");
    EXPECT_FALSE(videos->summaryURL(std::nullopt, "ABCDEF"));
}

// Proxies are sorted under the source's uuid, not its number, and the extension follows the
// configured type: "public.mpeg-4" gives mp4, and an unknown type falls back to mov.
TEST_F(Locations, ProxiesLiveUnderTheSourceUuidWithTheirMovieExtension) {
    config->proxy.format = "public.mpeg-4";
    EXPECT_EQ(text(videos->proxyURL("FFEE99", "S1")), (*config->proxies / "S1/FF/EE/FFEE99.mp4").string());
    // The service passes its arguments the other way round.
    EXPECT_EQ(text(service->videoProxyURL("S1", "FFEE99")), (*config->proxies / "S1/FF/EE/FFEE99.mp4").string());
    config->proxy.format = "no.such.type";
    EXPECT_EQ(text(videos->proxyURL("FFEE99", "S1")), (*config->proxies / "S1/FF/EE/FFEE99.mov").string());
}

// A sequence is stored in the bucket of its master: "0011AA" gives 00/11, while the file is named
// after SEQ1. Faces are filed under the source's name and bucketed by their own id.
TEST_F(Locations, SequencesFacesAndHighResolutionPreviews) {
    Persistence::VideoSequence sequence;
    sequence.internalUuid = "SEQ1";
    sequence.masterInternalUuid = "0011AA";
    DefaultVideoSequenceThumbnailUrlManager sequences(config);
    EXPECT_EQ(text(sequences.inThumbnailURL(sequence, 4, ThumbnailFormat::JPEG)), (T() / "4/00/11/SEQ1.IN.jpg").string());
    EXPECT_EQ(text(sequences.outThumbnailURL(sequence, 4, ThumbnailFormat::PNG)), (T() / "4/00/11/SEQ1.OUT.png").string());
    EXPECT_EQ(text(sequences.thumbnailURL(sequence, 4, ThumbnailFormat::JPEG)), (T() / "4/00/11/SEQ1.jpg").string());

    DefaultFaceThumbnailUrlManager faces(config);
    EXPECT_EQ(text(faces.faceThumbnailURL("SRC", "FACE01")), (T() / "SRC/FA/CE/FACE01.jpg").string());
    EXPECT_EQ(text(faces.faceBucketFolderURL("SRC", "FACE01")), (T() / "SRC/FA/CE").string());

    EXPECT_EQ(text(service->highResPreviewURL(9, "ABCDEF")), (*config->previews / "9/AB/CD/ABCDEF.heic").string());
    EXPECT_FALSE(service->highResPreviewURL(std::nullopt, "ABCDEF"));
    EXPECT_FALSE(service->highResPreviewURL(9, "ABC"));
    // A custom path replaces the previews root, and the part below it, 9/AB/CD, stays the same.
    config->customPreview = (dir.path() / "Custom").string();
    EXPECT_EQ(text(service->highResPreviewURL(9, "ABCDEF")), (dir.path() / "Custom/9/AB/CD/ABCDEF.heic").string());
}

// Thumbnails, video summaries, faces and the icon folder hang on the removed root; previews and
// proxies have roots of their own.
TEST_F(Locations, WithoutAThumbnailRootOnlyPreviewsAndProxiesResolve) {
    config->thumbnails.reset();
    EXPECT_FALSE(images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::tiny, ThumbnailFormat::JPEG));
    EXPECT_FALSE(videos->summaryURL(1, "ABCDEF"));
    EXPECT_FALSE(images->getVolumeThumbnailURL());
    EXPECT_FALSE(DefaultFaceThumbnailUrlManager(config).faceThumbnailURL("S", "ABCDEF"));
    EXPECT_TRUE(images->previewURL(1, "ABCDEF"));
    EXPECT_TRUE(videos->proxyURL("ABCDEF", "S"));
}

// Asking for the location creates the directory. The second call finds it there and must return
// the same path without failing.
TEST_F(Locations, TheVolumeIconFolderIsCreatedOnDemand) {
    auto folder = images->getVolumeThumbnailURL();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, T() / "IconVolume");
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(images->getVolumeThumbnailURL(), folder);
}

// The layout is clouds root, a folder for the catalog kind, then the source name. The middle name
// is only required to be non-empty, so its spelling is not fixed here.
TEST_F(Locations, CloudFoldersUseTheCatalogKindName) {
    Persistence::Source source;
    source.name = "My Library";
    auto folder = images->cloudFolderURL(Persistence::SourceType::Lightroom, source);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path().parent_path(), *config->clouds);
    EXPECT_EQ(folder->filename(), "My Library");
    EXPECT_FALSE(folder->parent_path().filename().empty());
}

TEST_F(Locations, AFaceThumbnailIsNeverOverwritten) {
    DefaultFaceThumbnailUrlManager faces(config);
    auto url = *faces.faceThumbnailURL("SRC", "FACE01");
    faces.saveThumbnailOfFace(MediaIOTest::greyImage(20, 20), url);
    ASSERT_TRUE(fs::exists(url));
    auto size = fs::file_size(url);
    // The second image is ten times larger on each side, so an overwrite would show in the file
    // size.
    faces.saveThumbnail(MediaIOTest::greyImage(200, 200), url);
    EXPECT_EQ(fs::file_size(url), size);

    // "AB" is too short to fill two bucket folders; it must not stop the removal of the valid id.
    faces.removeFaceThumbnails("SRC", {"FACE01", "AB"});
    EXPECT_FALSE(fs::exists(url));
    faces.removeFaceFolder("SRC");
    EXPECT_FALSE(fs::exists(T() / "SRC"));
    // Appending an empty name to the root yields the root itself, so without a refusal this call
    // would delete the whole thumbnail store.
    faces.removeFaceFolder("");
    EXPECT_TRUE(fs::exists(T()));
}

// The target's parent is a regular file, so no folder can exist there and the write has to fail;
// the failure must surface as an exception.
TEST_F(Locations, AFailedFaceEncodingThrows) {
    DefaultFaceThumbnailUrlManager faces(config);
    auto url = dir.path() / "file-not-folder";
    MediaIOTest::writeJPEG(url, 4, 4);
    EXPECT_THROW(faces.saveThumbnail(MediaIOTest::greyImage(20, 20), url / "FACE.jpg"), FaceThumbnailUrlManagerError);
}
