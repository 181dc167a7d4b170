/*
 * Checks what happens before a folder or a catalog file is imported: whether the import is allowed
 * and which actions are dispatched on the way. The folder fixture builds real directories and
 * source rows and asks a PreflightService, while the catalog fixture calls the function returned
 * by catalogCheck with readers backed by a fake helper. Both collect dispatched actions in a
 * vector, and the tests compare their kinds and order with the boolean result. The vector keeps
 * growing until it is cleared, so a second check in one test needs a clear first.
 */
#include <gtest/gtest.h>

#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "SourceIngestion/Preflight/PreflightService.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
namespace fs = std::filesystem;

namespace {

class FolderPreflight : public ::testing::Test {
protected:
    void SetUp() override {
        // The names photos and photos2 share a prefix on purpose: a plain text comparison of paths
        // would take photos2 for a folder inside photos.
        for (const char* f : {"root/inside", "data/photos/sub", "data/photos2", "data/all/f", "data/all/cat",
                              "data/plain/cat", "data/new"})
            fs::create_directories(disk.path() / f);
        // The link lies outside root but points into it, so only a check that resolves links can
        // see that it leads to the data folder.
        fs::create_directory_symlink(disk.path() / "root/inside", disk.path() / "link");
        service = make(disk.path() / "root");
    }
    // Builds a service around the given data folder, or around none. The dispatch callback
    // captures the fixture, so actions from a rebuilt service land in the same vector.
    std::unique_ptr<PreflightService> make(std::optional<fs::path> root) {
        auto config = std::make_shared<SourceIngestionAppConfig>(
            Platform::UserDefaults("io.tavik.PreflightTest", disk.path() / "defaults"), root);
        return std::make_unique<PreflightService>(
            config,
            [this](const std::vector<Shared::ActionPtr>& actions) {
                for (const auto& a : actions)
                    dispatched.push_back(std::dynamic_pointer_cast<const PreflightAction>(a));
            },
            std::make_shared<SharedSourceRepository>(app.connection));
    }
    // Inserts the row through the database helper, then fills in the columns that helper does not
    // take. With finished false the ingestion date is null while lastIngestionStatus still says
    // finished, so the missing date is the only difference between an unfinished source and a
    // finished one.
    void addSource(std::int64_t id, const std::string& relative, int type, int status, bool finished,
                   int subType = 0) {
        app.addSource(id, "S" + std::to_string(id), Persistence::FileURL::text(disk.path() / relative), type, status);
        app.write([&](CorePersistence::Database& db) {
            db.execute("UPDATE source SET sourceSubType = ?, lastIngestionDate = ?, lastIngestionStatus = ? WHERE id = ?",
                       CorePersistence::arguments(
                           subType, finished ? std::optional<std::string>("2024-01-01 00:00:00.000") : std::nullopt,
                           static_cast<int>(Persistence::SourceIngestionStatus::finished), id));
        });
    }
    // Clears the earlier actions first, so outcome() describes just the latest check.
    bool check(const std::string& relative, bool displayErrors = true) {
        dispatched.clear();
        return service->checkCatalogBeforeIngest(disk.path() / relative, "REQ", CatalogKit::CatalogType::fileSystem(),
                                                 displayErrors, PreflightMode::legacy);
    }
    // Turns each action into its kind name, followed by the numeric enum value when the message is
    // a Plain one. A Plain value of 3, for example, gives "ShowCatalogPreflightDialog 3", the form
    // box() builds for the expected side. Other message types add nothing to the text.
    std::vector<std::string> outcome() const {
        std::vector<std::string> out;
        for (const auto& a : dispatched) {
            std::string text = caseName(a->kind);
            if (a->message)
                if (auto plain = std::get_if<PreflightMessageBox::Plain>(&a->message->value))
                    text += " " + std::to_string(static_cast<int>(*plain));
            out.push_back(text);
        }
        return out;
    }
    static std::string box(PreflightMessageBox::Plain p) {
        return "ShowCatalogPreflightDialog " + std::to_string(static_cast<int>(p));
    }

