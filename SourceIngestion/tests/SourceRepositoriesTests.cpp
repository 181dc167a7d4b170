/*
 * Checks how sources, folder nodes and cloud credentials are read from and written to the
 * application database. Each test that needs a database migrates a new one in its own temporary
 * folder and inserts the rows it asks for. For credentials, the service carries the value between
 * a reader's helper and the store, which splits it between a database row and a keychain kept in
 * files. Loading into a second, empty helper then shows what was really stored.
 */
#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "FakeCatalogHelper.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// A migrated application database in a temporary folder.
class AppDatabase {
public:
    // The folder is declared before the connection, so its path is ready for the factory and it is
    // removed only after the connection is gone. Migration runs here because the tests insert rows
    // right away.
    AppDatabase()
        : connection(CorePersistence::GRDBConnectionFactory(
                         {dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                         .open()) {
        CorePersistence::GRDBMigrator(connection, Persistence::DatabasesSettings::makeApp()).migrate();
    }
    template <typename F> auto write(F&& f) { return connection->dbPool().write(std::forward<F>(f)); }

    // Can be called repeatedly: the first call adds volume 1, later ones skip it through OR
    // IGNORE, and each source row refers to it. The one uuid fills both the internal and the
    // external id.
    void addSource(std::int64_t id, const std::string& uuid, const std::string& url, int status = 1) {
        write([&](Database& db) {
            db.execute("INSERT OR IGNORE INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', 'file:///d/')");
            db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                       "lastIngestionStatus) VALUES (?, 'S', ?, ?, 5, 1, ?, ?, 0)",
                       arguments(id, status, url, uuid, uuid));
        });
    }

    QuilloTest::TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection;
};

// The uuid and the node uuid differ, "F1" and "N-F1", so a query that returns the wrong column is
// noticed. The integrity uuid is fixed to "S1", which the test has to insert as a row of its own.
Persistence::FinderFile node(const std::string& uuid, std::optional<std::string> parent,
                             Persistence::FinderFile::FileType type) {
    Persistence::FinderFile file;
    file.uuid = uuid;
    file.nodeUuid = "N-" + uuid;
    file.parentNodeUuid = std::move(parent);
    file.catalogIntegrityUuid = "S1";
    file.name = uuid;
    file.type = type;
    return file;
}

// Adds user authorization to the fake helper. This is what sets it apart from the plain helper in
// the local catalog test, for which nothing is stored.
class CloudHelper : public FakeCatalogHelper, public HasUserAuthorization {
public:
    using FakeCatalogHelper::FakeCatalogHelper;
    void deauthorize(std::function<void(bool, std::exception_ptr)> completion) override { completion(true, nullptr); }
    std::optional<Persistence::AuthCredential> authCredential() const override { return credential; }
    void setAuthCredential(const Persistence::AuthCredential& value) override { credential = value; }
    std::optional<Persistence::AuthCredential> credential;
};

// The expiration is cut to whole seconds, since the test compares it for equality after it has
// been stored and loaded. The metadata is filled so that finding it empty after loading means
// something.
Persistence::AuthCredential auth(const std::string& user, const std::string& token) {
    Persistence::AuthCredential c{user, token,
                                  std::chrono::time_point_cast<std::chrono::seconds>(Platform::now()),
                                  Platform::JSON::object()};
    c.metadata["scope"] = "all";
    return c;
}

} // namespace

// The url is stored with its slash, and the lookup without one must find the same row. The two
// "other" urls show that a miss stays empty in both forms.
TEST(SharedSourceRepository, FindsFolderSourcesWithOrWithoutTheTrailingSlash) {
    AppDatabase app;
    app.addSource(1, "S1", "file:///photos/folder/");
    SharedSourceRepository repository(app.connection);
    EXPECT_EQ(repository.source("file:///photos/folder/")->internalUuid(), "S1");
    EXPECT_EQ(repository.source("file:///photos/folder")->internalUuid(), "S1");
    EXPECT_FALSE(repository.source("file:///photos/other/"));
    EXPECT_FALSE(repository.source("file:///photos/other"));
}

// Only the source with status 3 is left out of the list; statuses 0, 1 and 4 stay in. Lookup by
// uuid does not look at the status and still finds it.
TEST(SharedSourceRepository, DeletedSourcesAreFoundByUuidButNotListed) {
    AppDatabase app;
    app.addSource(1, "ACTIVE", "file:///a/", 1);
    app.addSource(2, "GONE", "file:///b/", 3);
    app.addSource(3, "CANCELLED", "file:///c/", 4);
    app.addSource(4, "INACTIVE", "file:///d/", 0);
    SharedSourceRepository repository(app.connection);
    EXPECT_EQ(repository.sourceByUuid("GONE")->id, 2);
    EXPECT_FALSE(repository.sourceByUuid("NOPE"));
    std::vector<std::string> listed;
    for (auto& source : repository.allSources())
        listed.push_back(source.internalUuid());
    // Sorted so that the test does not depend on the order in which the repository lists the
    // sources.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"ACTIVE", "CANCELLED", "INACTIVE"}));
}

