// The front end's commands run as a user runs them: the built executable on
// folders of photos and videos each test writes.
#include <gtest/gtest.h>

#include <signal.h>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "FrontEndSupport.h"
#include "Platform/Process/PipedProcess.h"
#include "Platform/Process/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace FrontEndTestSupport;

namespace {

// Written into each JPEG and PNG that writeImage makes, so those images all share one camera and
// one capture time.
const std::map<std::string, std::string> kExif = {{"Exif.Image.Make", "Canon"},
                                                  {"Exif.Image.Model", "EOS R5"},
                                                  {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:00:00"}};

// Replaces the EXIF data of an existing image as a whole. The metadata is read first so that
// writing it back keeps the other kinds the file holds.
void writeExif(const fs::path& path, const std::map<std::string, std::string>& values) {
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    for (const auto& [key, value] : values)
        exif[key] = value;
    file->setExifData(exif);
    file->writeMetadata();
}

// Makes a flat grey image and the folders leading to it. The extension decides the format that
// libvips writes, and JPEG and PNG files then get kExif; a HEIC image is left without it.
void writeImage(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    auto image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 90;
    image.write_to_file(path.c_str());
    if (path.extension() == ".jpg" || path.extension() == ".png")
        writeExif(path, kExif);
}

// Nested folders with JPEG and PNG images carrying EXIF, a HEIC image, an XMP
// sidecar, a short movie and a file that only claims to be a JPEG: seven masters.
constexpr int kTripMasters = 7;
// The seven are four JPEG or PNG images with EXIF, the HEIC image, the movie and broken.jpg; the
// sidecar belongs to beach.jpg and is not counted. Tests rely on these numbers, on the six folders
// below the root and on each file name occurring once, so a change here has to be carried over to
// them.
void writeTrip(const fs::path& root) {
    writeImage(root / "Day1" / "beach.jpg", 320, 240);
    writeImage(root / "Day1" / "dunes.jpg", 300, 200);
    // An output stream does not create folders; Day1 exists because the images above were written
    // first.
    std::ofstream(root / "Day1" / "beach.xmp")
        << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"
           "</rdf:RDF></x:xmpmeta>";
    writeImage(root / "Day1" / "Evening" / "sunset.png", 280, 210);
    writeImage(root / "Day2" / "harbour.heic", 256, 192);
    writeImage(root / "Day2" / "Boats" / "Small" / "dinghy.jpg", 200, 150);
    QuilloTest::MovieOptions movie;
    movie.frames = 10;
    // Made here because, unlike writeImage, this step has no helper of ours that creates the
    // folder.
    fs::create_directories(root / "Day2" / "Clips");
    QuilloTest::writeMovie(root / "Day2" / "Clips" / "waves.mov", movie);
    // The extension promises an image, but the content cannot be decoded. The file still has to
    // become a master, only without thumbnails.
    std::ofstream(root / "Day2" / "broken.jpg") << "not an image at all";
}

// Opens the database for this one query and lets go of it again, so that no connection of the test
// lingers while the executable runs. A query without a value gives -1, which no expected count
// equals.
std::int64_t count(const fs::path& database, const std::string& sql) {
    CorePersistence::DatabaseQueue queue(database.string());
    return queue.read([&](CorePersistence::Database& db) { return db.fetchValue<std::int64_t>(sql).value_or(-1); });
}

// One number for each table that ingestion fills. Two of these maps can be compared as a whole to
// show that a run added or removed no rows.
std::map<std::string, std::int64_t> rowCounts(const fs::path& root) {
    std::map<std::string, std::int64_t> counts;
    for (const char* table : {"source", "volume", "fileSystemFolder", "master", "representation", "metadata", "exif"})
        counts[table] = count(root / "Quillo.sqlite", std::string("SELECT COUNT(*) FROM \"") + table + "\"");
    return counts;
}

// Counts the messages still to be worked on. Done (3) and failed (4) messages are finished and
// left out, so 0 means that the queue has been worked through, not that everything succeeded;
// failures are checked separately.
std::int64_t activeMessages(const fs::path& root) {
    // pending, ready, locked
    return count(root / "QuilloMessages.sqlite", "SELECT COUNT(*) FROM message WHERE status IN (0, 1, 2)");
}

// A temporary home with a data folder and a photo folder that do not exist at first: the
// executable creates the one, the writers above the other. `home` has to stay the first member,
// since the other two are initialised from it.
struct Rig {
    TempDir home;
    fs::path root = home.path() / "data";
    fs::path photos = home.path() / "Photos" / "Trip";

    Platform::ProcessResult run(std::vector<std::string> arguments) {
        // `run({"sources"})` becomes `quillo --root <data> sources`. The list is taken by value,
        // so the caller's copy is not changed.
        arguments.insert(arguments.begin(), {"--root", root.string()});
        auto result = quillo(arguments, home.path());
        // The limit is the two minutes set in quilloConfiguration. A timeout is recorded as a
        // failure, but the result is still returned for the caller's own checks.
        EXPECT_FALSE(result.timedOut);
        return result;
    }
};

} // namespace

TEST(IngestionCommands, AddIngestsAFolderWithThumbnailsAndASecondAddAddsNothing) {
    Rig rig;
    writeTrip(rig.photos);
    auto added = rig.run({"add", rig.photos.string()});
    ASSERT_EQ(added.terminationStatus, 0) << added.standardOutput << added.standardError;
    // Not a terminal: whole lines, never rewritten in place.
    EXPECT_EQ(added.standardOutput.find('\r'), std::string::npos);
    // The progress has to reach its end, "Masters 7/7", and broken.jpg counts towards it like the
    // others.
    EXPECT_NE(added.standardOutput.find("Masters " + std::to_string(kTripMasters) + "/" +
                                        std::to_string(kTripMasters)),
              std::string::npos)
        << added.standardOutput;
    EXPECT_NE(added.standardOutput.find("has " + std::to_string(kTripMasters) + " masters"), std::string::npos)
        << added.standardOutput;

    // Kept to be compared with the counts after the second add.
    auto rows = rowCounts(rig.root);
    EXPECT_EQ(rows["source"], 1);
    EXPECT_EQ(rows["master"], kTripMasters);
    EXPECT_EQ(rows["representation"], kTripMasters);
    EXPECT_EQ(rows["fileSystemFolder"], 7) << "the root and its six folders";
    EXPECT_GE(rows["exif"], 4) << "the JPEG and PNG images carry EXIF";
    // Together with the count of master rows this shows that no file was recorded twice. It works
    // because no two files of the trip share a name.
    EXPECT_EQ(count(rig.root / "Quillo.sqlite", "SELECT COUNT(DISTINCT masterPath) FROM master"), kTripMasters);
    EXPECT_EQ(activeMessages(rig.root), 0);
    EXPECT_EQ(count(rig.root / "QuilloMessages.sqlite", "SELECT COUNT(*) FROM message WHERE status = 4"), 0)
        << "no message failed";

    // Every master but the broken file has its thumbnails in the store.
    const auto minis = filesEndingWith(rig.root / "Thumbnails", ".mini.jpg");
    // Six of the seven. The list is sorted by filesEndingWith, so it can be compared directly with
    // the one taken after the second add.
    EXPECT_EQ(static_cast<int>(minis.size()), kTripMasters - 1);
    // A size above 100 bytes rules out files that were created but left empty.
    for (const auto& mini : minis)
        EXPECT_GT(fs::file_size(mini), 100u) << mini;
    EXPECT_GE(filesEndingWith(rig.root / "Thumbnails", ".large.jpg").size(), 1u);

    auto sources = rig.run({"sources"});
    ASSERT_EQ(sources.terminationStatus, 0) << sources.standardError;
    EXPECT_NE(sources.standardOutput.find("folder"), std::string::npos) << sources.standardOutput;
    EXPECT_NE(sources.standardOutput.find(rig.photos.string()), std::string::npos) << sources.standardOutput;
    // The spaces on both sides keep a 7 inside a longer number or a path from being taken for the
    // count.
    EXPECT_NE(sources.standardOutput.find(" " + std::to_string(kTripMasters) + " "), std::string::npos)
        << sources.standardOutput;
    EXPECT_EQ(sources.standardOutput.find("never"), std::string::npos) << "the sync date is shown";

    // The trailing slash spells the same folder differently, and it must still be recognised as
    // the source that exists.
    auto again = rig.run({"add", rig.photos.string() + "/"});
    ASSERT_EQ(again.terminationStatus, 0) << again.standardOutput << again.standardError;
    EXPECT_NE(again.standardOutput.find("already a source"), std::string::npos) << again.standardOutput;
    EXPECT_EQ(rowCounts(rig.root), rows) << "a second add of the same folder adds no row";
    // The same paths as before: none added and none gone.
    EXPECT_EQ(filesEndingWith(rig.root / "Thumbnails", ".mini.jpg"), minis);

    auto status = rig.run({"status"});
    ASSERT_EQ(status.terminationStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("Message queue (QuilloMessages.sqlite): pending 0, ready 0, locked 0"),
              std::string::npos)
        << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("No failed messages."), std::string::npos) << status.standardOutput;
}

TEST(IngestionCommands, StatusListsFailedMessagesWithTheirReasons) {
    Rig rig;
    // The first run creates the databases, so there is a message queue to write into.
    ASSERT_EQ(rig.run({"status"}).terminationStatus, 0);
    {
        auto connection = CorePersistence::GRDBConnectionFactory(
                              {rig.root, "QuilloMessages", std::nullopt, "sqlite", false, std::nullopt})
                              .open();
        MessageQueue::GRDBMessageQueue queue(MessageQueue::messageQueueConnection(*connection));
        // F1 carries its reason as JSON, and the output is expected to show only the text under
        // "error". F2 carries plain words that are not JSON, which have to appear unchanged
        // instead of being lost.
        queue.save(MessageQueue::Message("F1", MessageQueue::MessageStatus::failed,
                                         "QuilloSourceIngestion.ProcessCatalogMasterCommand", "{}", std::nullopt,
                                         std::string(R"({"error":"the file vanished"})")));
        queue.save(MessageQueue::Message("F2", MessageQueue::MessageStatus::failed, "QuilloShared.Other", "{}",
                                         std::nullopt, std::string("plain words")));
        // Closed explicitly so that the test holds nothing open when the executable reads the
        // queue.
        connection->close();
    }
    auto status = rig.run({"status"});
    ASSERT_EQ(status.terminationStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("failed 2"), std::string::npos) << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("QuilloSourceIngestion.ProcessCatalogMasterCommand F1: the file vanished"),
              std::string::npos)
        << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("QuilloShared.Other F2: plain words"), std::string::npos)
        << status.standardOutput;
}

