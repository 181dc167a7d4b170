/*
 * Checks which catalog changes the reconciler puts down to announced writes and so keeps out of a
 * full sync. Scripted Lightroom and Photos helpers say what changed, the ledger holds what was
 * announced, and each test compares the answer with its side effects: the stored fingerprint, the
 * queued metadata refreshes and the log. An empty answer from a check means that it explains
 * nothing. The folder tests instead use real files in a temporary directory, with a previously
 * saved integrity as the baseline. The per-catalog checks judge a catalog as a whole, while
 * explainedMasters judges master by master.
 */
#include <gtest/gtest.h>

#include "AnnouncedWriteFakes.h"
#include "AnnouncedWriteRefreshes.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "FakeCatalogHelper.h"
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteCatalogHelpers.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestionTests;
using CatalogKit::CatalogQuickFingerprint;
using CatalogKit::NeedSyncResult;
namespace fs = std::filesystem;

namespace {

// A fixed instant, so the Lightroom and Photos cases do not depend on the clock.
const Platform::Date t0 = Platform::Date(std::chrono::seconds(1'900'000'000));

// Only the album count and the image change counter vary between two results. A test can thus move
// one alone: (3, 9) against (3, 7) is an image change, (3, 9) against (4, 9) an album change.
CatalogQuickFingerprint fingerprint(std::int64_t albums, std::int64_t imageChanges) {
    CatalogQuickFingerprint f(t0, 1, 1, 0, 0, albums, 0, 0, std::nullopt, std::nullopt);
    f.setCounter("imageChangeCounter", imageChanges);
    return f;
}

// Answers from fields that the test sets and records the arguments it receives, so a test can
// check both the verdict and what the reconciler passed on.
class LightroomHelper final : public FakeCatalogHelper, public AnnouncedWriteLightroomHelper {
public:
    LightroomHelper() : FakeCatalogHelper("/c/Main.lrcat") {}
    std::vector<LightroomTouchedVersion> touchedVersions(Platform::Date, const Fingerprint&) override {
        // Thrown from the first question about touched images, so a test can prove that the
        // catalog was or was not asked.
        if (throws)
            throw std::runtime_error("catalog locked");
        return touched;
    }
    Fingerprint fingerPrint() override { return current; }
    // Records the counters to ignore instead of applying them, and compares album counts only. (3,
    // 9) and (3, 7) are therefore the same here, (3, 9) and (4, 9) are not.
    bool sameFingerprint(const CatalogQuickFingerprint& a, const CatalogQuickFingerprint& b,
                         const std::set<std::string>& ignoring) override {
        ignored = ignoring;
        return a.albumCount == b.albumCount;
    }
    NeedSyncResult needsSync(Platform::Date, const Fingerprint& with,
                             const std::map<std::string, Platform::Date>& explained) override {
        remainingWith = with;
        explainedVersions = explained;
        return remaining;
    }
    std::vector<LightroomTouchedVersion> touched;
    Fingerprint current;
    NeedSyncResult remaining = NeedSyncResult::noSyncNeeded();
    std::set<std::string> ignored;
    Fingerprint remainingWith;
    std::map<std::string, Platform::Date> explainedVersions;
    bool throws = false;
};

// The optional sets tell two things apart: nullopt means the insertions or deletions are unknown,
// an empty set means there are none.
class PhotosHelper final : public FakeCatalogHelper, public AnnouncedWritePhotosHelper {
public:
    PhotosHelper() : FakeCatalogHelper("/c/Photos.photoslibrary") {}
    std::vector<PhotosChangedAsset> changedAssets(Platform::Date, const Fingerprint&) override { return changed; }
    std::optional<std::set<std::string>> insertedAssetIds(Platform::Date, const Fingerprint&) override {
        return inserted;
    }
    std::optional<std::set<std::string>> deletedAssetIds(Platform::Date, const Fingerprint&) override {
        return deleted;
    }
    Fingerprint fingerPrint() override { return current; }
    std::vector<PhotosChangedAsset> changed;
    std::optional<std::set<std::string>> inserted, deleted;
    Fingerprint current;
};

// Joins the rig with one reader for each scripted helper. The readers share the helpers with the
// fixture, so a field changed later in a test is seen by the reader built here.
struct CatalogChecks : ::testing::Test, AnnouncedWriteRig {
    CatalogChecks() {
        lightroomReader = CatalogReader::make(lightroom);
        photosReader = CatalogReader::make(photos);
    }
    // Reads the row of source 1 directly. Empty as long as no fingerprint has been stored.
    std::optional<std::string> storedFingerprint() {
        return app.read([](CorePersistence::Database& db) {
            return db.fetchValue<std::string>("SELECT lastIngestionFingerprint FROM source WHERE id = 1");
        });
    }
    // Refresh commands name masters by this hash of the source uuid and the external id, so the
    // expected values are built the same way. The external id must be spelled as the catalog
    // reports it.
    std::string uuidOf(const std::string& externalId) const {
        return Core::FileIdentity::sha256Identifier("S1", externalId);
    }

    std::shared_ptr<LightroomHelper> lightroom = std::make_shared<LightroomHelper>();
    std::shared_ptr<PhotosHelper> photos = std::make_shared<PhotosHelper>();
    std::shared_ptr<CatalogReader> lightroomReader, photosReader;
};

} // namespace

// The plain fake helper implements neither the Lightroom nor the Photos interface, so each check
// gives up on the kind of catalog before it asks the ledger.
TEST_F(CatalogChecks, OtherKindsOfCatalogGetNothingWithoutAskingTheLedger) {
    auto captureOne = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/c/Cat.cocatalog"));
    // With a live announcement in the ledger, the empty answers below cannot come from having
    // nothing announced.
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V1"), t0);
    EXPECT_FALSE(reconciler->checkFinder(source, *captureOne, t0, std::nullopt));
    EXPECT_FALSE(reconciler->checkLightroom(source, *captureOne, t0, std::nullopt));
    EXPECT_FALSE(reconciler->checkPhotos(source, *captureOne, t0, std::nullopt));
    EXPECT_TRUE(reconciler->explainedMasters(source, *captureOne, {"M1"}, t0, std::nullopt).empty());
    EXPECT_EQ(ledger->calls.load(), 1); // the sync's own question only
    // An empty set of masters is answered before the ledger is asked, so the count stays at 1 even
    // for a Lightroom catalog.
    EXPECT_TRUE(reconciler->explainedMasters(source, *lightroomReader, {}, t0, std::nullopt).empty());
    EXPECT_EQ(ledger->calls.load(), 1);
}

// An error from the Lightroom helper would leave checkLightroom as an exception, so the plain
// empty answer proves that touchedVersions was not called.
TEST_F(CatalogChecks, WithoutLiveWritesNothingTouchesTheCatalog) {
    lightroom->throws = true;
    EXPECT_FALSE(reconciler->checkLightroom(source, *lightroomReader, t0, std::nullopt));
    EXPECT_FALSE(reconciler->checkPhotos(source, *photosReader, t0, std::nullopt));
}

// Both touched versions match an announcement: V1 despite the lower case and a touch half a second
// before the announced time, V2 exactly. The whole catalog is then explained, its fingerprint
// stored and a refresh queued.
TEST_F(CatalogChecks, LightroomTouchedImagesInTheirAnnouncedStateNeedNoSync) {
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("v1"), after(t0, 0.5)); // written in lower case
    // The last argument marks the write as already applied, which keeps M2 out of the refresh
    // below.
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V2"), t0, std::nullopt, true);
    lightroom->touched = {{"V1", "M1", t0, false}, {"V2", "M2", t0, false}};
    lightroom->current = fingerprint(3, 9);
    // Differs from the current fingerprint in the image counter alone, 7 against 9, with 3 albums
    // in both.
    const auto reference = fingerprint(3, 7);

    auto result = reconciler->checkLightroom(source, *lightroomReader, t0, reference);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, NeedSyncResult::noSyncNeeded());
    EXPECT_EQ(lightroom->ignored, std::set<std::string>{"imageChangeCounter"});
    // What is left after the touched images is judged with the current fingerprint and both
    // explained versions, so that other changes can still demand a sync.
    EXPECT_EQ(lightroom->remainingWith, lightroom->current);
    EXPECT_EQ(lightroom->explainedVersions.size(), 2u);
    EXPECT_EQ(storedFingerprint(), lightroom->current->asJSON(false));
    // Only the unapplied write's master is refreshed.
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].processingMode, ProcessingMode::MasterSubsetMetadataOnly({uuidOf("M1")}));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': 2 touched image(s) in their announced state").size(), 1u);
}