    QuilloTest::TempDir disk;
    MaintenanceDatabase app;
    std::unique_ptr<PreflightService> service;
    std::vector<std::shared_ptr<const PreflightAction>> dispatched;
};

using Plain = PreflightMessageBox::Plain;

} // namespace

TEST_F(FolderPreflight, RefusesTheDataFolderAndNeedsOne) {
    // The refusal is a single dialog action. Unlike the refusals for watched folders, no
    // EndPreflight follows it.
    EXPECT_FALSE(check("link"));
    EXPECT_EQ(outcome(), std::vector<std::string>{box(Plain::ForbiddenFolder)});
    EXPECT_EQ(dispatched[0]->url, disk.path() / "root/inside") << "the resolved folder is reported";
    EXPECT_EQ(dispatched[0]->uuid, "REQ");

    // Without a data folder the check fails silently: it returns false and dispatches nothing,
    // although displayErrors is true.
    service = make(std::nullopt);
    EXPECT_FALSE(check("data/new"));
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(FolderPreflight, ReportsWatchedFolders) {
    addSource(1, "data/photos", 5, 1, true);
    EXPECT_FALSE(check("data/photos"));
    EXPECT_EQ(outcome(), (std::vector<std::string>{box(Plain::AlreadyWatchedFolder), "EndPreflight"}));
    // A folder below a watched one is refused just like the watched folder itself.
    EXPECT_FALSE(check("data/photos/sub"));
    EXPECT_EQ(outcome(), (std::vector<std::string>{box(Plain::AlreadyWatchedFolder), "EndPreflight"}));
    // The neighbour with the longer name is a separate folder, so its import goes ahead.
    EXPECT_TRUE(check("data/photos2"));
    EXPECT_EQ(outcome(), std::vector<std::string>{"FinishPreflightWithImport"});

    // This row has no ingestion date, which changes the message from already watched to imported
    // but unfinished.
    addSource(2, "data/new", 5, 1, false);
    EXPECT_FALSE(check("data/new"));
    EXPECT_EQ(outcome(), (std::vector<std::string>{box(Plain::CatalogAlreadyImportedUnfinished), "EndPreflight"}));
    // Once its status is 0 the source no longer blocks its folder, and the same path passes.
    app.write([](CorePersistence::Database& db) { db.execute("UPDATE source SET status = 0 WHERE id = 2"); });
    EXPECT_TRUE(check("data/new"));
    // The folder is still refused, as in the first check; displayErrors false takes away the
    // actions, not the verdict.
    EXPECT_FALSE(check("data/photos", false));
    EXPECT_TRUE(dispatched.empty()) << "without displayErrors nothing is dispatched";
}

TEST_F(FolderPreflight, AsksBeforeTakingInFolderSources) {
    // Rows of type 5 point at folders and rows of type 1 at .lrcat files. Checking data/all finds
    // one of each below it, which gives the two subSources; the third row lies under data/plain
    // and is not counted. The folder source is what triggers the question, since data/plain, with
    // just a catalog below it, passes.
    addSource(1, "data/all/f", 5, 1, true);
    addSource(2, "data/all/cat/Cat.lrcat", 1, 1, true);
    addSource(3, "data/plain/cat/Cat.lrcat", 1, 1, true);
    EXPECT_FALSE(check("data/all"));
    EXPECT_EQ(outcome(), (std::vector<std::string>{"AskUserToRemoveAndIngest", "EndPreflight"}));
    EXPECT_EQ(dispatched[0]->subSources.size(), 2u);
    EXPECT_TRUE(check("data/plain")) << "catalog files alone do not stop the import";
}

#include "FakeCatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "SourceIngestion/Preflight/Flux/PreflightStrings.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace {

// Fixture for catalog files. The fake helper stands behind each reader, and the two counters show
// whether every opened reader was given back.
class CatalogPreflight : public ::testing::Test {
protected:
    void SetUp() override {
        catalogPath = disk.write("cats/Cat.lrcat", "catalog");
        helper = std::make_shared<SourceIngestionTests::FakeCatalogHelper>(catalogPath);
        CatalogKit::CatalogInfo info(CatalogKit::CatalogType::lightroom(), std::nullopt);
        // The last figure, 6, equals 2 + 3 + 1 + 0, and it is the photoCount the wizard run
        // expects on its success action.
        info.photoCount = CatalogKit::CatalogPhotoCount{2, 3, 1, 0, 6};
        helper->info = info;
        PreflightService::CatalogReaders readers;
        // Each reader wraps the same shared helper, so a change to the helper after SetUp, such as
        // setting loadThrows, is seen by the next check without building a new one.
        readers.readerFor = [this](const fs::path&) {
            ++opened;
            return CatalogReader::make(helper);
        };
        readers.release = [this](const fs::path&) { ++released; };
        check = PreflightService::catalogCheck(
            [this](const std::vector<Shared::ActionPtr>& actions) {
                for (const auto& a : actions)
                    dispatched.push_back(std::dynamic_pointer_cast<const PreflightAction>(a));
            },
            std::make_shared<SharedSourceRepository>(app.connection), readers);
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& a : dispatched)
            out.push_back(caseName(a->kind));
        return out;
    }
    QuilloTest::TempDir disk;
    MaintenanceDatabase app;
    fs::path catalogPath;
    std::shared_ptr<SourceIngestionTests::FakeCatalogHelper> helper;
    PreflightService::CatalogCheck check;
    std::vector<std::shared_ptr<const PreflightAction>> dispatched;
    int opened = 0, released = 0;
};

} // namespace