TEST(IngestionCommands, UsageErrorsExitWithTwoAndSayWhyOnStandardError) {
    TempDir home;
    // The folder is only named, not created, so the check after the loop can tell whether any case
    // got as far as opening databases.
    const auto root = (home.path() / "data").string();
    // Some of these are refused by the parser itself and others, such as the missing or empty data
    // folder, by the checks that main makes after parsing. Both have to look the same from
    // outside: status 2, a message on standard error and nothing on standard output.
    const std::vector<std::vector<std::string>> cases = {
        {"add", "/tmp"},                              // no data folder
        {"--root", root, "add"},                      // no folder to add
        {"--root", root, "frobnicate"},               // no such command
        {"--root", root, "sync", "one", "two"},       // one source at most
        {"--root", root, "add", "/tmp", "--jobs", "0"}, // at least one at a time
        {"--root", root, "sources", "--bogus"},       // no such option
        {"--root", "", "status"},                     // an empty data folder
        {"--root"},                                   // a data folder without its name
    };
    for (const auto& arguments : cases) {
        std::string line;
        // Puts the arguments together again so that a failure names the case it belongs to.
        for (const auto& a : arguments)
            line += a + " ";
        auto result = quillo(arguments, home.path());
        EXPECT_EQ(result.terminationStatus, 2) << line << result.standardError;
        EXPECT_NE(result.standardError.find("quillo: "), std::string::npos) << line;
        EXPECT_TRUE(result.standardOutput.empty()) << line << result.standardOutput;
    }
    EXPECT_FALSE(fs::exists(home.path() / "data")) << "a usage error opens no database";

    for (const char* command : {"add", "sources", "sync", "watch", "status"}) {
        // Given without --root on purpose: help has to be available before any data folder is
        // chosen.
        auto help = quillo({command, "--help"}, home.path());
        EXPECT_EQ(help.terminationStatus, 0) << command;
        EXPECT_NE(help.standardOutput.find(std::string("quillo ") + command), std::string::npos)
            << help.standardOutput;
    }
    // The summary is a text of its own, apart from the parser's help, so this catches a command
    // that is missing from it.
    auto summary = quillo({}, home.path());
    for (const char* command : {"add PATH", "sources", "sync [SOURCE]", "watch", "status"})
        EXPECT_NE(summary.standardOutput.find(command), std::string::npos) << summary.standardOutput;
}