// One change without an explanation is enough to refuse the whole catalog, even when V1 beside it
// is in its announced state.
TEST_F(CatalogChecks, LightroomExplainsNothingWhenAnyChangeIsNotOurs) {
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V1"), t0);
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V2"), t0);
    lightroom->current = fingerprint(3, 9);
    struct Case {
        const char* name;
        std::vector<LightroomTouchedVersion> touched;
        std::optional<CatalogQuickFingerprint> reference;
        bool remainingNeedsSync;
    };
    // In "develop step" V2 is announced and on time, but its develop flag rules it out. In "album
    // count" the images are fine and 3 albums against 4 refuse. In "remaining change" the helper's
    // own needsSync has the last word.
    const std::vector<Case> cases = {
        {"no touch time", {{"V1", "M1", t0, false}, {"V2", "M2", std::nullopt, false}}, std::nullopt, false},
        {"develop step", {{"V1", "M1", t0, false}, {"V2", "M1", t0, true}}, std::nullopt, false},
        {"unannounced", {{"V1", "M1", t0, false}, {"V3", "M3", t0, false}}, std::nullopt, false},
        {"album count", {{"V1", "M1", t0, false}}, fingerprint(4, 9), false},
        {"remaining change", {{"V1", "M1", t0, false}}, std::nullopt, true},
        {"nothing touched", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        lightroom->touched = c.touched;
        lightroom->remaining = c.remainingNeedsSync ? NeedSyncResult::syncNeeded() : NeedSyncResult::noSyncNeeded();
        EXPECT_FALSE(reconciler->checkLightroom(source, *lightroomReader, t0, c.reference)) << c.name;
    }
    // A refusal must leave no trace: a fingerprint stored here would hide the change from a later
    // comparison, so neither it nor a refresh may appear after the six cases.
    EXPECT_FALSE(storedFingerprint());
    EXPECT_TRUE(queuedRefreshes(*queue).empty());
    // A catalog error reaches the caller of checkLightroom, whereas explainedMasters logs it and
    // returns an empty set.
    lightroom->throws = true;
    EXPECT_THROW(reconciler->checkLightroom(source, *lightroomReader, t0, std::nullopt), std::runtime_error);
}

// The announced "ABC" matches the asset "ap:abc/L0/001", so prefix, suffix and letter case do not
// count, and a change one second after the announced time is still accepted. The refresh
// nevertheless uses the hash of the full id.
TEST_F(CatalogChecks, PhotosModifiedAssetsInTheirAnnouncedState) {
    ledger->announce(AnnouncedWriteKey::photosLocalIdentifier("ABC"), t0);
    photos->changed = {{"ap:abc/L0/001", after(t0, 1.0)}};
    photos->deleted = std::nullopt; // unknown deletions do not prevent it
    photos->current = fingerprint(1, 1);
    auto result = reconciler->checkPhotos(source, *photosReader, t0, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, NeedSyncResult::noSyncNeeded());
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].processingMode, ProcessingMode::MasterSubsetMetadataOnly({uuidOf("ap:abc/L0/001")}));
    EXPECT_EQ(storedFingerprint(), photos->current->asJSON(false));

    // All applied now: still no change, no second refresh.
    EXPECT_TRUE(reconciler->checkPhotos(source, *photosReader, t0, std::nullopt));
    EXPECT_EQ(queuedRefreshes(*queue).size(), 1u);

    // From here one obstacle at a time is set up: a known insertion, a known deletion, then a
    // changed asset that nobody announced. Each set is emptied again before the next step, so that
    // each refusal has a single cause.
    photos->inserted = std::set<std::string>{"NEW"};
    EXPECT_FALSE(reconciler->checkPhotos(source, *photosReader, t0, std::nullopt));
    photos->inserted = std::set<std::string>{};
    photos->deleted = std::set<std::string>{"OLD"};
    EXPECT_FALSE(reconciler->checkPhotos(source, *photosReader, t0, std::nullopt));
    photos->deleted = std::set<std::string>{};
    photos->changed.push_back({"XYZ", t0});
    EXPECT_FALSE(reconciler->checkPhotos(source, *photosReader, t0, std::nullopt));
}