TEST_F(CatalogPreflight, ACleanCatalogStartsItsImport) {
    EXPECT_TRUE(check(catalogPath, "REQ", CatalogKit::CatalogType::lightroom(), true, PreflightMode::legacy));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"AddSource", "StartPreflight", "SetPreflightAdvancement",
                                                 "SetPreflightAdvancement", "SetPreflightAdvancement",
                                                 "FinishPreflightWithImport", "EndPreflight"}));
    // A complete check asks for a reader twice, and each request must be matched by a release.
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(released, 2) << "every reader is released";

    dispatched.clear();
    EXPECT_TRUE(check(catalogPath, "REQ", CatalogKit::CatalogType::lightroom(), true, PreflightMode::wizard));
    // In wizard mode the next-to-last action is the success notice, in the place where the legacy
    // run has FinishPreflightWithImport. It is looked up from the end so that the number of
    // progress actions before it does not matter.
    EXPECT_EQ(dispatched[dispatched.size() - 2]->kind, PreflightAction::Kind::WizardPreflightSuccess);
    EXPECT_EQ(dispatched[dispatched.size() - 2]->photoCount, 6);
}

TEST_F(CatalogPreflight, RefusesAnAlreadyIngestedCatalogAndReportsLoadFailures) {
    // The row carries the URL of the very file being checked and status 1, which is enough to
    // refuse it. The refusal comes after the preflight has started, so one progress step is
    // expected before the dialog.
    app.addSource(1, "LR", Persistence::FileURL::text(catalogPath), 1, 1);
    EXPECT_FALSE(check(catalogPath, "REQ", CatalogKit::CatalogType::lightroom(), true, PreflightMode::legacy));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"AddSource", "StartPreflight", "SetPreflightAdvancement",
                                                 "ShowCatalogPreflightDialog", "AbortCatalogIngestion",
                                                 "EndPreflight"}));
    EXPECT_EQ(released, opened);

    // Status 0 takes the existing source out of the way; otherwise the check would stop there and
    // never reach the load that is set to throw.
    app.write([](CorePersistence::Database& db) { db.execute("UPDATE source SET status = 0"); });
    helper->loadThrows = true;
    dispatched.clear();
    EXPECT_FALSE(check(catalogPath, "REQ", CatalogKit::CatalogType::lightroom(), true, PreflightMode::legacy));
    // After a load failure the error comes first and the abort last, and the readers must be
    // released on this path too.
    EXPECT_EQ(kinds().back(), "AbortCatalogIngestion");
    EXPECT_EQ(kinds()[kinds().size() - 2], "ImportCatalogError");
    EXPECT_EQ(released, opened);
}