TEST(IngestionCommands, AFailureIsReportedOnStandardErrorWithStatusOne) {
    Rig rig;
    // The command line is well formed and the problem shows only when the folder is looked at,
    // hence 1 and not 2.
    auto missing = rig.run({"add", (rig.home.path() / "nowhere").string()});
    EXPECT_EQ(missing.terminationStatus, 1);
    EXPECT_NE(missing.standardError.find("is not a folder"), std::string::npos) << missing.standardError;
    // No source has been added to this data folder, so no name can match.
    auto unknown = rig.run({"sync", "no-such-source"});
    EXPECT_EQ(unknown.terminationStatus, 1);
    EXPECT_NE(unknown.standardError.find("no source is named no-such-source"), std::string::npos)
        << unknown.standardError;
}

namespace {

// `count` small JPEGs with EXIF in nested day folders.
void writeMany(const fs::path& root, int count) {
    // The remainders spread the files over six folders: number 5 becomes Day2/Part1/img-5.jpg, 69
    // pixels wide. The running number keeps the names unique across the folders, which
    // expectEachMasterOnce needs.
    for (int i = 0; i < count; ++i)
        writeImage(root / ("Day" + std::to_string(i % 3)) / ("Part" + std::to_string(i % 2)) /
                       ("img-" + std::to_string(i) + ".jpg"),
                   64 + i % 7, 48);
}

// How many master commands the queue has marked done (status 3). It is polled while another
// process is still starting up or writing, so an answer of 0 can also mean that there is nothing
// to read yet.
std::int64_t mastersDone(const fs::path& root) {
    // Looked for first, so that the test does not open a database the child has yet to make.
    if (!fs::exists(root / "QuilloMessages.sqlite"))
        return 0;
    try {
        return count(root / "QuilloMessages.sqlite",
                     "SELECT COUNT(*) FROM message WHERE status = 3 AND "
                     "name = 'QuilloSourceIngestion.ProcessCatalogMasterCommand'");
    } catch (const std::exception&) {
        // The file can exist before its table does. An error counts as no progress, and the poll
        // simply asks again.
        return 0; // not made yet
    }
}

// Whether the command that goes through the catalog has been put in the queue. Its status does not
// matter, so a poll that comes late, when the command is already running or done, still sees it.
bool catalogCommandQueued(const fs::path& root) {
    if (!fs::exists(root / "QuilloMessages.sqlite"))
        return false;
    try {
        return count(root / "QuilloMessages.sqlite",
                     "SELECT COUNT(*) FROM message WHERE name = 'QuilloSourceIngestion.ProcessCatalogCommand'") > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The state of a finished ingestion: as many masters as files, each with its own path,
// representation and small thumbnail, under a single source and with no message left to work on.
// It suits folders of readable images with unique names; the trip, with its broken file, would
// lack a thumbnail.
void expectEachMasterOnce(const fs::path& root, int masters) {
    EXPECT_EQ(count(root / "Quillo.sqlite", "SELECT COUNT(*) FROM master"), masters);
    EXPECT_EQ(count(root / "Quillo.sqlite", "SELECT COUNT(DISTINCT masterPath) FROM master"), masters);
    EXPECT_EQ(count(root / "Quillo.sqlite", "SELECT COUNT(*) FROM representation"), masters);
    EXPECT_EQ(count(root / "Quillo.sqlite", "SELECT COUNT(*) FROM source"), 1);
    EXPECT_EQ(activeMessages(root), 0);
    EXPECT_EQ(static_cast<int>(filesEndingWith(root / "Thumbnails", ".mini.jpg").size()), masters);
}

} // namespace

// A child `quillo add` killed with SIGKILL at each point, then the same
// command again: it resumes and every master is there exactly once.
TEST(IngestionCommands, AKilledAddCompletesWhenRunAgainWithEachMasterOnce) {
    // Enough work that, with two jobs at a time, the child can still be caught in the middle.
    constexpr int kMasters = 60;
    // The images are written once and shared, while each kill point gets a fresh data folder from
    // its own Rig.
    TempDir images;
    const auto folder = images.path() / "Photos";
    writeMany(folder, kMasters);
    // Says when to kill the child, with a name that SCOPED_TRACE adds to the failures of that
    // round.
    struct KillPoint {
        const char* name;
        // Killed once this many master commands are done; 0: once the catalog command is queued.
        int mastersDone;
    };
    // With 60 masters the thresholds are 0, 1, 30 and 58. The last leaves two masters to do, so
    // there is still a running process to kill.
    const KillPoint points[] = {
        {"as soon as the catalog command is queued", 0},
        {"after the first master", 1},
        {"mid-way", kMasters / 2},
        {"just before the end", kMasters - 2},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        Rig rig;
        Platform::Process child(quilloConfiguration({"--root", rig.root.string(), "add", folder.string(), "--jobs", "2"},
                                                    rig.home.path()));
        child.launch();
        ASSERT_TRUE(QuilloTest::eventually(
            [&] {
                // A child that has already ended also stops the wait; the next check then reports
                // that at once, instead of the poll running for its full two minutes.
                return !child.isRunning() || (point.mastersDone == 0 ? catalogCommandQueued(rig.root)
                                                                     : mastersDone(rig.root) >= point.mastersDone);
            },
            std::chrono::minutes(2)));
        ASSERT_TRUE(child.isRunning()) << "the child finished before it was killed";
        // SIGKILL cannot be caught, so the child gets no chance to close its databases or put back
        // the messages it was working on. The second run has to recover from just that.
        ASSERT_EQ(::kill(child.processIdentifier(), SIGKILL), 0);
        // The child must be gone before the second run opens the same databases.
        auto killed = child.waitUntilExit(std::chrono::minutes(1));
        ASSERT_TRUE(killed);
        // Confirms that the signal ended the child, and not an exit of its own just before it.
        EXPECT_EQ(killed->terminatingSignal().value_or(0), SIGKILL) << killed->standardError;

        // The same folder and data folder, but without --jobs, so the rest is done with the
        // default number at once.
        auto again = rig.run({"add", folder.string()});
        ASSERT_EQ(again.terminationStatus, 0) << again.standardOutput << again.standardError;
        expectEachMasterOnce(rig.root, kMasters);
    }
}

// Ctrl-C stops the pool once its running handlers are done and closes the
// databases; the same command then finishes the work.
TEST(IngestionCommands, AnInterruptedAddStopsCleanlyAndFinishesWhenRunAgain) {
    // As above, enough masters to leave plenty undone when the signal comes.
    constexpr int kMasters = 60;
    Rig rig;
    writeMany(rig.photos, kMasters);
    Platform::Process child(quilloConfiguration({"--root", rig.root.string(), "add", rig.photos.string(), "--jobs", "2"},
                                                rig.home.path()));
    child.launch();
    // Five masters done shows that the pool is at work, with most of the 60 still ahead.
    ASSERT_TRUE(QuilloTest::eventually([&] { return !child.isRunning() || mastersDone(rig.root) >= 5; },
                                       std::chrono::minutes(2)));
    ASSERT_TRUE(child.isRunning()) << "the child finished before it was interrupted";
    child.interrupt();
    auto ended = child.waitUntilExit(std::chrono::minutes(2));
    ASSERT_TRUE(ended);
    // An exit, not a death by signal: the program caught the interrupt and returned from main in
    // the ordinary way.
    EXPECT_EQ(ended->terminationReason, Platform::TerminationReason::exit) << ended->standardError;
    // The ingestion was left unfinished, so the status is 1, unlike an interrupted `watch`, which
    // ends with 0.
    EXPECT_EQ(ended->terminationStatus, 1);
    EXPECT_NE(ended->standardError.find("interrupted"), std::string::npos) << ended->standardError;
    // Interrupted work has to stay available for the next run; a failed message here would mean
    // that a handler was cut off.
    EXPECT_EQ(count(rig.root / "QuilloMessages.sqlite", "SELECT COUNT(*) FROM message WHERE status = 4"), 0)
        << "no handler ran on into closed databases";

    auto again = rig.run({"add", rig.photos.string()});
    ASSERT_EQ(again.terminationStatus, 0) << again.standardOutput << again.standardError;
    // The second add says that it goes on with earlier work, in contrast to the "already a source"
    // of a folder that was finished.
    EXPECT_NE(again.standardOutput.find("Resuming"), std::string::npos) << again.standardOutput;
    expectEachMasterOnce(rig.root, kMasters);
}

namespace {

// Matches on the file name alone, since that is what masterPath is compared with here; the folder
// part of `file` is ignored. The tests using it therefore give each file a name of its own.
std::int64_t masterRowsAt(const fs::path& root, const fs::path& file) {
    return count(root / "Quillo.sqlite", "SELECT COUNT(*) FROM master WHERE masterPath = '" +
                                             file.filename().string() + "'");
}

} // namespace

// After `sync` the index has a file added after the first ingestion, has
// no longer a file deleted, and the masters of the others keep their identities.
TEST(IngestionCommands, SyncPicksUpAddedChangedAndDeletedFiles) {
    Rig rig;
    writeImage(rig.photos / "Day1" / "one.jpg", 320, 240);
    writeImage(rig.photos / "Day1" / "two.jpg", 320, 240);
    writeImage(rig.photos / "Day2" / "three.png", 200, 100);
    ASSERT_EQ(rig.run({"add", rig.photos.string()}).terminationStatus, 0);
    // Maps each master's file name to its uuid. The database is opened afresh on each call,
    // because the executable changes it between calls.
    const auto uuids = [&] {
        CorePersistence::DatabaseQueue queue((rig.root / "Quillo.sqlite").string());
        return queue.read([](CorePersistence::Database& db) {
            std::map<std::string, std::string> byName;
            for (const auto& row : db.fetchAll("SELECT masterPath, internalUuid FROM master"))
                byName[row.get<std::string>(0)] = row.get<std::string>(1);
            return byName;
        });
    };
    const auto before = uuids();
    // Has to hold before going on, as the `at` calls below would throw for a name that is missing.
    ASSERT_EQ(before.size(), 3u);

    writeImage(rig.photos / "Day2" / "Later" / "four.jpg", 160, 120);
    // Twice the size in each direction, so both the content and the dimensions differ while the
    // path stays the same.
    writeImage(rig.photos / "Day1" / "two.jpg", 640, 480); // changed in place
    fs::remove(rig.photos / "Day2" / "three.png");
    auto synced = rig.run({"sync"});
    ASSERT_EQ(synced.terminationStatus, 0) << synced.standardOutput << synced.standardError;
    EXPECT_NE(synced.standardOutput.find("Syncing " + rig.photos.string()), std::string::npos) << synced.standardOutput;
    EXPECT_EQ(masterRowsAt(rig.root, "four.jpg"), 1);
    EXPECT_EQ(masterRowsAt(rig.root, "three.png"), 0);
    auto after = uuids();
    // Three at first, one added and one deleted, which makes three again; the count alone would
    // not show the change, hence the checks by name.
    EXPECT_EQ(after.size(), 3u);
    // two.jpg is the telling one: a changed file has to be updated in its existing row, not
    // deleted and added as a new master.
    for (const char* kept : {"one.jpg", "two.jpg"})
        EXPECT_EQ(after[kept], before.at(kept)) << kept << " keeps its identity";
    EXPECT_EQ(activeMessages(rig.root), 0);
    EXPECT_EQ(count(rig.root / "QuilloMessages.sqlite", "SELECT COUNT(*) FROM message WHERE status = 4"), 0);
    // One each for one.jpg, two.jpg and four.jpg; more than three is accepted.
    EXPECT_GE(filesEndingWith(rig.root / "Thumbnails", ".mini.jpg").size(), 3u);

    // One source named by its folder: the same, with nothing new.
    auto named = rig.run({"sync", rig.photos.string()});
    ASSERT_EQ(named.terminationStatus, 0) << named.standardError;
    // Names and uuids are both compared, so a master that was removed and made again would be
    // noticed.
    EXPECT_EQ(uuids(), after);
}

// `watch` brings the sources up to date, then follows the folders until
// Ctrl-C, which ends it with status 0 and the databases closed.
TEST(IngestionCommands, WatchFollowsAddedAndDeletedFilesUntilInterrupted) {
    Rig rig;
    writeImage(rig.photos / "one.jpg", 320, 240);
    ASSERT_EQ(rig.run({"add", rig.photos.string()}).terminationStatus, 0);
    // Written after the add has ended and before the watch starts, so only the catching up at the
    // start of `watch` can find it.
    writeImage(rig.photos / "before-watching.jpg", 200, 150);

    // Read line by line: files written once it says it watches are seen live.
    Platform::PipedProcess watch(quilloConfiguration({"--root", rig.root.string(), "watch"}, rig.home.path()));
    std::vector<std::string> lines;
    // Reads the child's output until a line begins with `start`. It gives false when the limit
    // passes or the output ends. Lines read on the way are used up, so a later call goes on from
    // where this one stopped.
    auto readUntil = [&](const std::string& start, std::chrono::milliseconds limit) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        try {
            // Each read waits 200 ms at most, so the limit is checked regularly even when the
            // child prints nothing.
            while (std::chrono::steady_clock::now() < giveUp)
                if (auto line = watch.readLine(std::chrono::milliseconds(200))) {
                    lines.push_back(*line);
                    if (line->rfind(start, 0) == 0)
                        return true;
                }
        } catch (const Platform::ProcessError&) {
            // The output ended.
        }
        return false;
    };
    // This line is the signal that live watching has begun; files written earlier would not test
    // it.
    ASSERT_TRUE(readUntil("Watching 1 folder source(s)", std::chrono::minutes(2))) << watch.takeStandardError();
    EXPECT_EQ(masterRowsAt(rig.root, "before-watching.jpg"), 1)
        << "changes made while nothing watched are caught up first";
    // The file arrives in a folder that did not exist when the watch began, so new subfolders have
    // to be followed as well.
    writeImage(rig.photos / "New" / "live.jpg", 200, 150);
    fs::remove(rig.photos / "one.jpg");
    // Both changes are awaited in one condition, so it does not matter which of them is handled
    // first.
    EXPECT_TRUE(QuilloTest::eventually(
        [&] { return masterRowsAt(rig.root, "live.jpg") == 1 && masterRowsAt(rig.root, "one.jpg") == 0; },
        std::chrono::minutes(1)));
    // Polled separately, because the thumbnails need not be ready at the moment the rows are. The
    // two left belong to before-watching.jpg and live.jpg.
    EXPECT_TRUE(QuilloTest::eventually(
        [&] { return filesEndingWith(rig.root / "Thumbnails", ".mini.jpg").size() == 2; }, std::chrono::minutes(1)))
        << "the new file's thumbnails are made, the deleted one's go";
    watch.interrupt();
    // The farewell line is read before waiting for the exit, and shows that the loop ended in an
    // orderly way.
    EXPECT_TRUE(readUntil("Stopped watching", std::chrono::minutes(2)));
    auto ended = watch.waitUntilExit(std::chrono::minutes(2));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->terminationReason, Platform::TerminationReason::exit);
    EXPECT_EQ(ended->terminationStatus, 0) << watch.takeStandardError();
    // one.jpg, before-watching.jpg and live.jpg, less the deleted one.jpg.
    EXPECT_EQ(count(rig.root / "Quillo.sqlite", "SELECT COUNT(*) FROM master"), 2);
}

