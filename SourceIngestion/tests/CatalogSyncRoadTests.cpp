// A folder source ingested end to end on the real queue, then changed on disk
// and brought in step by on-demand syncs, also queued: the stored masters are
// compared as a table with the files on disk after every change, folders
// that cannot be read or whose volume is gone delete nothing, and a sync
// killed half-way (a child process, SIGKILL) completes on restart.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "ModuleTestSupport.h"
#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Process/Process.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

// The environment of this process, which childProcess copies for the child it starts.
extern char** environ;

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

namespace {

// These variables tell a second run of this same test binary that it is the half to be killed, and
// which folders to work on.
constexpr const char* kRoleVariable = "QUILLO_SYNC_CRASH_ROLE";
constexpr const char* kStateVariable = "QUILLO_SYNC_CRASH_STATE";
constexpr const char* kImagesVariable = "QUILLO_SYNC_CRASH_IMAGES";
constexpr const char* kSyncsUntilKilled = "syncsUntilKilled";
// The queue finds messages by command name; taking the names from the commands keeps these
// look-ups in step with what gets scheduled.
const std::string kMasterCommand(ProcessCatalogMasterCommand::qualifiedTypeName);
const std::string kEndCommand(EndOfSourceIngestionCommand::qualifiedTypeName);
const std::string kSyncCommand(SyncCatalogCommand::qualifiedTypeName);

// Pixels and tags are the same for files of one size, capture date included, so tests tell a
// changed file by its width and modification time.
void writeJPEG(const fs::path& path, int width, int height = 48) {
    fs::create_directories(path.parent_path());
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    // Starts from an empty set, so setExifData replaces whatever Exif data the file had.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Canon");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:01 10:00:00");
    file->setExifData(exif);
    file->writeMetadata();
}

// A changed file, unmistakably newer than what the last scan saw.
void rewriteJPEG(const fs::path& path, int width) {
    // The time is read before the rewrite and set after it, since writing the file sets a time of
    // its own. Masters are compared in whole seconds, so a rewrite within the same second would
    // look unchanged without the 30 seconds added.
    const auto before = fs::last_write_time(path);
    writeJPEG(path, width);
    fs::last_write_time(path, before + std::chrono::seconds(30));
}

// One stored master: where its file is, relative to the source root, when
// the file was last changed as its version records it (whole seconds since
// 1970), and its number of versions.
struct StoredMaster {
    std::string path;
    // Stays 0 when no version of the master has a date, which no file written here matches.
    std::int64_t edited = 0;
    int versions = 0;
    // Compares the version count as well, so a master whose version was doubled is not equal to
    // its file on disk.
    friend bool operator==(const StoredMaster&, const StoredMaster&) = default;
    friend std::ostream& operator<<(std::ostream& out, const StoredMaster& m) {
        return out << m.path << " @" << m.edited << " " << m.versions << "v";
    }
};

// Whole seconds of a date as the databases keep it (milliseconds, rounded).
std::int64_t seconds(Platform::Date date) {
    // Rounding comes before flooring so that a file's time and its stored copy agree. A file
    // changed at 10.9996 s is kept as 11.000 s and gives 11; floored directly it would give 10 and
    // differ from its own row.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::round<std::chrono::milliseconds>(date))
        .time_since_epoch()
        .count();
}

// Every master and folder the whole ingestion needs, over on-disk databases
// in `state`, so that a second process can take over.
class SyncRig {
public:
    // The scope name carries a fresh uuid, so two rigs in one process, as in the crash tests, do
    // not use the same scope.
    SyncRig(const fs::path& state, const fs::path& images)
        : images_(images),
          app_(CorePersistence::GRDBConnectionFactory(
                   {madeFolder(state / "app"), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                   .open()),
          queue_(std::make_shared<MessageQueue::GRDBMessageQueue>(
              MessageQueue::openMessageDatabase(queueOptions(state)))),
          container_(Platform::Container::create()),
          module_(container_, Platform::ObjectScope::custom("SyncRoad-" + Platform::UUID().uuidString())) {
        // Runs at each start, also over a state folder that an earlier rig has already filled.
        CorePersistence::GRDBMigrator(app_, Persistence::DatabasesSettings::makeApp()).migrate();
        CatalogKit::registerFolderCatalogReaders();
        module_.registerDependencies();
        // The factories capture these copies and not the rig itself, so what they hand out stays
        // alive for as long as the container keeps them.
        auto app = app_;
        auto queue = queue_;
        container_->registerFactory<CorePersistence::GRDBConnection>("app", [app] { return app; });
        container_->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
        container_->registerFactory<Persistence::AnnouncedWriteRepository>(
            [app] { return std::make_shared<Persistence::GRDBAnnouncedWriteRepository>(app); });
        container_->registerFactory<Persistence::SourceConfigurationService>(
            [] { return std::make_shared<NoPayloads>(); });
        // Lies under state like the databases, so a later rig over the same folder finds what an
        // earlier one kept there.
        auto integrity = state / "integrity";
        fs::create_directories(integrity);
        container_->registerFactory<CatalogReaderFactoryConfig>([integrity] {
            auto config = std::make_shared<CatalogReaderFactoryConfig>();
            config->integrityFoldersUrl = integrity;
            return config;
        });
        factory_ = std::make_shared<WeakContainerCommandHandlerFactory>(container_);
        auto factory = factory_;
        container_->registerFactory<Shared::CommandHandlerFactory>([factory] { return factory; });
        // Works on the same queue the worker reads, so whatever a handler schedules while it runs
        // is picked up by that worker too.
        scheduler_ = std::make_shared<Shared::CommandScheduler>(
            queue_, std::make_shared<Shared::CommandConsumerRegistry>());
        auto scheduler = scheduler_;
        container_->registerFactory<Shared::CommandScheduler>([scheduler] { return scheduler; });
        registry_ = std::make_unique<Shared::CommandHandlerRegistry>(factory_, scheduler_);
        registerIngestionQueueHandlers(*registry_);
    }
    ~SyncRig() {
        // The worker goes first, as its handlers use the container, the queue and the databases
        // released after it.
        stopWorker();
        Platform::Container::root()->removeChild(container_);
    }

    // The first ingestion, as the catalog processing saga runs it; the uuid of the source.
    std::string ingest() {
        // All messages of this ingestion carry this session.
        const std::string session = "FIRST-" + Platform::UUID().uuidString();
        auto source = SourceAggregate::makeSource(CatalogKit::fileURLText(images_.string() + "/"),
                                                  Persistence::SourceType::Finder);
        // Creating the source and its structures runs directly in the calling thread; the queue
        // comes in with the masters. A failure is thrown with the event's own description.
        auto created = factory_->makeHandler<CreateSourceCommandHandler>()->execute(
            CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), session));
        if (!created.isSuccess())
            throw std::runtime_error(created.event().actionDescription());
        // From here on the source is the one in the success event, not the one passed in, as its
        // uuid and url go into the messages below.
        auto saved = created.successEvent()->source;
        auto structures = factory_->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
            CreateSourceStructuresCommand(saved.internalUuid(), RecordsUpdateModes<std::string>::all()));
        if (!structures.isSuccess())
            throw std::runtime_error(structures.event().actionDescription());
        auto reader = container_->resolve<CatalogReaderCache>()->catalogReader(saved.url);
        if (!reader)
            throw std::runtime_error("no reader for the source");
        auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
        std::vector<std::string> ids;
        // Each master is stored with the reader before a command is queued for it, because the
        // command carries just the master's id.
        while (auto master = stream.next()) {
            reader->storeMaster(*master);
            ids.push_back((*master)->uuid());
        }
        // Called once the stream has been read to its end and before the worker starts.
        container_->resolve<SourceService>()->saveCatalogIntegrity(saved);
        const std::string group = "GROUP-" + session;
        for (const auto& id : ids)
            scheduler_->schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), saved.url,
                                                             saved.internalUuid(), id, session, true,
                                                             std::nullopt),
                                 session, std::nullopt, group);
        // The messages form a chain: the masters share one group, the end of the batch waits for
        // that group, and the end of the ingestion is queued behind the batch. For the seven files
        // of CatalogSyncRoad that makes seven master commands, then one batch, then one end that
        // carries the count 7.
        auto batch = scheduler_->scheduleAfterGroup(
            EndOfBatchCatalogMasterCommand(saved.internalUuid(), saved.url, group, session, false, session),
            session, group);
        auto end = scheduler_->schedule(
            EndOfSourceIngestionCommand(saved, static_cast<std::int64_t>(ids.size()), session, false),
            session, batch.uuid);
        // Started when the whole chain is queued. Waiting for the last message is then enough,
        // since the others come before it.
        runWorker();
        if (!QuilloTest::eventually([&] { return isDone(end.uuid); }, std::chrono::minutes(2)))
            throw std::runtime_error("the first ingestion never ended");
        stopWorker();
        return saved.internalUuid();
    }

    // Queues an on-demand sync; its session.
    std::string scheduleSync(const std::string& sourceUuid) {
        // The sync's own ingestion uuid becomes the session, under which syncEnded and syncFailed
        // look for its messages later. Nothing runs until runWorker is called.
        SyncCatalogCommand sync(Platform::UUID().uuidString(), sourceUuid,
                                CatalogIncrementalTimeWindow::none);
        scheduler_->schedule(sync, sync.ingestionUuid());
        return sync.ingestionUuid();
    }

    // Runs one incremental check on the queue; its answer, or none when it failed.
    std::optional<bool> check(const std::string& sourceUuid) {
        CheckIncrementalChangeCommand check(sourceUuid);
        scheduler_->schedule(check, check.sessionUuid);
        runWorker();
        std::optional<MessageQueue::Message> message;
        // The result of the wait is not needed: after a timeout `message` holds what was read
        // last, and the status test below turns that into no answer.
        QuilloTest::eventually(
            [&] {
                message = queue_->message(check.uuid);
                return message &&
                       (message->status == MessageStatus::done || message->status == MessageStatus::failed);
            },
            std::chrono::seconds(40));
        stopWorker();
        // A message that is missing, unfinished, failed or without output gives no answer, which
        // callers can tell from a plain "no sync needed".
        if (!message || message->status != MessageStatus::done || !message->output)
            return std::nullopt;
        return Platform::decodeJSON<IncrementalChangeCheckSucceededEvent>(*message->output)
            .needSync.needsSync;
    }

    // Runs one sync on the queue until its ingestion ended; false when the
    // sync failed or never ended.
    ::testing::AssertionResult sync(const std::string& sourceUuid) {
        const auto session = scheduleSync(sourceUuid);
        runWorker();
        // Waits for either outcome, so a failed sync is reported at once instead of after the full
        // 40 seconds.
        const bool ended = QuilloTest::eventually([&] { return syncEnded(session) || syncFailed(session); },
                                                  std::chrono::seconds(40));
        stopWorker();
        if (!ended)
            return ::testing::AssertionFailure() << "the sync never ended:\n" << queueText();
        // syncFailed has just found at least one such message, so front() has an element to give.
        if (syncFailed(session))
            return ::testing::AssertionFailure()
                   << queue_->messagesName(kSyncCommand, {MessageStatus::failed}, session)
                          .front()
                          .output.value_or("");
        // The end message being done is not taken as proof that the masters succeeded: failed
        // master commands are looked for separately.
        auto failedMasters = queue_->messagesName(kMasterCommand, {MessageStatus::failed}, session);
        if (!failedMasters.empty())
            return ::testing::AssertionFailure() << failedMasters.front().output.value_or("");
        return ::testing::AssertionSuccess();
    }

    // Every message with its status and output, for failure texts.
    std::string queueText() {
        std::string text;
        for (auto status : {MessageStatus::pending, MessageStatus::ready, MessageStatus::locked,
                            MessageStatus::done, MessageStatus::failed})
            for (const auto& m : queue_->messages(status))
                text += std::to_string(static_cast<int>(status)) + " " + m.name + " " +
                        m.sessionUuid.value_or("-") + " " + m.output.value_or("").substr(0, 300) + "\n";
        return text;
    }

    // A sync whose saga was cut off is cancelled with everything it queued,
    // as the application's start-up does; false when its saga had ended.
    bool giveUpInterruptedSync(const std::string& session) {
        // A worker locks a message while it runs it, so a process killed during the saga leaves
        // the sync message locked. Call this before starting a worker, because a message locked by
        // a live worker looks just the same.
        auto cut = queue_->messagesName(kSyncCommand, {MessageStatus::locked}, session);
        if (cut.empty())
            return false;
        // Takes in the locked sync message itself and what still waits under its session; done and
        // failed messages stay as they are.
        std::vector<std::string> uuids;
        for (const auto& m :
             queue_->messages(std::nullopt,
                              {MessageStatus::locked, MessageStatus::ready, MessageStatus::pending}, session))
            uuids.push_back(m.uuid);
        queue_->updateStatus(uuids, MessageStatus::cancelled);
        return true;
    }

    // Looks at the last command of the chain and not at the sync command, which is done as soon as
    // its saga has queued the rest.
    bool syncEnded(const std::string& session) {
        return !queue_->messagesName(kEndCommand, {MessageStatus::done}, session).empty();
    }
    bool syncFailed(const std::string& session) {
        return !queue_->messagesName(kSyncCommand, {MessageStatus::failed}, session).empty();
    }

    // Each run gets a new worker over the same queue and registry. Callers pair it with
    // stopWorker, so that one worker at a time is running.
    void runWorker() {
        worker_ =
            std::make_unique<Shared::Worker>("host", "ingestion", TaskPool::TaskPriority::utility, queue_,
                                             *registry_, nullptr, 4, MessageQueue::PopPriority());
        worker_->run();
    }
    void stopWorker() {
        // May be called with no worker there: the destructor does so after a sync has already
        // stopped its own.
        if (worker_)
            worker_->stop();
        worker_.reset();
    }
    bool isDone(const std::string& uuid) {
        auto m = queue_->message(uuid);
        return m && m->status == MessageStatus::done;
    }

    // The stored masters, sorted by path.
    std::vector<StoredMaster> masters() {
        return app_->dbPool().read([&](Database& db) {
            std::vector<StoredMaster> out;
            // The versions are read by subqueries and not by a join, so a master without any still
            // gives a row, with no date and a count of 0, and one with two versions is not listed
            // twice.
            for (const auto& row : db.fetchAll(
                     "SELECT volume.url, pl.relativePath, m.masterPath, (SELECT MAX(r.lastEditedDate) FROM "
                     "representation r WHERE r.masterId = m.id), (SELECT COUNT(*) FROM representation r "
                     "WHERE "
                     "r.masterId = m.id) FROM master m JOIN pathLocation pl ON pl.id = m.locationId JOIN "
                     "volume ON "
                     "volume.id = m.volumeId")) {
                // Joins volume, folder and file name, then takes the result relative to the source
                // root. A volume at Trip/Nested/ with an empty folder path and n1.jpg gives
                // Nested/n1.jpg, the same text a volume further up would give.
                fs::path absolute = Persistence::FileURL::path(row.get<std::string>(0)).value_or("/");
                absolute /= row.get<std::string>(1);
                absolute /= row.get<std::string>(2);
                out.push_back({absolute.lexically_normal().lexically_relative(images_).string(),
                               row[3].isNull() ? 0 : seconds(row.get<Platform::Date>(3)),
                               static_cast<int>(row.get<std::int64_t>(4))});
            }
            // The query sets no order; onDisk sorts in the same way, so the two lists can be
            // compared with ==.
            std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
            return out;
        });
    }

    // The pixel sizes stored for the master of a file named `fileName`:
    // the master's own, then each of its representations'.
    std::vector<std::string> sizesOf(const std::string& fileName) {
        // Matches the file name alone: files of the same name in two folders would both be listed.
        return app_->dbPool().read([&](Database& db) {
            std::vector<std::string> out;
            // The cast to a whole number keeps decimals out of the text: "96x48", not
            // "96.000000x48.000000".
            auto size = [](const CorePersistence::Row& row) {
                return std::to_string(static_cast<std::int64_t>(row.get<double>(std::size_t(0)))) + "x" +
                       std::to_string(static_cast<std::int64_t>(row.get<double>(std::size_t(1))));
            };
            for (const auto& row : db.fetchAll("SELECT pixelWidth, pixelHeight FROM master WHERE masterPath = ?",
                                               CorePersistence::arguments(fileName)))
                out.push_back("master " + size(row));
            for (const auto& row : db.fetchAll(
                     "SELECT r.pixelWidth, r.pixelHeight FROM representation r JOIN master m ON m.id = r.masterId "
                     "WHERE m.masterPath = ?",
                     CorePersistence::arguments(fileName)))
                out.push_back("representation " + size(row));
            return out;
        });
    }

    // The statement must give a value, as COUNT(*) does even over no rows, because the result is
    // dereferenced unchecked.
    std::int64_t count(const std::string& sql) {
        return app_->dbPool().read([&](Database& db) { return *db.fetchValue<std::int64_t>(sql); });
    }
    void execute(const std::string& sql) {
        app_->dbPool().write([&](Database& db) { db.execute(sql); });
    }

    MessageQueue::GRDBMessageQueue& queue() { return *queue_; }