// The first argument is the fingerprint to store, the last the one it is compared with. Nothing is
// written when the first is missing or both are equal; f with 2 albums against 3 is written.
TEST_F(CatalogChecks, StoringTheFingerprintOnlyWhenItMovesAndNeverFailing) {
    const auto f = fingerprint(2, 2);
    reconciler->store(std::nullopt, source, f);
    reconciler->store(f, source, f);
    EXPECT_FALSE(storedFingerprint());
    reconciler->store(f, source, fingerprint(3, 2));
    EXPECT_EQ(storedFingerprint(), f.asJSON(false));
    // Without its table the write must fail. Storing reports this in the log and does not throw,
    // so it cannot break the sync around it.
    app.execute("ALTER TABLE source RENAME TO sourceAway");
    reconciler->store(fingerprint(5, 5), source, std::nullopt);
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': cannot store the fingerprint: ").size(), 1u);
}

// A master is explained only if all its touched versions are. M1 passes with V1; M2 fails because
// V3 carries a develop step although V2 matches; M4 would pass but was not asked for.
TEST_F(CatalogChecks, SyncExplanationsOfCatalogMasters) {
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("v1"), t0);
    lightroom->touched = {{"V1", "M1", t0, false}, {"V2", "M2", t0, false}, {"V3", "M2", t0, true},
                          {"V4", "M4", t0, false}};
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V2"), t0);
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V3"), t0);
    ledger->announce(AnnouncedWriteKey::lightroomIdGlobal("V4"), t0);
    EXPECT_EQ(reconciler->explainedMasters(source, *lightroomReader, {"M1", "M2"}, t0, std::nullopt),
              std::set<std::string>{"M1"});

    ledger->announce(AnnouncedWriteKey::photosLocalIdentifier("ABC"), t0);
    photos->changed = {{"ap:ABC/L0/001", t0}, {"DEF", t0}};
    EXPECT_EQ(reconciler->explainedMasters(source, *photosReader, {"ap:ABC/L0/001", "DEF"}, t0, std::nullopt),
              std::set<std::string>{"ap:ABC/L0/001"});

    // Here a catalog error costs only the explanation: the set is empty, so the masters are synced
    // as usual, and the log names the cause.
    lightroom->throws = true;
    EXPECT_TRUE(reconciler->explainedMasters(source, *lightroomReader, {"M1"}, t0, std::nullopt).empty());
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': cannot match the sync with announced writes, everything goes "
                                  "the normal way: catalog locked")
                  .size(),
              1u);
}

