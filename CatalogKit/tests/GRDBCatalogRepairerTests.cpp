#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/Repair/GRDBCatalogRepairer.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/SQLiteCatalogFixtures.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace CatalogKitTest;
namespace fs = std::filesystem;

namespace {

class Repairer : public GRDBCatalogRepairer {
public:
    fs::path main;
    bool package = false;
    Repairer(std::optional<fs::path> url, fs::path main, bool package = false)
        : GRDBCatalogRepairer(std::move(url)), main(std::move(main)), package(package) {}
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Lightroom); }
    std::any repairContext() override { return std::string("context"); }
    std::optional<fs::path> mainDatabaseUrl() const override { return main; }
    bool catalogIsAPackage() const override { return package; }
};

// Renames one photo; with `failAfterWriting` it writes first, then fails.
struct Rename : CatalogFix {
    std::int64_t id;
    std::string name;
    bool failAfterWriting = false;
    std::vector<std::int64_t>* order = nullptr;
    Rename(std::int64_t id, std::string name, bool fail = false) : id(id), name(std::move(name)), failAfterWriting(fail) {}
    std::string description() const override { return "Rename(" + std::to_string(id) + ")"; }
    void apply(CorePersistence::Database& db, const std::any& context) override {
        EXPECT_EQ(std::any_cast<std::string>(context), "context");
        if (order)
            order->push_back(id);
        db.execute("UPDATE photo SET name = ? WHERE id = ?", {CorePersistence::DatabaseValue(name), CorePersistence::DatabaseValue(id)});
        if (failAfterWriting)
            throw CatalogRepairError::fixDidFail("bad date");
    }
};

std::vector<std::string> names(const fs::path& catalog) {
    CorePersistence::Configuration readonly;
    readonly.readonly = true;
    auto db = CorePersistence::Database::open(catalog.string(), readonly);
    return db->fetchValues<std::string>("SELECT name FROM photo ORDER BY id");
}

struct Fixture {
    QuilloTest::TempDir dir{"repairer"};
    fs::path catalog = dir / "Photos.lrcat";
    std::shared_ptr<Repairer> repairer() {
        auto r = GRDBCatalogRepairer::make<Repairer>(std::optional<fs::path>(catalog), catalog);
        if (r)
            r->setBackupFolder(dir / "backups");
        return r;
    }
};

} // namespace

TEST(GRDBCatalogRepairer, IsMadeOnlyOnAUsableCatalog) {
    Fixture f;
    EXPECT_FALSE(f.repairer());
    makeCatalog(f.catalog, false).reset();
    EXPECT_TRUE(f.repairer());
    EXPECT_FALSE(GRDBCatalogRepairer::make<Repairer>(std::optional<fs::path>(), f.catalog));
    EXPECT_FALSE(GRDBCatalogRepairer::make<Repairer>(std::optional<fs::path>(f.catalog), f.catalog, true));
    std::ofstream(f.dir / "bad.lrcat") << "not a database, only some text here";
    EXPECT_FALSE(GRDBCatalogRepairer::make<Repairer>(std::optional<fs::path>(f.dir / "bad.lrcat"), f.dir / "bad.lrcat"));
}

TEST(GRDBCatalogRepairer, AFailingFixLeavesNothingAndTheOthersCommit) {
    CatalogKitLogCapture log;
    Fixture f;
    makeCatalog(f.catalog, false).reset();
    auto r = f.repairer();
    r->addFix(std::make_shared<Rename>(1, "one"));
    r->addFix(std::make_shared<Rename>(2, "two", true));
    r->addFix(std::make_shared<Rename>(3, "three"));
    r->run();
    EXPECT_EQ(names(f.catalog), (std::vector<std::string>{"one", "b.jpg", "three", "d.jpg"}));
    int severe = 0;
    for (const auto& line : log.lines())
        severe += line.find("Failed to apply fix Rename(2) because of error ") != std::string::npos;
    EXPECT_EQ(severe, 1);
    ASSERT_TRUE(r->lastBackup());
    EXPECT_EQ(names(*r->lastBackup()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}))
        << "the backup holds the catalog as it was";
}

TEST(GRDBCatalogRepairer, ManyFixesApplyInOrder) {
    Fixture f;
    makeCatalog(f.catalog, false).reset();
    auto r = f.repairer();
    std::vector<std::int64_t> order;
    for (int i = 0; i < 120; ++i) {
        auto fix = std::make_shared<Rename>(1 + i % 4, "n" + std::to_string(i));
        fix->order = &order;
        r->addFix(fix);
    }
    r->run();
    ASSERT_EQ(order.size(), 120u);
    EXPECT_EQ(order[49], 2);
    EXPECT_EQ(order[50], 3);
    EXPECT_EQ(names(f.catalog), (std::vector<std::string>{"n116", "n117", "n118", "n119"}));
}

TEST(GRDBCatalogRepairer, NoFixesIsAnEmptyRunWithoutLogs) {
    CatalogKitLogCapture log;
    Fixture f;
    makeCatalog(f.catalog, false).reset();
    auto r = f.repairer();
    r->run();
    EXPECT_FALSE(r->lastBackup());
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
}

TEST(GRDBCatalogRepairer, ACatalogHeldByItsApplicationIsNotWritten) {
    CatalogKitLogCapture log;
    Fixture f;
    auto app = makeCatalog(f.catalog, true); // the application keeps it open, with its log
    app->execute("INSERT INTO photo (name) VALUES ('e.jpg')");
    auto r = f.repairer();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isCurrentlyOpenInApp());
    r->addFix(std::make_shared<Rename>(1, "changed"));
    r->run();
    EXPECT_FALSE(r->lastBackup());
    EXPECT_EQ(app->fetchValue<std::string>("SELECT name FROM photo WHERE id = 1"), "a.jpg");
    EXPECT_TRUE(log.contains("Failed to process database: the catalog is in use by its application"));
}