// A sync killed with SIGKILL while its masters run, then run again: the
// folder's new files are each in the index once, the masters the killed sync
// made kept and the others made.
TEST(IngestionCommands, AKilledSyncCompletesWhenRunAgainWithEachMasterOnce) {
    // The first 20 are ingested completely by an add; the 40 that follow are left for the sync
    // that gets killed.
    constexpr int kFirst = 20, kAdded = 40;
    Rig rig;
    writeMany(rig.photos, kFirst);
    ASSERT_EQ(rig.run({"add", rig.photos.string()}).terminationStatus, 0);
    // The "new-" prefix keeps these names apart from the "img-" ones of writeMany, so the 60 paths
    // stay distinct.
    for (int i = 0; i < kAdded; ++i)
        writeImage(rig.photos / "Later" / ("new-" + std::to_string(i) + ".jpg"), 64 + i % 5, 48);

    Platform::Process child(
        quilloConfiguration({"--root", rig.root.string(), "sync", "--jobs", "2"}, rig.home.path()));
    child.launch();
    // The count takes in the done messages that the add left behind, so 23 is needed to see the
    // sync's own masters getting done.
    ASSERT_TRUE(QuilloTest::eventually([&] { return !child.isRunning() || mastersDone(rig.root) >= kFirst + 3; },
                                       std::chrono::minutes(2)));
    // If the sync had already finished, the kill would prove nothing about resuming.
    ASSERT_TRUE(child.isRunning()) << "the sync finished before it was killed";
    ASSERT_EQ(::kill(child.processIdentifier(), SIGKILL), 0);
    ASSERT_TRUE(child.waitUntilExit(std::chrono::minutes(1)));

    auto again = rig.run({"sync"});
    ASSERT_EQ(again.terminationStatus, 0) << again.standardOutput << again.standardError;
    // All 60 are expected, including those that the add and the killed sync had already made.
    expectEachMasterOnce(rig.root, kFirst + kAdded);
}