namespace {

// Holds one integrity in memory, whichever folder is asked for. Before the first store it answers
// nullopt.
class MemoryIntegrity final : public CatalogKit::FinderIntegrityRepositoryDelegate {
public:
    void storeIntegrity(const CatalogKit::FinderCatalogIntegrity& integrity, Platform::Date) override {
        stored = integrity;
    }
    std::optional<CatalogKit::FinderCatalogIntegrity> loadIntegrity(const std::string&, bool) override {
        return stored;
    }
    std::optional<CatalogKit::FinderCatalogIntegrity> stored;
};

struct FolderChecks : CatalogChecks {
    // Builds a new helper on each call over the same directory and the shared integrity, so the
    // state saved by an earlier helper becomes the baseline of the next one.
    std::shared_ptr<CatalogReader> folderReader() {
        auto helper = CatalogKit::FinderCatalogHelper::make(dir.path().string(), {});
        helper->integrityRepositoryDelegate = integrity;
        return CatalogReader::make(helper);
    }
    std::shared_ptr<MemoryIntegrity> integrity = std::make_shared<MemoryIntegrity>();
};

} // namespace

// A baseline is saved, the photo is rewritten, and the check must find the change, match it with
// the announcement and queue a refresh by path.
TEST_F(FolderChecks, AFolderChangedOnlyByOurWritesIsRefreshedNotSynced) {
    const auto photo = dir.write("a.jpg", "x");
    {
        // Saves the folder with a one-byte a.jpg. This must happen before the rewrite below, or
        // there would be no difference to find.
        auto first = CatalogKit::FinderCatalogHelper::make(dir.path().string(), {});
        first->integrityRepositoryDelegate = integrity;
        ASSERT_TRUE(first->load(CatalogKit::CatalogLoadingHint::standard));
        first->saveIntegrity();
    }
    addMaster(1, "E1", "a.jpg");
    // Lies in the future, so only the modification date set below, three seconds later still,
    // falls after it; the real time of the rewrite does not.
    const auto since = Platform::now() + std::chrono::seconds(5);
    dir.write("a.jpg", "xy");
    setModificationDate(photo, after(since, 3));

    // Announced for another folder only: the catalog is not asked.
    ledger->announce(AnnouncedWriteKey::path("/elsewhere/a.jpg"), t0, 2);
    auto reader = folderReader();
    EXPECT_FALSE(reconciler->checkFinder(source, *reader, since, std::nullopt));

    // Announced only now that content and date are final, because a file is matched by both its
    // date and its size.
    announceAsIs(photo);
    auto result = reconciler->checkFinder(source, *reader, since, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->needsSync);
    ASSERT_TRUE(result->explainedChanges);
    // Unlike the other catalogs, a folder also gets the list of explained files with its answer.
    EXPECT_EQ(result->explainedChanges->changedFiles, std::set<std::string>{photo.string()});
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].processingMode, ProcessingMode::MasterPathsMetadataOnly({photo.string()}));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': 1 changed file(s) and 0 new sidecar(s) in their announced "
                                  "state")
                  .size(),
              1u);
}