// Of five nodes only F1 and F2 qualify: X is a file, F3 has another parent and ROOT has none. An
// unknown parent gives an empty list, not an error.
TEST(SharedSourceRepository, FolderUuidsAreTheFolderChildrenOfANode) {
    AppDatabase app;
    using Type = Persistence::FinderFile::FileType;
    app.addSource(1, "S1", "file:///photos/folder/");
    app.write([&](Database& db) {
        // Inserted before the files, which name this row as their catalog integrity.
        db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES ('S1', 0, 0)");
        for (auto file : {node("F1", "P", Type::folder), node("F2", "P", Type::folder), node("X", "P", Type::file),
                          node("F3", "Q", Type::folder), node("ROOT", std::nullopt, Type::folder)})
            CorePersistence::insert(db, file);
    });
    SharedSourceRepository repository(app.connection);
    auto children = repository.folderUuids("P");
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::string>{"F1", "F2"}));
    EXPECT_TRUE(repository.folderUuids("UNKNOWN").empty());
}

// No text, empty text, broken JSON and a value of the wrong type must all give an empty result
// instead of throwing, so one bad column cannot stop the caller.
TEST(SharedSourceRepository, UnreadableFingerprintsGiveNone) {
    Persistence::Source source;
    EXPECT_FALSE(lastIngestionQuickFingerprint(source));
    for (std::string text : {"", "{not json", "{\"masterCount\": \"x\"}"}) {
        source.lastIngestionFingerprint = text;
        EXPECT_FALSE(lastIngestionQuickFingerprint(source)) << text;
    }
}

TEST(CloudSourceService, CredentialsRoundTripThroughTheKeychainWithoutMetadata) {
    AppDatabase app;
    app.addSource(1, "CLOUD", "file:///cloud/");
    // The credentials and their key are kept in files below the test's folder, so the test neither
    // reads nor changes a keychain outside it.
    Platform::Keychain keychain(Persistence::SourceCredentialStore::keychainService,
                                {app.dir.path() / "keys" / "credentials", app.dir.path() / "keys" / "credentials.key"});
    auto repository = std::make_shared<GRDBCloudSourceRepository>(app.connection,
                                                                  Persistence::SourceCredentialStore(keychain));
    CloudSourceService service(repository);
    auto helper = std::make_shared<CloudHelper>("/cloud/account");
    auto reader = CatalogReader::make(helper);
    Persistence::Source source;
    source.id = 1;
    source.setInternalUuid("CLOUD");

    // Loading without a source, and loading for a source with nothing stored, must both leave the
    // helper as it was.
    service.loadCredentials(*reader, std::nullopt);
    service.loadCredentials(*reader, source);
    EXPECT_FALSE(helper->credential); // nothing stored yet

    // Two saves for one source: the second must replace the first. One row remains, and the later
    // load gives "user-2" with "second-token".
    helper->credential = auth("user-1", "first-token");
    service.saveCredentials(*reader, source);
    helper->credential = auth("user-2", "second-token");
    service.saveCredentials(*reader, source);

    app.write([&](Database& db) {
        EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT count(*) FROM sourceCredential"), 1);
        // The secret never reaches the row.
        EXPECT_EQ(db.fetchValue<std::string>("SELECT accessToken FROM sourceCredential"), "");
    });

    // Starts without a credential, so what it holds after loading can only have come from the
    // store.
    auto fresh = std::make_shared<CloudHelper>("/cloud/account");
    auto freshReader = CatalogReader::make(fresh);
    service.loadCredentials(*freshReader, source);
    ASSERT_TRUE(fresh->credential);
    EXPECT_EQ(fresh->credential->userId, "user-2");
    EXPECT_EQ(fresh->credential->accessToken, "second-token");
    EXPECT_EQ(fresh->credential->expiration, helper->credential->expiration);
    // "scope" was set when saving, yet it does not come back: metadata is not stored.
    EXPECT_TRUE(fresh->credential->metadata.empty());
    EXPECT_FALSE(repository->credentials("NO-SUCH-SOURCE"));
}

// The source row exists and has an id, so the empty result comes from the helper, which offers no
// user authorization. Saving must simply do nothing.
TEST(CloudSourceService, ReadersOfLocalCatalogsNeitherLoadNorSave) {
    AppDatabase app;
    app.addSource(1, "LOCAL", "file:///l/");
    auto repository = std::make_shared<GRDBCloudSourceRepository>(
        app.connection, Persistence::SourceCredentialStore(Platform::Keychain(
                            Persistence::SourceCredentialStore::keychainService,
                            {app.dir.path() / "k" / "credentials", app.dir.path() / "k" / "credentials.key"})));
    CloudSourceService service(repository);
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/l/cat.lrcat"));
    Persistence::Source source;
    source.id = 1;
    source.setInternalUuid("LOCAL");
    service.saveCredentials(*reader, source);
    EXPECT_FALSE(repository->credentials("LOCAL"));
}