TEST_F(CatalogPreflight, ACatalogTooOldToOpenNamesItsMinimumWhereItIsKnown) {
    struct Case {
        const char* file;
        const char* minimum;
        CatalogKit::CatalogType kind;
    };
    // Both checks are called with the unknown type and the thrown error carries only a version, so
    // the path is the one thing that differs between the cases. The .photoslibrary name leads to
    // the legacy type and minimum 4, while .lrcat stays unknown in both.
    const Case cases[] = {{"cats/Old.photoslibrary", "4", CatalogKit::CatalogType::photosLegacy()},
                          {"cats/Old.lrcat", "Unknown", CatalogKit::CatalogType::unknown()}};
    for (const auto& c : cases) {
        const auto path = disk.write(c.file, "catalog");
        PreflightService::CatalogReaders readers;
        // The return type has to be written out: the body only throws, so the lambda would
        // otherwise be deduced to return void and would not fit readerFor.
        readers.readerFor = [](const fs::path&) -> std::shared_ptr<CatalogReader> {
            throw CatalogKit::CatalogError::unsupportedVersion("3.1");
        };
        readers.release = [](const fs::path&) {};
        dispatched.clear();
        auto refuse = PreflightService::catalogCheck(
            [this](const std::vector<Shared::ActionPtr>& actions) {
                for (const auto& a : actions)
                    dispatched.push_back(std::dynamic_pointer_cast<const PreflightAction>(a));
            },
            std::make_shared<SharedSourceRepository>(app.connection), readers);
        EXPECT_FALSE(refuse(path, "REQ", CatalogKit::CatalogType::unknown(), true, PreflightMode::legacy));
        // A reader that cannot be opened ends the check before AddSource and StartPreflight. This
        // is an ASSERT because the lines below read dispatched[0] and its message.
        ASSERT_EQ(kinds(), (std::vector<std::string>{"ShowCatalogPreflightDialog", "AbortCatalogIngestion"})) << c.file;
        const auto& shown = *dispatched[0];
        ASSERT_TRUE(shown.message);
        const auto* version = std::get_if<PreflightMessageBox::UnsupportedVersion>(&shown.message->value);
        ASSERT_TRUE(version) << c.file;
        EXPECT_EQ(version->currentVersion, "3.1");
        EXPECT_EQ(version->minimumVersion, c.minimum) << c.file;
        EXPECT_EQ(shown.catalogType, c.kind) << c.file;
    }
}

namespace {

// Adds the cloud interface to the fake helper. The flag is read at each call, so one object can
// play both a synchronised and an unsynchronised catalog.
class CloudCatalogHelper : public SourceIngestionTests::FakeCatalogHelper,
                           public virtual CatalogKit::HasCloudSynchronization {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    bool hasActiveCloudSynchronization() override { return synchronised; }
    bool synchronised = true;
};

} // namespace

TEST(PreflightWarnings, ACatalogKeptInStepWithTheCloudWarnsOfOfflineImages) {
    CloudCatalogHelper helper("/tmp/Cat.lrcat");
    auto logger = sourceIngestionLogger();
    auto lines = PreflightService::warningLines(helper, *logger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].localmessageText, preflightText("PreflightMessage.CloudImages"));
    EXPECT_EQ(lines[0].localDetailedMessage, "");
    EXPECT_EQ(lines[0].localFixMeMessage, preflightText("PreflightMessage.CloudImages.Fix"));
    // The paths are unset, which is not the same as an empty list: the warning names no single
    // images.
    EXPECT_FALSE(lines[0].localPaths);

    helper.synchronised = false;
    // Having the cloud interface is not enough for a warning; the synchronisation must also be
    // active.
    EXPECT_TRUE(PreflightService::warningLines(helper, *logger).empty());
}
