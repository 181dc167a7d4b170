// Where a version's descriptive metadata comes from: its own full metadata,
// or the metadata container of its definition, read while holding an I/O
// slot of the master file's volume. Also the edit and social facets.

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FinderPhotoMetadata.h"
#include "CatalogKit/Utils/CatalogMetadataRecords.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/VersionAggregates.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The path is a parameter because the tests need three kinds of master: one with a file, one with
// an empty path and one with none. This path, and not the version's, is what decides whether a
// read has to wait for a disk slot.
class Master final : public CatalogKit::MasterDefinition {
public:
    explicit Master(std::optional<std::string> path) : path_(std::move(path)) {}
    std::string uuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return path_; }

private:
    std::optional<std::string> path_;
};

// The title and the rating of 5 differ from the container's title and its rating of 2, so a result
// tells which of the two was read. The EXIF group exists but holds no dates.
class OwnMetadata final : public CatalogKit::PhotoFullMetadata {
public:
    std::optional<std::string> title() const override { return std::string("Own title"); }
    std::optional<int> rating() const override { return 5; }
    std::shared_ptr<const CatalogKit::EXIF> exif() const override { return exif_; }
    std::shared_ptr<CatalogKit::EXIF> exif_ = std::make_shared<CatalogKit::EXIF>(std::nullopt, std::nullopt, std::nullopt);
};

// A version of a file-system-like catalog: it carries its full metadata.
class OwnVersion final : public CatalogKit::VersionDefinition, public CatalogKit::HasPhotoFullMetadata {
public:
    // Without an argument the version has no file, which suits the tests that look at edit fields,
    // dates or social data alone.
    explicit OwnVersion(std::optional<std::string> path = std::nullopt) : path_(std::move(path)) {}
    std::string uuid() const override { return "V-own"; }
    std::string masterUuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return path_; }
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> fsMetadata() const override { return metadata; }
    // The pointer can be replaced, so that a test can supply EXIF dates or social counts; this
    // must happen before the aggregate is built.
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> metadata = std::make_shared<OwnMetadata>();

private:
    std::optional<std::string> path_;
};

// A version of a database catalog: its metadata is what the catalog records.
class DescribedVersion final : public CatalogKit::VersionDefinition {
public:
    // The metadata may be null, for a catalog that records nothing about the version.
    DescribedVersion(std::optional<std::string> path, std::shared_ptr<const CatalogKit::PhotoMetadata> metadata)
        : path_(std::move(path)), metadata_(std::move(metadata)) {}
    std::string uuid() const override { return "V-described"; }
    std::string masterUuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return path_; }
    std::shared_ptr<const CatalogKit::PhotoMetadata> metadata() const override { return metadata_; }

private:
    std::optional<std::string> path_;
    std::shared_ptr<const CatalogKit::PhotoMetadata> metadata_;
};

// Returned by value, so each call of makeVersionAggregate gets a source that no earlier call has
// touched.
SourceAggregate sourceAggregate() {
    SourceAggregate source;
    source.source = SourceAggregate::makeSource("file:///tmp/", Persistence::SourceType::Lightroom);
    return source;
}

MasterAggregate masterAggregate() {
    MasterAggregate master;
    master.master.internalUuid = "MASTER";
    return master;
}

// Puts a recognisable value into each group that is checked, namely the description, the EXIF and
// the IPTC, so that a group lost on the way to the aggregate shows up.
std::shared_ptr<const CatalogKit::MetaContainer> madeContainer() {
    auto container = std::make_shared<CatalogKit::MetaContainer>();
    container->title = "Container title";
    container->description = "Container caption";
    container->rating = 2;
    container->favorite = true;
    // The group is optional and has to exist before its camera values can be written; the same
    // holds for the IPTC below.
    container->exif = CatalogKit::EXIF(std::nullopt, std::nullopt, std::nullopt);
    container->exif->photo.make = "Leica";
    container->iptc = CatalogKit::IPTC();
    container->iptc->image.city = "Lyon";
    return container;
}

} // namespace