// Each master is judged by itself, so the refused files do not spoil the explained ones in the
// same call.
TEST_F(FolderChecks, SyncExplanationsOfFolderMastersByDatesAndSizes) {
    // Reference date in the future, so the files' status-change times do not count.
    const auto since = Platform::now() + std::chrono::seconds(30);
    struct Case {
        const char* name;
        // Seconds from the reference date to the file's date. The next two fields shift the
        // announced date and size away from the file's real ones.
        double contentAfterSince;
        double announcedOffset;
        std::int64_t sizeOffset;
        bool explained;
    };
    // A date 1.5 s after the reference counts as a change, 0.9 s does not. The announced date may
    // be off by 1.0 s but not by 1.2 s, while the size must fit to the byte. Only E1 and E2 are
    // expected.
    const std::vector<Case> cases = {
        {"announced within the tolerance", 1.5, 0.4, 0, true},
        {"exactly one second off", 1.5, 1.0, 0, true},
        {"too early to be a change", 0.9, 0, 0, false},
        {"size off by one byte", 1.5, 0, 1, false},
        {"date off by 1.2 s", 1.5, 1.2, 0, false},
    };
    std::set<std::string> ids, expected;
    std::int64_t id = 1;
    for (const auto& c : cases) {
        const std::string name = "m" + std::to_string(id) + ".jpg";
        const auto path = dir.write(name, "photo");
        setModificationDate(path, after(since, c.contentAfterSince));
        announceAsIs(path, c.announcedOffset, c.sizeOffset);
        const std::string externalId = "E" + std::to_string(id);
        // The increment comes last, after the file name and the external id were built from the
        // same number. The loop leaves 6 for the sidecar master.
        addMaster(id++, externalId, name);
        ids.insert(externalId);
        if (c.explained)
            expected.insert(externalId);
    }
    // A master whose sidecar changed unannounced.
    const auto withSideCar = dir.write("s.jpg", "photo");
    setModificationDate(withSideCar, after(since, 2));
    announceAsIs(withSideCar);
    // The photo itself matches its announcement; only this sidecar does not, so ES is asked for
    // but not expected.
    setModificationDate(dir.write("s.xmp", "xmp"), after(since, 2));
    addMaster(id, "ES", "s.jpg");
    ids.insert("ES");

    auto reader = folderReader();
    EXPECT_EQ(reconciler->explainedMasters(source, *reader, ids, since, std::nullopt), expected);
}

// With the master table renamed, a read of it would fail. An empty set alone would not show that,
// since failures can also end in one, so the log must be empty too.
TEST_F(FolderChecks, WithoutAnnouncedStatesInTheFolderTheDatabaseIsNotRead) {
    ledger->announce(AnnouncedWriteKey::path("/elsewhere/a.jpg"), t0, 2);
    app.execute("ALTER TABLE master RENAME TO masterAway");
    auto reader = folderReader();
    EXPECT_TRUE(reconciler->explainedMasters(source, *reader, {"E1"}, t0, std::nullopt).empty());
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());
}
