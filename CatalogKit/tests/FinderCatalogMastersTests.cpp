/*
 * Builds small photo trees in a temporary directory, loads them through a FinderCatalogHelper and
 * checks the masters, versions, folders, keywords, dates and counts it gives back. The calls
 * follow one order: load lists the tree, masters reads the listed files, and versions, keywords
 * and the summary draw on what was read. Real images are written where their contents matter;
 * elsewhere one-letter files do, because the test skips reading or never scans. A
 * RecordingTrigger, set as target after the load, collects what a scan announces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/Concurrency/Cancellables.h"
#include "Core/Image/CGImage.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using Option = CatalogHelperConfigurationOption;

namespace {

// A small JPEG; with `exifSize` its EXIF names that size and a capture date.
void writeJpeg(const fs::path& path, int width, int height, std::optional<std::pair<int, int>> exifSize = {},
               const std::string& dateTimeOriginal = "2021:06:01 10:20:30") {
    // libvips must be initialised before its first image is created. The parent folders are made
    // here too, so a test can name a nested path such as "trip/a.jpg" directly.
    Core::ensureVips();
    fs::create_directories(path.parent_path());
    // Three bands make an RGB image. libvips picks the format from the file suffix, so a path
    // ending in ".png" gives a PNG through this same function.
    auto image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3));
    image.write_to_file(path.c_str());
    // Without exifSize the dateTimeOriginal argument is ignored as well, and the file stays as
    // libvips wrote it.
    if (!exifSize)
        return;
    auto file = Exiv2::ImageFactory::open(path.string());
    // The existing metadata is read first, because writeMetadata writes back what the object holds
    // at that time.
    file->readMetadata();
    auto& exif = file->exifData();
    // The size named here may differ from the real one: a 60 by 40 image can claim 6000 by 4000,
    // which lets a test tell which of the two sources the reader used.
    exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(exifSize->first);
    exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(exifSize->second);
    exif["Exif.Photo.DateTimeOriginal"] = dateTimeOriginal;
    file->writeMetadata();
}

// Wraps the body in a packet that declares the rdf, xmp and lr prefixes. A body may use these
// three as they are; one with another prefix has to declare it itself, or the XML no longer parses
// with namespaces.
std::string xmpWith(const std::string& body) {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:lr="http://ns.adobe.com/lightroom/1.0/">
)" + body + R"(
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";
}

// Dates the first file a minute after the second, whatever the file system's clock grain.
void makeNewer(const fs::path& newer, const fs::path& than) {
    // Both files must exist, since last_write_time throws for a missing path. The date is set
    // rather than waited for, so no test has to sleep.
    fs::last_write_time(newer, fs::last_write_time(than) + std::chrono::minutes(1));
}

// Keeps the uuid and progress of each master announced, in order of arrival. The lock guards the
// list against calls from several scan threads at once; the tests read it without the lock, after
// the scanning call has returned.
class RecordingTrigger : public MasterTrigger {
public:
    void trigger(const MasterMediaDefinitionPtr& object, double progress) override {
        std::lock_guard lock(mutex);
        seen.emplace_back(object->uuid(), progress);
    }
    // An error adds no entry, so the size of the list counts masters alone.
    void trigger(CatalogError::CatalogReadError) override {}
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> seen;
};

// Gives null when make refuses the root, which callers can test with ASSERT_TRUE. A failed load is
// recorded by EXPECT and the reader is still returned, because ASSERT cannot be used in a function
// that returns a value.
std::shared_ptr<FinderCatalogHelper> loaded(const fs::path& root, const CatalogHelperConfiguration& configuration = {}) {
    auto reader = FinderCatalogHelper::make(root.string(), configuration);
    if (reader) {
        EXPECT_TRUE(reader->load(CatalogLoadingHint::standard));
    }
    return reader;
}

// Finds a master by exact path, and gives null when none matches or the match is of another type.
// The pointer belongs to the entry in the list, so the list must stay alive while the pointer is
// used.
const FinderMasterItem* itemAt(const std::vector<MasterDefinitionPtr>& masters, const fs::path& url) {
    for (const auto& master : masters)
        if (auto item = dynamic_cast<const FinderMasterItem*>(master.get()); item && item->record().url == url)
            return item;
    return nullptr;
}

} // namespace

TEST(FinderCatalogMasters, TheScanReadsFilesGivesVersionsAndFolders) {
    QuilloTest::TempDir dir;
    // EXIF claims a hundred times the real width, so a fileWidth of 6000 instead of 60 proves that
    // the EXIF size wins over measuring.
    writeJpeg(dir.path() / "trip/a.jpg", 60, 40, std::make_pair(6000, 4000));
    writeJpeg(dir.path() / "b.png", 30, 20);
    // The sidecar shares its stem with a.jpg and so belongs to it. The PNG gets none, which gives
    // the test one master of each sort.
    dir.write("trip/a.xmp", xmpWith(R"(<xmp:Rating>4</xmp:Rating><xmp:Label>Red</xmp:Label>
   <lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|France</rdf:li></rdf:Bag></lr:hierarchicalSubject>)"));
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    auto trigger = std::make_shared<RecordingTrigger>();
    // Set before the scan, so that both masters are announced to it.
    reader->setTarget(trigger);

    const auto masters = reader->masters(nullptr);
    ASSERT_EQ(masters.size(), 2u);
    const auto* jpeg = itemAt(masters, dir.path() / "trip/a.jpg");
    const auto* png = itemAt(masters, dir.path() / "b.png");
    ASSERT_TRUE(jpeg && png);
    EXPECT_EQ(jpeg->fileWidth(), 6000);
    EXPECT_EQ(jpeg->fileHeight(), 4000);
    EXPECT_EQ(jpeg->fileSize(), fs::file_size(dir.path() / "trip/a.jpg"));
    EXPECT_TRUE(jpeg->record().lastEditedDate);
    EXPECT_EQ(jpeg->previewPath(), (dir.path() / "trip/a.jpg").string());
    // No EXIF size: the image itself is measured.
    EXPECT_EQ(png->fileWidth(), 30);
    EXPECT_EQ(png->fileHeight(), 20);
    EXPECT_EQ(trigger->seen.size(), 2u);

    const auto jpegVersions = reader->versions(*jpeg);
    ASSERT_TRUE(jpegVersions);
    ASSERT_EQ(jpegVersions->size(), 1u);
    const auto& fromXmp = dynamic_cast<const FinderVersionItem&>(*jpegVersions->front()).record();
    // The sidecar carries no version id of its own, so its version takes the uuid of the master
    // and stands for it.
    EXPECT_EQ(fromXmp.uuid, jpeg->uuid());
    EXPECT_TRUE(fromXmp.isMasterVersion);
    EXPECT_EQ(fromXmp.sideCarType, SideCarType::xmp);
    EXPECT_EQ(fromXmp.colorTag, PhotoColorTag::red);
    ASSERT_TRUE(fromXmp.fsMetadata);
    EXPECT_EQ(fromXmp.fsMetadata->_rating, 4);
    EXPECT_EQ(fromXmp.fsMetadata->parsedHierachicalKeyWords, std::vector<std::string>{"Places|France"});
    EXPECT_EQ(fromXmp.fullSizePreviewPath, (dir.path() / "trip/a.jpg").string());
    // The signature is the edit date in whole seconds, a colon and the file size in bytes: a date
    // of 1700000000 seconds and a size of 1234 would read "1700000000:1234".
    EXPECT_EQ(fromXmp.renderSignature(),
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                 jpeg->record().lastEditedDate->time_since_epoch())
                                 .count()) +
                  ":" + std::to_string(*jpeg->fileSize()));

    // The folder is looked up by the uuid of a version, and the folder in turn lists that uuid, so
    // the link holds in both directions.
    const auto folder = reader->fsFolder(fromXmp.uuid);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "trip");
    EXPECT_TRUE(folder->versionsUuids.contains(fromXmp.uuid));

    // A master without a sidecar still gets one version, under its own uuid and with no sidecar
    // type.
    const auto pngVersions = reader->incrementalVersions(*png);
    ASSERT_EQ(pngVersions.size(), 1u);
    EXPECT_EQ(pngVersions.front()->uuid(), png->uuid());
    EXPECT_FALSE(dynamic_cast<const FinderVersionItem&>(*pngVersions.front()).record().sideCarType);

    // The range of capture dates comes from the versions read.
    const auto info = reader->getInfo();
    ASSERT_TRUE(info && info->startDate);
    // EXIF states no time zone here; the clock time 10:20:30 is expected back unchanged as UTC.
    // Only the JPEG was given a capture date, so the range starts with it.
    EXPECT_EQ(CatalogSignature::iso8601(*info->startDate), "2021-06-01T10:20:30.000Z");
    EXPECT_EQ(reader->getSignature()->startDateAsIso8601, "2021-06-01T10:20:30.000Z");
    // Only the two images add to the size; the bytes of a.xmp are left out.
    EXPECT_EQ(info->sizeOnDisk, fs::file_size(dir.path() / "trip/a.jpg") + fs::file_size(dir.path() / "b.png"));
}

TEST(FinderCatalogMasters, AfterAFullScanRequestsAnswerFromMemory) {
    QuilloTest::TempDir dir;
    writeJpeg(dir.path() / "a.jpg", 8, 8);
    writeJpeg(dir.path() / "b.jpg", 8, 8);
    auto reader = loaded(dir.path());
    // This first call does the real scan while no target is set, so the trigger made below records
    // the second call alone.
    ASSERT_EQ(reader->masters(nullptr).size(), 2u);
    auto trigger = std::make_shared<RecordingTrigger>();
    reader->setTarget(trigger);
    fs::remove(dir.path() / "a.jpg"); // no file is read again
    EXPECT_EQ(reader->masters(nullptr).size(), 2u);
    ASSERT_EQ(trigger->seen.size(), 2u);
    // Progress is the share done once a master is announced: 1 of 2 gives 0.5, and 2 of 2 gives
    // 1.0. The target hears of masters even when they come from memory.
    EXPECT_DOUBLE_EQ(trigger->seen[0].second, 0.5);
    EXPECT_DOUBLE_EQ(trigger->seen[1].second, 1.0);
}

TEST(FinderCatalogMasters, AFileGoneBeforeTheScanIsDroppedWithoutATrigger) {
    QuilloTest::TempDir dir;
    writeJpeg(dir.path() / "a.jpg", 8, 8);
    writeJpeg(dir.path() / "b.jpg", 8, 8);
    auto reader = loaded(dir.path());
    // The count is already there after load, before any file has been opened.
    ASSERT_EQ(reader->incrementalMasterCount(), 2);
    // The file vanishes between the listing and the scan, so the reader only learns of it on
    // trying to read it.
    fs::remove(dir.path() / "a.jpg");
    auto trigger = std::make_shared<RecordingTrigger>();
    reader->setTarget(trigger);
    const auto masters = reader->masters(nullptr);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_TRUE(itemAt(masters, dir.path() / "b.jpg"));
    EXPECT_EQ(reader->incrementalMasterCount(), 1);
    // The version goes together with its master, so no version is left that points at a missing
    // file.
    EXPECT_EQ(reader->allFSVersions().size(), 1u);
    ASSERT_EQ(trigger->seen.size(), 1u);
    EXPECT_EQ(trigger->seen[0].first, masters.front()->uuid());
}

TEST(FinderCatalogMasters, SkippingMetadataReadsNothingAndDropsNothing) {
    QuilloTest::TempDir dir;
    // EXIF gives the scan something to find: had the file been read, its width would be 100 and
    // the check for an absent width would fail.
    writeJpeg(dir.path() / "a.jpg", 8, 8, std::make_pair(100, 50));
    CatalogHelperConfiguration configuration{Option(Option::Kind::skipReadMetadataFromDisk)};
    auto reader = loaded(dir.path(), configuration);
    fs::remove(dir.path() / "a.jpg");
    // The deleted file still comes back as a master, without width or size. With this option the
    // scan does not go to the disk, so nothing tells it that the file is gone.
    const auto masters = reader->masters(nullptr);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_FALSE(masters.front()->fileWidth());
    EXPECT_FALSE(masters.front()->fileSize());
}

TEST(FinderCatalogMasters, ACancelledScanKeepsWhatRanAndScansAgainNextTime) {
    QuilloTest::TempDir dir;
    for (int i = 0; i < 3; ++i)
        writeJpeg(dir.path() / ("p" + std::to_string(i) + ".jpg"), 8, 8);
    auto reader = loaded(dir.path());
    Core::SimpleCancellable cancelled;
    // Cancelled before the scan starts, so no master is read and the result is empty rather than
    // partial.
    cancelled.cancel();
    EXPECT_TRUE(reader->masters(&cancelled).empty());
    // The full-load flag must stay down here. If it were set, the next call would answer from
    // memory with an empty list instead of scanning the three files.
    EXPECT_FALSE(reader->masterFullyLoaded());
    EXPECT_EQ(reader->masters(nullptr).size(), 3u);
    EXPECT_TRUE(reader->masterFullyLoaded());
}

TEST(FinderCatalogMasters, OneByOneParsingCountsAndKeepsNoList) {
    QuilloTest::TempDir dir;
    writeJpeg(dir.path() / "a.jpg", 8, 8);
    writeJpeg(dir.path() / "b.jpg", 8, 8);
    auto reader = loaded(dir.path());
    auto trigger = std::make_shared<RecordingTrigger>();
    reader->setTarget(trigger);
    // The ids are known from load, so one can be picked without a scan. Either file will do, since
    // the check below compares uuids and not names.
    const auto uuid = reader->masterRecord(*reader->masterIds().begin())->uuid;
    // The set limits the work to the uuids in it: one of the two files is parsed, so the count is
    // 1 and the trigger hears of that one only.
    EXPECT_EQ(reader->parseMasters(nullptr, std::set<std::string>{uuid}), 1);
    ASSERT_EQ(trigger->seen.size(), 1u);
    EXPECT_EQ(trigger->seen[0].first, uuid);
    // Parsing a chosen set does not count as a full load, even though it ended normally.
    EXPECT_FALSE(reader->masterFullyLoaded());
}

// Zero would leave a scan with nothing to run on.
TEST(FinderCatalogMasters, ScansRunAtLeastOneAtATime) { EXPECT_GE(FinderCatalogHelper::scanConcurrency(), 1u); }

TEST(FinderCatalogMasters, SideCarOptionsChooseTheVersions) {
    QuilloTest::TempDir dir;
    writeJpeg(dir.path() / "bare.jpg", 8, 8);
    writeJpeg(dir.path() / "IMG.jpg", 8, 8);
    dir.write("IMG.xmp", xmpWith("<xmp:Rating>1</xmp:Rating>"));
    dir.write("IMG.jpg.xmp", xmpWith("<xmp:Rating>5</xmp:Rating>"));
    // The edit dates must differ clearly, as files written one right after the other may carry the
    // same one.
    makeNewer(dir.path() / "IMG.jpg.xmp", dir.path() / "IMG.xmp");
    // Two sidecars without version ids both name the master's own uuid, so
    // they take one place; without the option which one is left is open.
    struct Case {
        std::vector<Option> options;
        std::size_t bareVersions;
        std::size_t imgVersions;
        // An empty value means that the rating is not checked in this case.
        std::optional<int> imgRating;
    };
    // Excluding XMP versions still leaves IMG.jpg one version, with rating 5, which only
    // IMG.jpg.xmp holds. The last option takes away the version of bare.jpg, which has no sidecar,
    // hence 0, while IMG.jpg keeps its one.
    const std::vector<Case> cases{
        {{}, 1, 1, std::nullopt},
        {{Option(Option::Kind::finderExcludeXmpVersion)}, 1, 1, 5},
        {{Option(Option::Kind::finderExcludeVersionWithoutAppSpecificSideCar)}, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // The options are handed over when a reader is made, so each case builds its own over the
        // same tree.
        CatalogHelperConfiguration configuration;
        configuration.backingArray = c.options;
        auto reader = loaded(dir.path(), configuration);
        // Called for its effect alone: the scan fills the versions that allFSVersions lists.
        reader->masters(nullptr);
        std::size_t bare = 0, img = 0;
        std::optional<int> rating;
        for (const auto& version : reader->allFSVersions()) {
            if (version.url.filename() == "bare.jpg") {
                ++bare;
            } else {
                ++img;
                // Holds the rating of the version met last, which is the only one when the
                // expected count of 1 is met.
                rating = version.fsMetadata ? version.fsMetadata->_rating : std::nullopt;
            }
        }
        EXPECT_EQ(bare, c.bareVersions) << c.options.size();
        EXPECT_EQ(img, c.imgVersions) << c.options.size();
        if (c.imgRating) {
            EXPECT_EQ(rating, c.imgRating) << c.options.size();
        }
    }
}

TEST(FinderCatalogMasters, IdentityVolumesCountsAndSideCarPreviews) {
    QuilloTest::TempDir dir;
    // The dot in the folder name matters: a catalog name taken from the stem of the path would
    // come out as "Trip".
    const auto root = dir.path() / "Trip.2019";
    // The content "x" is no image in any of these formats. That does no harm, because both skip
    // options below keep the reader from parsing it.
    for (const char* name : {"a.CR2", "b.CR2", "c.cr2", "d.jpg", "e.JPG", "f.png"})
        dir.write(std::string("Trip.2019/") + name, "x");
    dir.write("Trip.2019/a.xmp", xmpWith("<xmp:Rating>2</xmp:Rating>"));
    CatalogHelperConfiguration configuration{Option(Option::Kind::skipReadMetadataFromDisk),
                                             Option(Option::Kind::skipReadRawDataFromDisk)};
    auto reader = loaded(root, configuration);
    EXPECT_EQ(reader->getCatalogName(), "Trip.2019");
    // One call has to reach three places: the catalog's own uuid, the uuid of the root folder and
    // the catalog uuid which that folder carries.
    reader->setCatalogUUID("CATALOG-1");
    EXPECT_EQ(reader->catalogUUID(), "CATALOG-1");
    EXPECT_EQ(reader->integrity().rootFolder.uuid, "CATALOG-1");
    EXPECT_EQ(reader->integrity().rootFolder.catalogIntegrityUuid, "CATALOG-1");
    ASSERT_EQ(reader->fileVolumes().size(), 1u);
    // Six are the media files, whatever the case of their extensions; a.xmp is not among them.
    EXPECT_EQ(reader->masterCount(*reader->fileVolumes().front()), 6);

    reader->masters(nullptr);
    for (const auto& version : reader->versions(nullptr)) {
        const auto& record = dynamic_cast<const FinderVersionItem&>(*version).record();
        // The result has two kinds of nothing: no list at all for a version without a sidecar, and
        // an empty list for one whose sidecar has no previews.
        const auto previews = reader->previews(*version);
        if (record.sideCarPath) {
            ASSERT_TRUE(previews) << record.url;
            EXPECT_TRUE(previews->empty()); // a plain XMP sidecar offers none
        } else {
            EXPECT_FALSE(previews) << record.url;
        }
        // No version here gives a full-size preview, so hasPreview is held against the paths in
        // the record and not against this result.
        EXPECT_FALSE(reader->fullSizePreview(*version));
        // RAW files have no preview path of their own unless a sidecar version gives one.
        EXPECT_EQ(reader->hasPreview(*version), record.fullSizePreviewPath || record.previewPath);
    }
}

TEST(FinderCatalogMasters, HierarchicalPathsGiveEveryNodeOnce) {
    const auto id = FinderCatalogHelper::keywordId;
    // A path gives a node for each of its levels, keyed by the id of the path up to there. Only
    // the end, "A|B|C", counts as referenced; "A" and "A|B" are there as its parents.
    auto nodes = FinderCatalogHelper::makeHierarchicalKeywords({"A|B|C"});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_FALSE(nodes.at(id("A")).isReferenced);
    EXPECT_FALSE(nodes.at(id("A")).parent);
    EXPECT_EQ(nodes.at(id("A|B")).parent, id("A"));
    EXPECT_EQ(nodes.at(id("A|B|C")).parent, id("A|B"));
    EXPECT_TRUE(nodes.at(id("A|B|C")).isReferenced);
    EXPECT_EQ(nodes.at(id("A|B|C")).name, "C");
    // Both paths share the node "A", so the result is A, A|B and A|C: three nodes, not four.
    EXPECT_EQ(FinderCatalogHelper::makeHierarchicalKeywords({"A|B", "A|C"}).size(), 3u);
    // One path that ends at a node is enough to make it referenced, even when another path only
    // passes through it.
    EXPECT_TRUE(FinderCatalogHelper::makeHierarchicalKeywords({"A", "A|B"}).at(id("A")).isReferenced);
    // A leaf that repeats the name of the top level marks the top node as referenced too.
    EXPECT_TRUE(FinderCatalogHelper::makeHierarchicalKeywords({"A|B|A"}).at(id("A")).isReferenced);
    // Empty parts are skipped, so "|A||B|" reads like "A|B" and gives two nodes.
    EXPECT_EQ(FinderCatalogHelper::makeHierarchicalKeywords({"|A||B|"}).size(), 2u);
    EXPECT_TRUE(FinderCatalogHelper::makeHierarchicalKeywords({"", "|"}).empty());
}

TEST(FinderCatalogMasters, KeywordsComeFromTheFileAndTheSideCar) {
    QuilloTest::TempDir dir;
    writeJpeg(dir.path() / "a.jpg", 8, 8, std::make_pair(8, 8));
    {
        auto file = Exiv2::ImageFactory::open((dir.path() / "a.jpg").string());
        // Read before the additions, so that the EXIF written above is still there after
        // writeMetadata.
        file->readMetadata();
        Exiv2::XmpArrayValue subject(Exiv2::xmpBag);
        subject.read("A|B");
        file->xmpData().add(Exiv2::XmpKey("Xmp.lr.hierarchicalSubject"), &subject);
        file->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
        file->iptcData()["Iptc.Application2.Keywords"] = "B";
        // IPTC repeats the Keywords entry once for each keyword. Assigning through operator[]
        // again would overwrite "B", so "D" goes in with add.
        Exiv2::StringValue d("D");
        file->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &d);
        file->writeMetadata();
    }
    writeJpeg(dir.path() / "b.jpg", 8, 8);
    dir.write("b.xmp", xmpWith(R"(<lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|France</rdf:li></rdf:Bag></lr:hierarchicalSubject>)"));
    auto reader = loaded(dir.path());
    const auto masters = reader->masters(nullptr);
    const auto* a = itemAt(masters, dir.path() / "a.jpg");
    const auto* b = itemAt(masters, dir.path() / "b.jpg");
    ASSERT_TRUE(a && b);
    const auto aKeywords = reader->keywords(a);
    ASSERT_TRUE(aKeywords);
    std::set<std::string> names;
    for (const auto& keyword : *aKeywords)
        names.insert(keyword.uuid());
    // B is the leaf of a path, so not a flat keyword too.
    EXPECT_EQ(names, (std::set<std::string>{"A", "A|B", "D"}));
    // Flat keywords follow those that come from paths.
    EXPECT_EQ(aKeywords->back().uuid(), "D");

    const auto bVersion = reader->fsVersion(b->uuid());
    ASSERT_TRUE(bVersion);
    EXPECT_EQ(bVersion->changeTag, 2);
    // The sidecar path gives two keywords: "Places" and "Places|France".
    EXPECT_EQ(reader->keywords(bVersion->uuid)->size(), 2u);
    // Without a master there is no list at all, not an empty one.
    EXPECT_FALSE(reader->keywords(nullptr));
    // The manager holds the keywords of both files: A, A|B and D from a.jpg, Places and
    // Places|France from b.xmp.
    EXPECT_EQ(reader->keywordManager()->count(), 5u);
}

TEST(FinderCatalogMasters, DxoVersionsTakeTheNewerXmpAndTheXmpOptionDropsIt) {
    // The feature list is reached by reference and outlives this test, hence the copy that the
    // last line puts back.
    auto saved = TavikCatalogKitModule::finderFeatures();
    TavikCatalogKitModule::finderFeatures() = {Features::Finder::XMP, Features::Finder::DXO};
    QuilloTest::TempDir dir;
    dir.write("IMG_1.CR2", "raw");
    // Two items in one sidecar stand for two versions of the same RAW file, each with its own
    // uuid.
    dir.write("IMG_1.CR2.dop", R"(Sidecar = {
    Version = "18.1",
    Source = { Items = {
        { UUID = "AB12", Rating = 2, ShouldProcess = 1, ModificationDate = "2021-06-01T08:00:00Z" },
        { UUID = "CD34", Rating = 3, ShouldProcess = 0, ModificationDate = "2021-06-02T08:00:00Z" },
    } },
})");
    dir.write("IMG_1.xmp", xmpWith("<xmp:Rating>5</xmp:Rating>"));
    makeNewer(dir.path() / "IMG_1.xmp", dir.path() / "IMG_1.CR2.dop");
    CatalogHelperConfiguration base{Option(Option::Kind::skipReadMetadataFromDisk),
                                    Option(Option::Kind::skipReadRawDataFromDisk)};
    for (bool excludeXmp : {false, true}) {
        // A copy for each pass, so that the option added in the second does not alter the base.
        auto configuration = base;
        if (excludeXmp) {
            configuration.update(Option(Option::Kind::finderExcludeXmpVersion));
        }
        auto reader = loaded(dir.path(), configuration);
        const auto master = reader->masterRecord(*reader->masterIds().begin());
        ASSERT_TRUE(master);
        // Works on one master record straight after load; no call to masters comes first.
        const auto versions = reader->scanVersions(*master);
        std::set<std::string> uuids;
        int masterVersions = 0;
        for (const auto& version : versions) {
            uuids.insert(version.uuid);
            masterVersions += version.isMasterVersion;
            if (version.sideCarType == SideCarType::dxo) {
                EXPECT_TRUE(version.lastMetadataSyncDate) << version.uuid;
            }
        }
        // Without the option there are three versions: the two items, and the XMP file under the
        // uuid of the master. With it the last one goes and the two items stay.
        const std::set<std::string> expected =
            excludeXmp ? std::set<std::string>{"AB12", "CD34"} : std::set<std::string>{"AB12", "CD34", master->uuid};
        EXPECT_EQ(uuids, expected) << excludeXmp;
        EXPECT_GE(masterVersions, 1);
        // Called directly with both sidecars, so the XMP option plays no part in this result.
        const auto definitions = FinderCatalogHelper::attachNewestXmp(
            {reader->sideCarDefinition((dir.path() / "IMG_1.CR2.dop").string(), master->url.string()),
             reader->sideCarDefinition((dir.path() / "IMG_1.xmp").string(), master->url.string())});
        // The XMP definition stays in the list even though it is attached, and the order is kept,
        // so the first entry is still the one from the .dop file.
        ASSERT_EQ(definitions.size(), 2u);
        auto dxo = std::dynamic_pointer_cast<DxoSideCarDefinition>(definitions[0]);
        ASSERT_TRUE(dxo);
        EXPECT_TRUE(dxo->masterXmp());
    }
    TavikCatalogKitModule::finderFeatures() = saved;
}

TEST(FinderCatalogMasters, SummaryAndSignatureBeforeAnyScan) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    dir.write("a.xmp", xmpWith("<xmp:Rating>1</xmp:Rating>"));
    dir.write("b.CR2", "y");
    auto reader = loaded(dir.path());
    const auto info = reader->getInfo();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->startDate);
    EXPECT_FALSE(info->endDate);
    // The files are not empty, yet the size is 0: sizes are added up from masters that were read,
    // and only load has run.
    EXPECT_EQ(info->sizeOnDisk, 0u);
    EXPECT_EQ(info->albumCount, 0);
    const auto signature = reader->getSignature();
    ASSERT_TRUE(signature);
    // The parsed sidecar counts with the media files.
    EXPECT_EQ(signature->masterCount, 3);
    // A date that info leaves empty turns into the word "Unknown" in the signature.
    EXPECT_EQ(signature->startDateAsIso8601, "Unknown");
    EXPECT_EQ(signature->endDateAsIso8601, "Unknown");
    EXPECT_EQ(signature->lastImportDateAsIso8601, "Unknown");
}