TEST(VersionMetadataSource, OnlyVersionsWithoutOwnMetadataBuildAContainerAndOnlyThoseOfAFileTakeASlot) {
    struct Case {
        const char* name;
        bool ownMetadata;
        std::optional<std::string> masterPath;
        int builds;
        // Holds two expectations in one: with a value, the guard is called once with that file;
        // without one, it is not called at all.
        std::optional<std::string> guardedFile;
    };
    // An empty master path counts as no path: the container is still built once, but outside the
    // guard.
    const std::vector<Case> cases{
        {"own metadata, master file", true, std::string("/disk/a.jpg"), 0, std::nullopt},
        {"own metadata, no master file", true, std::nullopt, 0, std::nullopt},
        {"container, master file", false, std::string("/disk/a.jpg"), 1, std::string("/disk/a.jpg")},
        {"container, no master file", false, std::nullopt, 1, std::nullopt},
        {"container, empty master path", false, std::string(), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int builds = 0, guarded = 0;
        // insideGuard is true just while the guard runs the read, and the builder copies it at
        // that moment. A container built shortly before or after the guarded call would leave
        // builtInsideTheGuard false.
        bool builtInsideTheGuard = false, insideGuard = false;
        std::optional<std::string> guardedFile;
        std::string builtFor;
        VersionAggregateOptions options;
        options.guardedRead = [&](const fs::path& file, const std::function<void()>& read) {
            ++guarded;
            guardedFile = file.string();
            insideGuard = true;
            // The guard has to run the read itself. Without this call the container would not be
            // built and the count of builds would stay 0.
            read();
            insideGuard = false;
        };
        options.containerBuilder = [&](const CatalogKit::PhotoDefinition& definition) {
            ++builds;
            builtInsideTheGuard = insideGuard;
            // Version and master are both definitions with a uuid, V-described and M1, so the uuid
            // shows which of them the container was built from.
            builtFor = definition.uuid();
            return madeContainer();
        };
        // Both versions have the path /disk/a.jpg in each row, even in those without a master
        // file. The rows that expect no guard thus show that the version's own path does not
        // count.
        OwnVersion own(std::string("/disk/a.jpg"));
        DescribedVersion described(std::string("/disk/a.jpg"), std::make_shared<CatalogKit::PhotoMetadata>());
        // The two classes are siblings, so the conditional has no common type until one side is
        // cast to the shared base. The reference then refers to the chosen object itself, not to a
        // copy.
        const CatalogKit::VersionMediaDefinition& version =
            c.ownMetadata ? static_cast<const CatalogKit::VersionMediaDefinition&>(own) : described;

        auto aggregate =
            makeVersionAggregate(Master(c.masterPath), version, masterAggregate(), sourceAggregate(), {}, options);

        EXPECT_EQ(builds, c.builds);
        EXPECT_EQ(guarded, c.guardedFile ? 1 : 0);
        EXPECT_EQ(guardedFile, c.guardedFile);
        if (c.guardedFile) {
            // Checked for guarded rows alone, since in the others the flag stays false by design.
            EXPECT_TRUE(builtInsideTheGuard);
        }
        if (c.ownMetadata) {
            EXPECT_EQ(aggregate.metadata.title, "Own title");
            EXPECT_EQ(aggregate.metadata.rating, 5);
            EXPECT_FALSE(aggregate.iptc) << "the version's own metadata has no IPTC group";
        } else {
            EXPECT_EQ(builtFor, "V-described") << "the container is the version's";
            EXPECT_EQ(aggregate.metadata.title, "Container title");
            EXPECT_EQ(aggregate.metadata.caption, "Container caption");
            EXPECT_EQ(aggregate.metadata.rating, 2);
            EXPECT_TRUE(aggregate.metadata.favorite);
            // Both levels are optional, so they are asserted before the next line dereferences
            // them.
            ASSERT_TRUE(aggregate.exif && aggregate.exif->cameraMaker);
            EXPECT_EQ(aggregate.exif->cameraMaker->maker, "Leica");
            ASSERT_TRUE(aggregate.iptc && aggregate.iptc->imageCity);
            EXPECT_EQ(aggregate.iptc->imageCity->name, "Lyon");
        }
    }
}

TEST(VersionMetadataSource, NoContainerLeavesTheDescriptionEmpty) {
    VersionAggregateOptions options;
    // The builder ran but had nothing to give. That is not an error: an aggregate is still
    // expected, with its description empty.
    options.containerBuilder = [](const CatalogKit::PhotoDefinition&) { return MetaContainerPtr(); };
    // The catalog's record is null as well, so there is no second place from which a title could
    // come.
    DescribedVersion version(std::string("/disk/a.jpg"), nullptr);
    auto aggregate = makeVersionAggregate(Master(std::nullopt), version, masterAggregate(), sourceAggregate(), {}, options);
    EXPECT_FALSE(aggregate.metadata.title);
    // The rating and the favorite mark fall back to 0 and false, while the title stays unset.
    EXPECT_EQ(aggregate.metadata.rating, 0);
    EXPECT_FALSE(aggregate.metadata.favorite);
    EXPECT_FALSE(aggregate.exif);
    EXPECT_FALSE(aggregate.iptc);
    // The link to the catalog's version is kept even though nothing describes it.
    EXPECT_EQ(aggregate.metadata.externalId, "V-described");
}

namespace {

// A folder that the arbiter's detector sees as a mount of a spinning disk,
// so that its files take the disk's single slot in the standard mode.
struct SpinningDisk {
    QuilloTest::TempDir dir{"version-metadata"};
    // Takes the place of the system's root for the detector, which then finds the proc and sys
    // files written below instead of the machine's own. The mount folder lies beside it and not in
    // it, because the photo there is opened by its real path.
    fs::path root = dir / "root";
    fs::path mount = dir / "disk";
    std::shared_ptr<Shared::IOArbiter> arbiter;

    SpinningDisk() {
        fs::create_directories(root / "proc/self");
        fs::create_directories(root / "dev");
        fs::create_directories(mount);
        // In the mountinfo format this line says that the mount folder holds the ext4 file system
        // of /dev/sdb1, with the device number 8:1. The mount point must be spelled exactly like
        // the member, or the photo's path would not fall under it. The temporary stream closes at
        // the end of the statement, so the text is on disk before the detector looks for it.
        std::ofstream(root / "proc/self/mountinfo")
            << "36 1 8:1 / " << mount.string() << " rw,relatime shared:1 - ext4 /dev/sdb1 rw\n";
        // Laid out as Linux does it: the partition sdb1 is a folder inside its disk sdb, and the
        // queue settings belong to the disk, not to the partition.
        const fs::path device = root / "sys/devices/pci0000:00/block/sdb";
        fs::create_directories(device / "sdb1");
        fs::create_directories(device / "queue");
        // A 1 marks the disk as rotational; with 0 it would be described as solid state, and the
        // tests below rely on the hdd class with its single slot.
        std::ofstream(device / "queue/rotational") << "1\n";
        std::ofstream(device / "removable") << "0\n";
        fs::create_directories(root / "sys/class/block");
        // The class folder holds a link and not a copy, so resolving it leads into the device
        // tree, where the parent of sdb1 is the disk with the queue folder.
        fs::create_directory_symlink(device / "sdb1", root / "sys/class/block/sdb1");
        Shared::StorageDetector::Environment environment;
        environment.root = root;
        // A fixed answer, so that the outcome does not depend on the file system on which the
        // temporary folder really lies.
        environment.fileSystemType = [](const std::string&) { return std::optional<std::int64_t>(0xEF53); };
        // The last argument runs what it is given at once on the calling thread, so no dispatch
        // queue is needed in the test.
        arbiter = std::make_shared<Shared::IOArbiter>(
            std::make_shared<Shared::StorageDetector>(environment),
            std::make_shared<Shared::PerformanceModeManager>(Shared::PerformanceMode::Standard, 8,
                                                             [](std::function<void()> f) { f(); }));
    }
};

// A black photo on the disk with a title in its IPTC and camera values in
// its EXIF, written by libvips and exiv2.
fs::path writePhoto(const fs::path& folder) {
    const auto path = folder / "photo.jpg";
    // The image has to be saved first, because exiv2 opens an existing file and adds the metadata
    // to it.
    vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "EOS R5";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:05:01 10:00:00";
    exif["Exif.Photo.ISOSpeedRatings"] = "400";
    // The title goes into the IPTC alone, so an aggregate titled "Harbour" proves that this group
    // of the file was read.
    Exiv2::IptcData iptc;
    Exiv2::Iptcdatum title{Exiv2::IptcKey("Iptc.Application2.ObjectName")};
    title.setValue("Harbour");
    iptc.add(title);
    file->setExifData(exif);
    file->setIptcData(iptc);
    // Until this call the EXIF and the IPTC exist in memory only, and a reader of the file would
    // find neither.
    file->writeMetadata();
    return path;
}

// The order of the members matters, since they are initialised as declared: the photo is written
// into the disk's mount folder, and the service takes the disk's arbiter, so the disk must come
// first.
class VersionMetadataOnADisk : public ::testing::Test {
protected:
    SpinningDisk disk;
    fs::path photo = writePhoto(disk.mount);
    // Only the arbiter is supplied. The other three dependencies are null, so these tests can use
    // just those parts of the service that manage without them.
    CatalogKitMasterService service{nullptr, nullptr, nullptr, disk.arbiter};

    // Builds the version on another thread while the test holds the disk's slot.
    std::future<VersionAggregate> buildWhileTheSlotIsHeld(std::shared_ptr<CatalogKit::MasterMediaDefinition> master,
                                                          std::shared_ptr<CatalogKit::VersionMediaDefinition> version) {
        // Taken on the test's own thread before the other one starts, so the build cannot get the
        // slot first.
        disk.arbiter->acquireSlot(disk.mount.string(), Shared::StorageClass::hdd);
        // The async policy forces a thread of its own; a deferred call would not run until get.
        // The definitions are captured as shared pointers by value and so outlive the caller's
        // temporaries. The destructor of such a future waits for its thread, so the slot must be
        // released before the future goes out of scope, or a build that needs the slot would hang
        // the test.
        return std::async(std::launch::async, [this, master, version] {
            return service.makeVersionAggregate(*master, *version, masterAggregate(), sourceAggregate());
        });
    }
    // Pairs with the acquire in buildWhileTheSlotIsHeld, with the same mount and storage class,
    // and is called once in each test.
    void releaseSlot() { disk.arbiter->releaseSlot(disk.mount.string(), Shared::StorageClass::hdd); }
};

} // namespace

TEST_F(VersionMetadataOnADisk, AVersionWithItsOwnMetadataTakesNoSlot) {
    auto built = buildWhileTheSlotIsHeld(std::make_shared<Master>(photo.string()),
                                         std::make_shared<OwnVersion>(photo.string()));
    // The outcome is stored and the slot released before it is asserted. A failing ASSERT leaves
    // the test at once, and the future would then wait for a thread that still wants the slot.
    const bool done = built.wait_for(60s) == std::future_status::ready;
    releaseSlot();
    ASSERT_TRUE(done) << "the version waited for the disk";
    auto aggregate = built.get();
    EXPECT_EQ(aggregate.metadata.title, "Own title");
    EXPECT_EQ(disk.arbiter->waiterCount(disk.mount.string()), 0u);
}

TEST_F(VersionMetadataOnADisk, AMasterWithoutPathBuildsTheContainerWithoutTheArbiter) {
    // An empty record, so the title and the camera values can come from nowhere but the photo.
    auto metadata = std::make_shared<CatalogKit::FinderPhotoMetadata>();
    // The version has the photo's path and the master has none. The container still reads the
    // file, yet no slot is taken, because the master's path is the one that counts.
    auto built = buildWhileTheSlotIsHeld(std::make_shared<Master>(std::nullopt),
                                         std::make_shared<DescribedVersion>(photo.string(), metadata));
    const bool done = built.wait_for(60s) == std::future_status::ready;
    releaseSlot();
    ASSERT_TRUE(done) << "the container waited for the disk";
    auto aggregate = built.get();
    EXPECT_EQ(aggregate.metadata.title, "Harbour") << "read from the file by the container";
    ASSERT_TRUE(aggregate.exif);
    ASSERT_TRUE(aggregate.exif->cameraMaker);
    EXPECT_EQ(aggregate.exif->cameraMaker->maker, "Canon");
    ASSERT_TRUE(aggregate.exif->iso);
    // The file holds the text "400", which arrives as a number.
    EXPECT_EQ(aggregate.exif->iso->value, 400);
}

TEST_F(VersionMetadataOnADisk, TheContainerOfAMasterFileReadsWhileHoldingTheDisksSlot) {
    // A catalog record with a title and rating of its own; the EXIF comes from the file.
    auto record = std::make_shared<CatalogKit::IVPhotoMetadata>();
    // Differs from the title "Harbour" in the file, so the result shows that the catalog's record
    // wins over the photo.
    record->_title = "Harbour at dusk";
    record->_rating = 3;
    // The group is present but empty, which leaves the camera model to be completed from the file.
    record->exif = CatalogKit::EXIF(std::nullopt, std::nullopt, std::nullopt);
    auto built = buildWhileTheSlotIsHeld(std::make_shared<Master>(photo.string()),
                                         std::make_shared<DescribedVersion>(photo.string(), record));
    // Polled, because it is unknown when the other thread gets as far as the arbiter. Once one
    // waiter is counted, the build has started and is blocked, so the timeout checked next cannot
    // merely mean that the thread was slow to start.
    EXPECT_TRUE(QuilloTest::eventually([&] { return disk.arbiter->waiterCount(disk.mount.string()) == 1; }))
        << "the container's read waits for the disk's slot";
    EXPECT_EQ(built.wait_for(0s), std::future_status::timeout);
    // Frees the disk for the waiting build, which takes the slot, reads the photo and finishes.
    releaseSlot();
    ASSERT_EQ(built.wait_for(60s), std::future_status::ready);
    auto aggregate = built.get();
    EXPECT_EQ(aggregate.metadata.title, "Harbour at dusk");
    EXPECT_EQ(aggregate.metadata.rating, 3);
    ASSERT_TRUE(aggregate.exif);
    ASSERT_TRUE(aggregate.exif->cameraModel);
    EXPECT_EQ(aggregate.exif->cameraModel->model, "EOS R5") << "completed from the file";
    // Covers both holders: the slot the test took and the one the build took after it.
    EXPECT_EQ(disk.arbiter->count(disk.mount.string()), 0) << "the slot is given back";
}

namespace {

// Has the full-metadata interface but returns null from it, so the edit fields are shown to be
// filled without any descriptive metadata.
class EditableVersion final : public CatalogKit::VersionDefinition,
                              public CatalogKit::HasPhotoFullMetadata,
                              public CatalogKit::Editable {
public:
    std::string uuid() const override { return "V-edit"; }
    std::string masterUuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> fsMetadata() const override { return nullptr; }
    std::optional<Platform::Date> lastEditedDate() const override { return edited; }
    std::optional<Platform::Date> lastMetadataSyncDate() const override { return synced; }
    std::optional<std::int64_t> changeTag() const override { return tag; }
    // Filled by the test before the version is built; left empty, they mean that the catalog gives
    // no such value.
    std::optional<Platform::Date> edited, synced;
    std::optional<std::int64_t> tag;
};

// The master's counterpart, so that masterRecord can be held to the same date rule as the version.
class EditableMaster final : public CatalogKit::MasterDefinition, public CatalogKit::Editable {
public:
    std::string uuid() const override { return "M-edit"; }
    std::optional<std::string> masterPath() const override { return std::string("/disk/a.jpg"); }
    std::optional<Platform::Date> lastEditedDate() const override { return edited; }
    std::optional<Platform::Date> lastMetadataSyncDate() const override { return synced; }
    std::optional<std::int64_t> changeTag() const override { return tag; }
    std::optional<Platform::Date> edited, synced;
    std::optional<std::int64_t> tag;
};

// Midnight UTC on the first of January, which makes the limits of the year rule exact.
Platform::Date yearStart(int year) { return std::chrono::sys_days(std::chrono::year(year) / 1 / 1); }

} // namespace

TEST(VersionEditFields, AnEditableDefinitionGivesItsSyncDateAndChangeTag) {
    // The year rule keeps dates before the year 10000 and leaves later ones empty.
    const Platform::Date lastKept = yearStart(10000) - 1ms;
    struct Case {
        std::optional<Platform::Date> synced;
        std::optional<std::int64_t> tag;
        std::optional<Platform::Date> stored;
    };
    // The rule has a lower end too, as the smallest date the type can hold is expected to be left
    // empty. A dropped date does not drop the tag, and a tag of 0 is kept as 0 and not taken for a
    // missing one.
    for (const auto& c : std::vector<Case>{{yearStart(2020), 7, yearStart(2020)},
                                           {std::nullopt, std::nullopt, std::nullopt},
                                           {lastKept, 0, lastKept},
                                           {yearStart(10000), 1, std::nullopt},
                                           {yearStart(10001), 2, std::nullopt},
                                           {Platform::Date::max(), 3, std::nullopt},
                                           {Platform::Date::min(), 4, std::nullopt}}) {
        SCOPED_TRACE(c.tag.value_or(-1));
        EditableVersion version;
        version.synced = c.synced;
        // A year that no row uses as its sync date, and another one for the master below, so a
        // mix-up of the two date fields would be noticed.
        version.edited = yearStart(2019);
        version.tag = c.tag;
        auto r = makeVersionAggregate(Master(std::nullopt), version, masterAggregate(), sourceAggregate()).version;
        EXPECT_EQ(r.lastMetadataSyncDate, c.stored);
        EXPECT_EQ(r.changeTag, c.tag);
        EXPECT_EQ(r.lastEditedDate, yearStart(2019));

        EditableMaster master;
        master.synced = c.synced;
        master.edited = yearStart(2018);
        master.tag = c.tag;
        auto record = masterRecord(master, sourceAggregate().source);
        EXPECT_EQ(record.lastMetadataSyncDate, c.stored);
        EXPECT_EQ(record.lastEditedDate, yearStart(2018));
        EXPECT_EQ(record.changeTag, c.tag);
        // The rule on its own, which must agree with what both records stored.
        EXPECT_EQ(storableDate(c.synced), c.stored);
    }

    // Not an Editable, so there is nothing to ask for a sync date or a tag and both stay empty.
    OwnVersion plain;
    auto r = makeVersionAggregate(Master(std::nullopt), plain, masterAggregate(), sourceAggregate()).version;
    EXPECT_FALSE(r.lastMetadataSyncDate);
    EXPECT_FALSE(r.changeTag);
}

namespace {

// Whether a version gets a social record depends on this second base and not on the values: an
// object with no counts and no link still gives one.
class PublishedMetadata final : public CatalogKit::PhotoFullMetadata, public CatalogKit::SocialMetadata {
public:
    std::optional<std::int64_t> likesCount() const override { return likes; }
    std::optional<std::int64_t> commentsCount() const override { return comments; }
    std::optional<std::string> permalink() const override { return link; }
    std::optional<std::int64_t> likes, comments;
    std::optional<std::string> link;
};

} // namespace

// The same limit as for the edit dates, applied to each of the three EXIF dates. The year 1 is
// kept, so old dates alone are no reason to drop a value.
TEST(VersionEditFields, EXIFDatesFromTheYear10000OnAreLeftEmpty) {
    const Platform::Date lastKept = yearStart(10000) - 1ms;
    for (const auto& [date, stored] : std::vector<std::pair<Platform::Date, std::optional<Platform::Date>>>{
             {yearStart(9999), yearStart(9999)},
             {lastKept, lastKept},
             {yearStart(10001), std::nullopt},
             {yearStart(1), yearStart(1)}}) {
        SCOPED_TRACE(Platform::databaseDateString(date));
        OwnVersion version;
        auto metadata = std::make_shared<OwnMetadata>();
        // One date serves as all three arguments, so each row checks the three stored fields
        // alike.
        metadata->exif_ = std::make_shared<CatalogKit::EXIF>(date, date, date);
        version.metadata = metadata;
        auto aggregate = makeVersionAggregate(Master(std::nullopt), version, masterAggregate(), sourceAggregate());
        // The EXIF group must exist even in the row where its dates were all dropped.
        ASSERT_TRUE(aggregate.exif);
        EXPECT_EQ(aggregate.exif->exif.captureDate, stored);
        EXPECT_EQ(aggregate.exif->exif.originalDate, stored);
        EXPECT_EQ(aggregate.exif->exif.digitizedDate, stored);
    }
}

TEST(VersionSocialMetadata, PublishedPhotoMetadataGivesASocialRecord) {
    auto published = std::make_shared<PublishedMetadata>();
    published->likes = 12;
    published->comments = 3;
    published->link = "https://example.org/p/1";

    OwnVersion own;
    own.metadata = published;
    auto fromOwn = makeVersionAggregate(Master(std::nullopt), own, masterAggregate(), sourceAggregate());
    ASSERT_TRUE(fromOwn.socialMetadata);
    EXPECT_EQ(fromOwn.socialMetadata->likesCount, 12);
    EXPECT_EQ(fromOwn.socialMetadata->commentsCount, 3);
    EXPECT_EQ(fromOwn.socialMetadata->permalink, "https://example.org/p/1");
    // The record has not been saved, so it has neither an id nor a reference to a metadata row.
    EXPECT_FALSE(fromOwn.socialMetadata->id);
    EXPECT_FALSE(fromOwn.socialMetadata->metadataId);

    VersionAggregateOptions options;
    // The container is null, so a social record cannot have come through it.
    options.containerBuilder = [](const CatalogKit::PhotoDefinition&) { return MetaContainerPtr(); };
    auto quiet = std::make_shared<PublishedMetadata>();
    DescribedVersion described(std::nullopt, quiet);
    auto fromRecord =
        makeVersionAggregate(Master(std::nullopt), described, masterAggregate(), sourceAggregate(), {}, options);
    ASSERT_TRUE(fromRecord.socialMetadata) << "the catalog's own record, whatever the container";
    // The record exists although the count is unknown; an absent count is not turned into 0.
    EXPECT_FALSE(fromRecord.socialMetadata->likesCount);

    OwnVersion plain;
    // OwnMetadata is not a SocialMetadata, so there is no record at all, in contrast to the quiet
    // one above.
    EXPECT_FALSE(makeVersionAggregate(Master(std::nullopt), plain, masterAggregate(), sourceAggregate()).socialMetadata);
}

namespace {

// The width varies while the height stays 300, so a rejected width can be seen not to take the
// height with it.
class SizedVersion final : public CatalogKit::VersionDefinition, public CatalogKit::HasPhotoFullMetadata {
public:
    std::string uuid() const override { return "V-sized"; }
    std::string masterUuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::optional<double> pixelWidth() const override { return width; }
    std::optional<double> pixelHeight() const override { return 300; }
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> fsMetadata() const override { return metadata; }
    std::optional<double> width;
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> metadata = std::make_shared<OwnMetadata>();
};

class SizedMaster final : public CatalogKit::MasterDefinition {
public:
    std::string uuid() const override { return "M1"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::optional<std::uint64_t> fileSize() const override { return size; }
    // Unsigned, while the stored size is signed, so it can hold values that do not fit.
    std::optional<std::uint64_t> size;
};

} // namespace

TEST(VersionSizes, SizesOutsideTheStoredRangeAreUnknown) {
    struct Case {
        std::optional<double> width;
        std::optional<std::int64_t> exifWidth;
    };
    // Fractions are cut toward zero: 4000.7 gives 4000, and -2.5 gives -2, where rounding down
    // would give -3. NaN, infinity and 1e30 have no counterpart in a 64-bit integer, whose largest
    // value is about 9.2e18, and C++ leaves such a conversion undefined, so they have to be sorted
    // out beforehand.
    for (const auto& c : std::vector<Case>{{4000.7, 4000},
                                           {-2.5, -2},
                                           {std::nullopt, std::nullopt},
                                           {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                                           {std::numeric_limits<double>::infinity(), std::nullopt},
                                           {1e30, std::nullopt}}) {
        SizedVersion version;
        version.width = c.width;
        auto aggregate = makeVersionAggregate(Master(std::nullopt), version, masterAggregate(), sourceAggregate());
        ASSERT_TRUE(aggregate.exif) << "the version's own EXIF group has no image size";
        EXPECT_EQ(aggregate.exif->exif.pixelWidth, c.exifWidth) << c.width.value_or(-1);
        EXPECT_EQ(aggregate.exif->exif.pixelHeight, 300);
        // The EXIF record can leave the width empty, whereas the version's own width becomes 0
        // when it is unknown.
        EXPECT_EQ(aggregate.version.pixelWidth, c.exifWidth.value_or(0));
    }
    struct SizeCase {
        std::optional<std::uint64_t> size;
        std::int64_t stored;
    };
    // The largest signed value is still kept as it is. The largest unsigned one becomes 0, the
    // same as a missing size, where a plain cast would have given -1.
    for (const auto& c : std::vector<SizeCase>{{1234, 1234},
                                               {std::nullopt, 0},
                                               {std::uint64_t(std::numeric_limits<std::int64_t>::max()),
                                                std::numeric_limits<std::int64_t>::max()},
                                               {std::numeric_limits<std::uint64_t>::max(), 0}}) {
        SizedMaster master;
        master.size = c.size;
        SizedVersion version;
        // The size comes from the master definition, and the version here reports none.
        EXPECT_EQ(makeVersionAggregate(master, version, masterAggregate(), sourceAggregate()).metadata.fileSize,
                  c.stored);
    }
}