private:
    // Returns the folder it made, so the constructor can create it inside its initialiser list,
    // before the database is opened there.
    static fs::path madeFolder(const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    }
    static MessageQueue::MessageDatabaseOptions queueOptions(const fs::path& state) {
        MessageQueue::MessageDatabaseOptions options;
        // runKilledSync opens this same folder from the parent process to watch the child's
        // messages, so the name has to match there.
        options.folder = state / "queue";
        fs::create_directories(options.folder);
        return options;
    }

    fs::path images_;
    std::shared_ptr<CorePersistence::GRDBConnection> app_;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue_;
    // Must be declared before module_, which is built with it.
    std::shared_ptr<Platform::Container> container_;
    SourceIngestionModule module_;
    std::shared_ptr<Shared::CommandHandlerFactory> factory_;
    std::shared_ptr<Shared::CommandScheduler> scheduler_;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry_;
    // Declared last and so destroyed first, while the registry it was given and the queue still
    // exist.
    std::unique_ptr<Shared::Worker> worker_;
};

// What the table must hold: every image under the root, with the time it
// was last changed and one version.
std::vector<StoredMaster> onDisk(const fs::path& root) {
    // The count is fixed at one version for each file, so a file with two masters, or a master
    // with two versions, shows up as a difference.
    std::vector<StoredMaster> out;
    // Symbolic links to folders are not followed, and files that do not end in ".jpg" are left
    // out.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == ".jpg")
            out.push_back({it->path().lexically_relative(root).string(),
                           seconds(std::chrono::floor<Platform::Date::duration>(
                               std::chrono::file_clock::to_sys(it->last_write_time()))),
                           1});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
}

class CatalogSyncRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is a subfolder, which leaves room beside it to move a folder out of the
        // source's reach.
        root = images.path() / "Trip";
        for (const char* name : {"Day1/a.jpg", "Day1/b.jpg", "Day1/c.jpg", "Day2/d.jpg", "Day2/e.jpg",
                                 "Nested/n1.jpg", "Nested/n2.jpg"})
            writeJPEG(root / name, 64);
        rig = std::make_unique<SyncRig>(state.path(), root);
        sourceUuid = rig->ingest();
        // Each test starts from a table known to match the disk; if this fails, the test body does
        // not run.
        ASSERT_EQ(rig->masters(), onDisk(root));
    }

    // Both folders are declared before the rig and so outlive it: its databases are closed while
    // their folder still exists.
    QuilloTest::TempDir images;
    QuilloTest::TempDir state;
    fs::path root;
    std::unique_ptr<SyncRig> rig;
    std::string sourceUuid;
};

} // namespace

TEST_F(CatalogSyncRoad, EachChangeOnDiskReachesTheTableThroughOneSync) {
    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<void()> check = [] {};
    };
    // The steps build on one another and must keep their order. Seven files become eight with the
    // added one, stay eight through the rewrite, the rename and the move, and are seven again
    // after the deletion.
    const Step steps[] = {
        {"a file added", [&] { writeJPEG(root / "Day1" / "added.jpg", 64); }},
        {"a file modified", [&] { rewriteJPEG(root / "Day1" / "b.jpg", 96); },
         [&] {
             EXPECT_EQ(rig->sizesOf("b.jpg"), (std::vector<std::string>{"master 96x48", "representation 96x48"}))
                 << "the new pixel size of the rewritten file is stored";
         }},
        {"a file renamed", [&] { fs::rename(root / "Day1" / "c.jpg", root / "Day1" / "renamed.jpg"); }},
        {"a file moved to another folder",
         [&] { fs::rename(root / "Day1" / "a.jpg", root / "Day2" / "a.jpg"); }},
        {"a file deleted", [&] { fs::remove(root / "Day2" / "e.jpg"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_TRUE(rig->sync(sourceUuid));
        EXPECT_EQ(rig->masters(), onDisk(root));
        // Counts the whole table, so a version left behind by a deleted master is noticed;
        // masters() sees just the versions that still have one.
        EXPECT_EQ(rig->count("SELECT COUNT(*) FROM representation"),
                  static_cast<std::int64_t>(rig->masters().size()));
        step.check();
    }
    // Nothing changed: the sync changes nothing either.
    const auto before = rig->masters();
    ASSERT_TRUE(rig->sync(sourceUuid));
    EXPECT_EQ(rig->masters(), before);
}

// Every file under the root with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> filesUnder(const fs::path& root) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    // Takes files of any extension, so a side file written next to the images would appear as a
    // new entry.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            out[it->path().string()] = {it->file_size(), it->last_write_time()};
    return out;
}

TEST_F(CatalogSyncRoad, ACheckAnswersWhetherASyncIsNeededAndWritesNoFile) {
    const auto files = filesUnder(root);
    // Compared as an optional, so a check that failed and gave no answer does not pass for "no".
    EXPECT_EQ(rig->check(sourceUuid), std::optional<bool>(false));
    writeJPEG(root / "Day2" / "new.jpg", 64);
    // Taken after the test's own write, so any difference found later comes from the check.
    const auto changed = filesUnder(root);
    EXPECT_EQ(rig->check(sourceUuid), std::optional<bool>(true));
    EXPECT_EQ(filesUnder(root), changed) << "the check wrote into the source's folder";
    ASSERT_TRUE(rig->sync(sourceUuid));
    // The sync has taken in new.jpg, so the answer turns back to no.
    EXPECT_EQ(rig->check(sourceUuid), std::optional<bool>(false));
    EXPECT_EQ(rig->masters(), onDisk(root));
    (void)files;
}

TEST_F(CatalogSyncRoad, AFolderThatCannotBeListedDeletesNothing) {
    const auto before = rig->masters();
    // A folder whose listing fails (a link to itself, ELOOP): its files may
    // be there for all the sync can tell.
    fs::rename(root / "Day2", images.path() / "Day2.away");
    // The target is read relative to the link's own folder, so Day2 points to itself and opening
    // it fails with ELOOP.
    fs::create_directory_symlink("Day2", root / "Day2");
    // A file really gone from a readable folder: without it, a sync that did nothing at all would
    // pass as well.
    fs::remove(root / "Day1" / "b.jpg");
    ASSERT_TRUE(rig->sync(sourceUuid));
    auto after = rig->masters();
    // Compared with the table before the sync and not with the disk, where d.jpg and e.jpg can no
    // longer be seen. Six of the seven masters must remain, those two among them.
    auto expected = before;
    std::erase_if(expected, [](const StoredMaster& m) { return m.path == "Day1/b.jpg"; });
    EXPECT_EQ(after, expected) << "only the file really gone is deleted";
}

TEST_F(CatalogSyncRoad, ANestedFolderWhoseVolumeIsNotMountedDeletesNothing) {
    // As ingested from a volume mounted at Nested: the masters name that
    // volume, with their paths below it.
    const auto nested = root / "Nested";
    // The three statements depend on their order: the location looks up the volume by its uuid,
    // and the update looks up both.
    rig->execute("INSERT INTO volume (url, name, uuid) VALUES ('" +
                 CatalogKit::fileURLText(nested.string() + "/") + "', 'Nested', 'NESTED-VOLUME')");
    rig->execute(
        "INSERT INTO pathLocation (uuid, volumeId, relativePath) VALUES ('NESTED-PATH', (SELECT id FROM "
        "volume WHERE uuid = 'NESTED-VOLUME'), '')");
    rig->execute(
        "UPDATE master SET volumeId = (SELECT id FROM volume WHERE uuid = 'NESTED-VOLUME'), locationId = "
        "(SELECT id FROM pathLocation WHERE uuid = 'NESTED-PATH') WHERE masterPath IN ('n1.jpg', 'n2.jpg')");
    const auto before = rig->masters();
    // The two masters now hang on another volume but still resolve to the same paths, so what
    // follows tests the deletion and not the rewritten rows.
    ASSERT_EQ(before, onDisk(root));
    // Unmounted, the mount point is an empty folder.
    fs::remove(nested / "n1.jpg");
    fs::remove(nested / "n2.jpg");
    // This file lies on the volume that is still there, so its master has to go while those of
    // n1.jpg and n2.jpg stay.
    fs::remove(root / "Day1" / "b.jpg");
    ASSERT_TRUE(rig->sync(sourceUuid));
    auto expected = before;
    std::erase_if(expected, [](const StoredMaster& m) { return m.path == "Day1/b.jpg"; });
    EXPECT_EQ(rig->masters(), expected) << "the files of the volume that is not mounted stay";
}

namespace {

Platform::ProcessConfiguration childProcess(const fs::path& state, const fs::path& images) {
    Platform::ProcessEnvironment environment;
    // The child gets a full copy of this process's environment. The three variables are set after
    // the copy, so they win over any inherited ones.
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first sign, so a value may hold more of them: "A=b=c" gives A with the
        // value "b=c".
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment[kRoleVariable] = kSyncsUntilKilled;
    environment[kStateVariable] = state.string();
    environment[kImagesVariable] = images.string();
    Platform::ProcessConfiguration configuration;
    // The name this test binary was started with: the child is the same program, narrowed to one
    // test by the filter.
    configuration.executable = program_invocation_name;
    configuration.arguments = {"--gtest_filter=CatalogSyncCrashChild.SyncsUntilKilled"};
    configuration.environment = environment;
    // Longer than the four minutes the child waits, so a child nobody killed can still report that
    // itself.
    configuration.timeout = std::chrono::minutes(5);
    return configuration;
}

std::optional<std::string> written(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    // Reads one word, which is enough for a uuid. A missing file and an empty one both give none,
    // so callers can poll with it.
    if (in >> text)
        return text;
    return std::nullopt;
}

} // namespace

// The half that is killed: it queues one sync of the source and runs it.
TEST(CatalogSyncCrashChild, SyncsUntilKilled) {
    // In a normal run of all tests the role is not set and this one skips itself.
    const char* role = std::getenv(kRoleVariable);
    if (!role || std::string(role) != kSyncsUntilKilled)
        GTEST_SKIP() << "started by CatalogSyncCrash tests only";
    const fs::path state = std::getenv(kStateVariable);
    SyncRig rig(state, std::getenv(kImagesVariable));
    // The parent wrote the source file before starting this process, so it is read without a
    // check.
    auto session = rig.scheduleSync(*written(state / "source"));
    {
        // The parent polls for this file. Writing under another name and renaming it lets the
        // parent see either no file or the complete session.
        std::ofstream(state / "session.part") << session;
        fs::rename(state / "session.part", state / "session");
    }
    // Started after the session is published, so the parent can follow the sync from its first
    // message.
    rig.runWorker();
    // Nothing cancels this token; it just keeps the process alive, with the worker running, until
    // the kill arrives.
    Platform::CancellationToken().waitForCancellation(std::chrono::minutes(4));
    ADD_FAILURE() << "not ended by the parent";
}

namespace {

struct KillPoint {
    const char* name;
    // Killed once this many masters of the sync are done; 0: once its saga runs.
    int mastersDone;
};

void runKilledSync(const std::vector<KillPoint>& points) {

    // Each point goes through the whole story in folders of its own: ingest, change the files, let
    // a child sync, kill it, take over its databases and sync again.
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        QuilloTest::TempDir images;
        QuilloTest::TempDir state;
        const auto root = images.path() / "Photos";
        for (int i = 0; i < 12; ++i)
            writeJPEG(root / ("Day" + std::to_string(i % 2)) / ("old-" + std::to_string(i) + ".jpg"), 64);
        {
            // The inner block ends this rig and closes its databases before the child opens them.
            SyncRig first(state.path(), root);
            std::ofstream(state.path() / "source") << first.ingest();
        }
        // With 30 new files and the 4 rewritten below, the sync has far more work than the 6
        // masters after which the latest kill comes.
        for (int i = 0; i < 30; ++i)
            writeJPEG(root / "New" / ("new-" + std::to_string(i) + ".jpg"), 64);
        for (int i = 0; i < 4; ++i) {
            // The folder follows from i % 2 just as when the files were made, so old-3.jpg is
            // found again in Day1.
            const auto name = "Day" + std::to_string(i % 2) + "/old-" + std::to_string(i) + ".jpg";
            rewriteJPEG(root / name, 80);
        }
        // Twelve old files and 30 new ones less this one leave 41 for the final comparison.
        fs::remove(root / "Day1" / "old-11.jpg");

        Platform::Process child(childProcess(state.path(), root));
        child.launch();
        std::optional<std::string> session;
        // Also stops when the child has exited, so a child that fails early does not cost the full
        // two minutes. The assertion below then prints its output.
        ASSERT_TRUE(QuilloTest::eventually(
            [&] { return (session = written(state.path() / "session")).has_value() || !child.isRunning(); },
            std::chrono::minutes(2)));
        ASSERT_TRUE(session) << child.waitUntilExit(std::chrono::minutes(1))->standardOutput;
        bool endedBeforeKill = false;
        {
            // The parent opens the child's queue for itself to watch it, and the block closes it
            // again before the restarted rig opens the same folder.
            MessageQueue::MessageDatabaseOptions options;
            options.folder = state.path() / "queue";
            MessageQueue::GRDBMessageQueue queue(MessageQueue::openMessageDatabase(options));
            ASSERT_TRUE(QuilloTest::eventually(
                [&] {
                    // Point 0 waits until a worker has locked the sync message, that is, until the
                    // saga has been started.
                    if (point.mastersDone == 0)
                        return !queue.messagesName(kSyncCommand, {MessageStatus::locked}, *session).empty();
                    // At least, not exactly: several masters may finish between two polls.
                    return static_cast<int>(
                               queue.messagesName(kMasterCommand, {MessageStatus::done}, *session).size()) >=
                           point.mastersDone;
                },
                std::chrono::minutes(2)));
            // SIGKILL cannot be caught, so the child gets no chance to unlock messages or finish a
            // write.
            ASSERT_EQ(::kill(child.processIdentifier(), SIGKILL), 0);
            auto exit = child.waitUntilExit(std::chrono::minutes(1));
            ASSERT_TRUE(exit);
            // Tells the kill apart from a child that crashed or ended by itself before it.
            EXPECT_EQ(exit->terminatingSignal().value_or(0), SIGKILL) << exit->standardError;
            // Read after the child has exited, so the answer can no longer change.
            endedBeforeKill = !queue.messagesName(kEndCommand, {MessageStatus::done}, *session).empty();
        }
        EXPECT_FALSE(endedBeforeKill) << "the child finished before it was killed";

        SyncRig restart(state.path(), root);
        // Has to come before any worker starts on this queue, because it takes a locked sync
        // message as one left by the killed process.
        const bool cutOff = restart.giveUpInterruptedSync(*session);
        // The saga had already ended, so the masters it queued are still wanted: they are worked
        // off up to the end message before another sync begins.
        if (!cutOff) {
            restart.runWorker();
            ASSERT_TRUE(
                QuilloTest::eventually([&] { return restart.syncEnded(*session); }, std::chrono::minutes(2)))
                << "what the sync queued never ended";
            restart.stopWorker();
        }
        // A fresh sync of the same source has to make up for whatever the kill prevented.
        // Comparing with the disk then shows lost files, doubled masters and stale times alike.
        ASSERT_TRUE(restart.sync(*written(state.path() / "source")));
        EXPECT_EQ(restart.masters(), onDisk(root));
    }
}

} // namespace

// Killed while the saga runs, nothing is lost: the sync cut off is given up
// with what it queued (as the application's start-up does) and the next sync
// brings the table in step with the disk: every file one master with one
// version, the changed ones as they are now.
TEST(CatalogSyncCrash, ASyncCutOffInItsSagaLosesNothing) {
    runKilledSync({KillPoint{"while the saga runs", 0}});
}

// Killed once masters it queued were processed, before or after the saga
// stored the folder's identities: the files it added keep their identities
// on the next read, so the masters made before the kill are found again
// rather than doubled, and those it never made are made by the next sync.
TEST(CatalogSyncCrash, ASyncKilledAmongItsMastersLosesNothing) {
    // The numbers count masters done in the queue, 1 and 6. The two kills are separate runs, each
    // with a first ingestion of its own.
    runKilledSync({KillPoint{"after the first master", 1}, KillPoint{"among the masters", 6}});
}
