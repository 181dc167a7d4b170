#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelper.h"
#include "CorePersistence/Database/Database.h"

namespace CatalogKitTest {

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small catalog of another application: one table of photos.
inline std::unique_ptr<CorePersistence::Database> makeCatalog(const std::filesystem::path& path, bool wal) {
    CorePersistence::Configuration configuration;
    configuration.foreignKeysEnabled = false;
    auto db = CorePersistence::Database::open(path.string(), configuration);
    if (wal) {
        db->execute("PRAGMA journal_mode = WAL");
        db->execute("PRAGMA wal_autocheckpoint = 0");
    }
    db->execute("CREATE TABLE photo (id INTEGER PRIMARY KEY, name TEXT, folder TEXT)");
    db->execute("INSERT INTO photo (name, folder) VALUES ('a.jpg', 'Trips'), ('b.jpg', 'Trips'), "
                "('c.jpg', NULL), ('d.jpg', 'Home')");
    return db;
}

// A reader of that catalog. Its loading step can be scripted per rank and
// counted, and it can stand without a database for the tests of the gate.
class TestCatalogReader : public CatalogKit::GRDBDatabaseCatalogHelper {
public:
    std::filesystem::path main;
    std::optional<std::filesystem::path> wal;
    bool copy = false;
    bool package = false;
    bool openDatabase = true;

    std::atomic<int> preLoads{0};
    std::atomic<int> loads{0};
    std::atomic<int> rebuilds{0};
    // Called inside the loading step with its number (1, 2, ...); its result
    // is the step's, it may throw.
    std::function<bool(int, CatalogKit::CatalogLoadingHint)> step;
    std::atomic<int> locks{0};
    std::atomic<int> unlocks{0};

    TestCatalogReader(std::optional<std::filesystem::path> url, std::filesystem::path main,
                      CatalogKit::CatalogHelperConfiguration configuration = {})
        : GRDBDatabaseCatalogHelper(std::move(url), std::move(configuration)), main(std::move(main)) {}
    ~TestCatalogReader() override { unLoad(); }

    std::optional<CatalogKit::CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogKit::CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogKit::CatalogType getCatalogType() const override {
        return CatalogKit::CatalogType(CatalogKit::CatalogTypeID::Lightroom);
    }
    std::string getCatalogPathWithoutExtension() const override {
        return (catalogUrl.parent_path() / catalogUrl.stem()).string();
    }
    std::optional<std::filesystem::path> mainDatabaseUrl() const override {
        return main.empty() ? std::nullopt : std::optional<std::filesystem::path>(main);
    }
    std::optional<std::filesystem::path> walDatabaseUrl() const override { return wal; }
    bool shouldCopyDatabase(CatalogKit::CatalogLoadingHint) const override { return copy; }
    bool isCurrentlyOpenInApp() const override { return false; }
    bool catalogIsAPackage() const override { return package; }
    void acquireLock(const std::string&, CatalogKit::CatalogLoadingHint) override { ++locks; }
    void releaseLock(const std::string&) override { ++unlocks; }

    using GRDBDatabaseCatalogHelper::hasUsableLocation;

protected:
    void performPreLoad(CatalogKit::CatalogLoadingHint hint) override {
        ++preLoads;
        GRDBDatabaseCatalogHelper::performPreLoad(hint);
    }
    bool performLoad(CatalogKit::CatalogLoadingHint hint) override {
        int number = ++loads;
        bool ok = step ? step(number, hint) : true;
        if (openDatabase)
            ok = GRDBDatabaseCatalogHelper::performLoad(hint) && ok;
        return ok;
    }
    void rebuildOrganizableHelper() override {
        ++rebuilds;
        GRDBDatabaseCatalogHelper::rebuildOrganizableHelper();
    }
};

} // namespace CatalogKitTest
