/*
 * Checks how the encoder for visual search is picked from several sources of evidence. A choice
 * recorded in the app database is weighed against older image features in the other database, and
 * against a marker and a signature file in the index folder, with siglip2b256 as the answer when
 * nothing speaks for vitb32. The first two tests call the free functions with explicit inputs. The
 * last one goes through AppConfig, whose defaults and databases are process-wide and therefore
 * have to be set and reset around a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Config/AppConfig.h"
#include "Shared/Config/VisualSearchEncoder.h"

using namespace Shared;
namespace fs = std::filesystem;
using CorePersistence::Database;

namespace {
// Each path is built from the one declared before it, so the order of the members matters.
struct Fixture {
    fs::path base = fs::temp_directory_path() / ("encoder-" + Platform::UUID().uuidString());
    fs::path root = base / "root";
    fs::path index = root / "index.search";
    Platform::UserDefaults d{"io.tavik.Quillo", base / "config"};
    std::shared_ptr<CorePersistence::GRDBConnection> app, aesthetic;

    Fixture() {
        // Creates the base and root folders along the way; the database files opened below need
        // the base to exist.
        fs::create_directories(index);
        d.set(Platform::JSON(root.string()), "QuilloRootFolder");
        AppConfig::setDefaults(d);
        app = std::make_shared<CorePersistence::GRDBConnection>(
            std::make_shared<CorePersistence::DatabaseQueue>((base / "app.sqlite").string()), "app");
        aesthetic = std::make_shared<CorePersistence::GRDBConnection>(
            std::make_shared<CorePersistence::DatabaseQueue>((base / "aesthetic.sqlite").string()),
            "aesthetic");
    }
    // The process-wide settings are withdrawn first so that nothing can reach the databases once
    // they are closed. Closing comes before deletion because some platforms refuse to remove open
    // files.
    ~Fixture() {
        AppConfig::setIndexingDatabases(std::nullopt);
        AppConfig::setDefaults(std::nullopt);
        app->dbPool().close();
        aesthetic->dbPool().close();
        fs::remove_all(base);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read, and an earlier file is overwritten.
    void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    IndexingDatabases databases() const { return {app, aesthetic}; }
};
} // namespace

TEST(VisualSearchEncoder, IndexFolderDecidesWithoutDatabases) {
    Fixture f;
    EXPECT_EQ(visualSearchEncoder(std::nullopt, std::nullopt), VisualSearchEncoder::siglip2b256);
    EXPECT_EQ(visualSearchEncoder(f.index, std::nullopt), VisualSearchEncoder::siglip2b256);
    // The file is empty: its presence alone decides for vitb32.
    f.write(f.index / "signature.sqlite", "");
    EXPECT_EQ(visualSearchEncoder(f.index, std::nullopt),
              VisualSearchEncoder::vitb32); // built before markers
    struct Case {
        const char* marker;
        VisualSearchEncoder expected;
    };
    // A readable marker outranks the signature file, which stays in place throughout. A ready
    // index gives its own family, while one still building gives siglip2b256 even if it names
    // vitb32. An unknown state, missing fields or broken JSON make the marker unreadable, and the
    // signature file then leads to vitb32.
    const Case cases[] = {
        {R"({"family":"vitb32","dimension":512,"version":1,"state":"ready"})", VisualSearchEncoder::vitb32},
        {R"({"family":"vitb32","dimension":512,"version":1,"state":"building"})",
         VisualSearchEncoder::siglip2b256},
        {R"({"family":"siglip2b256","dimension":768,"version":1,"state":"ready"})",
         VisualSearchEncoder::siglip2b256},
        {R"({"family":"vitb32","dimension":512,"version":1,"state":"half"})",
         VisualSearchEncoder::vitb32}, // unreadable marker: signatures count
        {R"({"family":"siglip2b256","state":"ready"})", VisualSearchEncoder::vitb32},
        {"not json", VisualSearchEncoder::vitb32},
    };
    for (const auto& c : cases) {
        f.write(f.index / "model.json", c.marker);
        EXPECT_EQ(visualSearchEncoder(f.index, std::nullopt), c.expected) << c.marker;
    }
}

TEST(VisualSearchEncoder, RecordedChoiceThenLegacySignatures) {
    Fixture f;
    auto dbs = f.databases();
    EXPECT_EQ(visualSearchEncoder(f.index, dbs), VisualSearchEncoder::siglip2b256); // no tables at all
    f.aesthetic->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE clipImageFeature (id INTEGER PRIMARY KEY)");
        db.execute("INSERT INTO clipImageFeature (id) VALUES (1)");
    });
    // A single row of older features is enough for vitb32, but only if the databases are passed
    // in; without them the bare folder gives the default.
    EXPECT_EQ(visualSearchEncoder(f.index, dbs), VisualSearchEncoder::vitb32);
    EXPECT_EQ(visualSearchEncoder(f.index, std::nullopt), VisualSearchEncoder::siglip2b256);

    recordVisualSearchEncoder(VisualSearchEncoder::vitb32, *f.app);
    // Recording again replaces the earlier choice, so one row remains, and that choice now
    // outranks the older features.
    recordVisualSearchEncoder(VisualSearchEncoder::siglip2b256, *f.app);
    EXPECT_EQ(visualSearchEncoder(f.index, dbs), VisualSearchEncoder::siglip2b256);
    auto rows = f.app->dbPool().read(
        [](Database& db) { return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM instanceConfig"); });
    EXPECT_EQ(rows, 1);

    // A text that is no family reads as nothing recorded.
    f.app->dbPool().write([](Database& db) { db.execute("UPDATE instanceConfig SET value = 'SigLIP'"); });
    // The older features are still there, so they decide again.
    EXPECT_EQ(visualSearchEncoder(f.index, dbs), VisualSearchEncoder::vitb32);
}

TEST(AppConfigVisualSearch, UsesTheRootIndexAndTheRegisteredDatabases) {
    Fixture f;
    f.write(f.index / "signature.sqlite", "");
    // No databases are registered yet, so the answer comes from the signature file under the
    // configured root.
    EXPECT_EQ(AppConfig::visualSearchEncoder(), VisualSearchEncoder::vitb32);
    AppConfig::recordVisualSearchEncoder(VisualSearchEncoder::siglip2b256); // no databases: nothing happens
    // The table is created by recording and not by opening the database, so its absence proves
    // that nothing was written.
    EXPECT_FALSE(f.app->dbPool().read([](Database& db) { return db.tableExists("instanceConfig"); }));

    AppConfig::setIndexingDatabases(f.databases());
    AppConfig::recordVisualSearchEncoder(VisualSearchEncoder::siglip2b256);
    // The recorded choice now beats the signature file, which is still in the index folder.
    EXPECT_EQ(AppConfig::visualSearchEncoder(), VisualSearchEncoder::siglip2b256);

    // A chosen root folder that is gone gives no path.
    AppConfig::setIndexingDatabases(std::nullopt);
    f.d.set(Platform::JSON((f.base / "gone").string()), "QuilloRootFolder");
    // With the databases withdrawn, the old root's signature file would give vitb32; the default
    // shows that a missing root isn't replaced by the earlier one.
    EXPECT_EQ(AppConfig::visualSearchEncoder(), VisualSearchEncoder::siglip2b256);
}
