#include <gtest/gtest.h>

#include <fstream>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Repositories/SourceCredentialStore.h"
#include "Platform/Foundation/QuilloError.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

Platform::Keychain keychainIn(const std::filesystem::path& folder) {
    return Platform::Keychain(SourceCredentialStore::keychainService,
                              {folder / "credentials", folder / "credentials.key"});
}

AuthCredential auth(const std::string& user, const std::string& token) {
    AuthCredential c{user, token, std::chrono::time_point_cast<std::chrono::milliseconds>(
                                      Platform::now() + std::chrono::hours(1)),
                     Platform::JSON::object()};
    c.metadata["scope"] = "all";
    return c;
}

std::string columnToken(Database& db, std::int64_t sourceId) {
    return *db.fetchValue<std::string>("SELECT accessToken FROM sourceCredential WHERE sourceId = ?",
                                       arguments(sourceId));
}

} // namespace

TEST(SourceCredentialValues, ConnectorCredentialWithoutItsMetadata) {
    auto a = auth("user", "secret");
    SourceCredential c(a, 4);
    EXPECT_EQ(c.userId, "user");
    EXPECT_EQ(c.accessToken, "secret");
    EXPECT_EQ(c.sourceId, 4);
    EXPECT_FALSE(c.id);
    Source source;
    source.id = 9;
    EXPECT_EQ(SourceCredential(a, source).sourceId, 9);
    auto back = c.credential();
    EXPECT_EQ(back.userId, "user");
    EXPECT_EQ(back.accessToken, "secret");
    EXPECT_EQ(back.expiration, a.expiration);
    EXPECT_TRUE(back.metadata.empty());
}

TEST(SourceCredentialStoreTests, TokensLiveInTheKeychainNotInTheRow) {
    PersistenceTests::MediaCatalog catalog;
    SourceCredentialStore store(keychainIn(catalog.folder() / "keys"));
    catalog.write([&](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-1");
        SourceCredential first(auth("user", "token-1"), 1);
        store.save(db, first);
        EXPECT_FALSE(first.id);
        EXPECT_EQ(columnToken(db, 1), "");
        store.save(db, SourceCredential(auth("user2", "token-2"), 1));
        EXPECT_EQ(fetchCount<SourceCredential>(db), 1);

        auto read = store.credential(db, std::int64_t(1));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->userId, "user2");
        EXPECT_EQ(read->accessToken, "token-2");
        auto byUuid = store.credential(db, std::string("SRC-1"));
        ASSERT_TRUE(byUuid);
        EXPECT_EQ(byUuid->accessToken, "token-2");
        EXPECT_EQ(byUuid->expiration, read->expiration);
        EXPECT_FALSE(store.credential(db, std::string("SRC-2")));
        EXPECT_FALSE(store.credential(db, std::int64_t(2)));
        EXPECT_EQ(keychainIn(catalog.folder() / "keys").string(SourceCredentialStore::account(db, 1)),
                  std::string("token-2"));

        EXPECT_THROW(store.save(db, SourceCredential(auth("u", "t"), std::nullopt)), Platform::QuilloError);

        // Deleting the source deletes its credential row.
        db.execute("DELETE FROM source WHERE id = 1");
        EXPECT_EQ(fetchCount<SourceCredential>(db), 0);
    });
}

TEST(SourceCredentialStoreTests, LegacyPlaintextTokenMovesToTheKeychain) {
    PersistenceTests::MediaCatalog catalog;
    SourceCredentialStore store(keychainIn(catalog.folder() / "keys"));
    catalog.write([&](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-1");
        db.execute("INSERT INTO sourceCredential (userId, accessToken, expiration, sourceId) "
                   "VALUES ('old', 'plain-token', '2030-01-01 00:00:00.000', 1)");
        auto read = store.credential(db, std::int64_t(1));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->accessToken, "plain-token");
        EXPECT_EQ(columnToken(db, 1), "");
        EXPECT_EQ(store.credential(db, std::int64_t(1))->accessToken, "plain-token");

        store.remove(db, 1);
        EXPECT_EQ(fetchCount<SourceCredential>(db), 0);
        EXPECT_FALSE(keychainIn(catalog.folder() / "keys").string(SourceCredentialStore::account(db, 1)));
    });
}

TEST(SourceCredentialStoreTests, LegacyTokenStaysReadableWhenTheKeychainFails) {
    PersistenceTests::MediaCatalog catalog;
    // A credentials file whose key file is missing: the keychain refuses every write.
    auto folder = catalog.folder() / "broken";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "credentials") << "sealed";
    SourceCredentialStore store(keychainIn(folder));
    catalog.write([&](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-1");
        db.execute("INSERT INTO sourceCredential (userId, accessToken, expiration, sourceId) "
                   "VALUES ('old', 'plain-token', '2030-01-01 00:00:00.000', 1)");
        EXPECT_EQ(store.credential(db, std::int64_t(1))->accessToken, "plain-token");
        EXPECT_EQ(columnToken(db, 1), "plain-token");
    });
    EXPECT_THROW(catalog.write([&](Database& db) { store.save(db, SourceCredential(auth("u", "t"), 1)); }),
                 Platform::KeychainError);
    // The failed save rolled back with its transaction: the old row is still there.
    catalog.read([&](Database& db) { EXPECT_EQ(columnToken(db, 1), "plain-token"); });
}

TEST(SourceCredentialStoreTests, CatalogsSharingRowIdsKeepTheirOwnTokens) {
    PersistenceTests::MediaCatalog first, second;
    SourceCredentialStore store(keychainIn(first.folder() / "keys"));
    first.write([&](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-A");
        store.save(db, SourceCredential(auth("a", "token-a"), 1));
        EXPECT_EQ(SourceCredentialStore::account(db, 1), "source.SRC-A");
    });
    second.write([&](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-B");
        store.save(db, SourceCredential(auth("b", "token-b"), 1));
    });
    first.write([&](Database& db) { EXPECT_EQ(store.credential(db, std::int64_t(1))->accessToken, "token-a"); });
    second.write([&](Database& db) { EXPECT_EQ(store.credential(db, std::int64_t(1))->accessToken, "token-b"); });
}
