#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogSnapshot.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

// Points the user's data folder at a test folder while it lives.
struct DataHome {
    QuilloTest::TempDir dir{"snapshots"};
    std::optional<std::string> saved;
    DataHome() {
        if (const char* value = std::getenv("XDG_DATA_HOME"))
            saved = value;
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    }
    ~DataHome() {
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    fs::path snapshots() const {
        return dir.path() / "quillo" / "Group Containers" / DefaultCatalogSnapshot::applicationGroup / "Snapshots";
    }
};

CatalogLocation location(std::optional<fs::path> url) {
    CatalogVolume volume(fs::path("/"), "Disk", "Disk", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true,
                         fs::path("/Pictures"));
    return CatalogLocation{volume, CatalogType::lightroom(), "Photos", std::move(url)};
}

std::shared_ptr<CatalogSignature> signature(std::int64_t masters) {
    return std::make_shared<CatalogSignature>(CatalogSignature::SignatureType::Catalog, "lrcat", std::string("13"),
                                              masters, 2, 3, 4, 5, std::nullopt, std::nullopt, std::nullopt,
                                              Platform::Date(std::chrono::seconds(1700000000)));
}

} // namespace

TEST(CatalogSnapshot, SavesOneFilePerStatusAndLoadsTheValidOne) {
    DataHome home;
    DefaultCatalogSnapshot snapshot(location(fs::path("/Pictures/Photos.lrcat")), 12.5, signature(7));
    EXPECT_FALSE(fs::exists(home.snapshots()));
    EXPECT_FALSE(DefaultCatalogSnapshot::load(snapshot.catalogLocation())) << "no file yet";
    auto unset = snapshot.save(SnapshotStatus::Unset);
    EXPECT_FALSE(DefaultCatalogSnapshot::load(snapshot.catalogLocation())) << "only the Unset file exists";
    auto valid = snapshot.save(SnapshotStatus::Valid);
    EXPECT_EQ(unset.parent_path(), home.snapshots());
    const auto key = *snapshot.catalogLocation().locationKey();
    EXPECT_EQ(unset.filename(), key + ".csnap");
    EXPECT_EQ(valid.filename(), key + ".milestone.csnap");
    EXPECT_EQ(snapshot.status(), SnapshotStatus::Valid);

    auto loaded = DefaultCatalogSnapshot::load(snapshot.catalogLocation());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, snapshot);
    EXPECT_EQ(loaded->status(), SnapshotStatus::Valid);
    EXPECT_EQ(loaded->signature()->masterCount, 7);
    EXPECT_EQ(loaded->timestamp(), 12.5);

    std::ifstream in(valid);
    auto json = nlohmann::json::parse(in);
    for (const char* key : {"catalogLocation", "timestamp", "signature", "status"})
        EXPECT_TRUE(json.contains(key)) << key;
}

TEST(CatalogSnapshot, EqualityIgnoresSignatureAndStatus) {
    DefaultCatalogSnapshot a(location(fs::path("/P/a.lrcat")), 1.0, signature(1), SnapshotStatus::Valid);
    DefaultCatalogSnapshot b(location(fs::path("/P/a.lrcat")), 1.0, signature(2), SnapshotStatus::Unset);
    DefaultCatalogSnapshot c(location(fs::path("/P/a.lrcat")), 2.0, signature(1));
    DefaultCatalogSnapshot d(location(std::nullopt), 1.0, signature(1));
    DefaultCatalogSnapshot e(location(std::nullopt), 1.0, signature(3));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_EQ(d, e);
}

TEST(CatalogSnapshot, ALocationWithoutURLIsNotSaved) {
    DataHome home;
    DefaultCatalogSnapshot snapshot(location(std::nullopt), 1.0, signature(1));
    try {
        snapshot.save(SnapshotStatus::Valid);
        ADD_FAILURE();
    } catch (const SnapshotError& e) {
        EXPECT_EQ(e.code(), SnapshotError::Code::snapshotSaveFailed);
        EXPECT_EQ(e.reason(), "CatalogSnapshot.Error.UnspecifiedLocation");
    }
    EXPECT_FALSE(fs::exists(home.snapshots()));
    EXPECT_EQ(snapshot.status(), SnapshotStatus::Unset);
}

TEST(CatalogSnapshot, AnUnknownStatusFailsToLoad) {
    DataHome home;
    DefaultCatalogSnapshot snapshot(location(fs::path("/P/b.lrcat")), 1.0, signature(1));
    auto url = snapshot.save(SnapshotStatus::Valid);
    std::ifstream in(url);
    auto json = nlohmann::json::parse(in);
    in.close();
    json["status"] = 2;
    std::ofstream(url) << json.dump();
    try {
        DefaultCatalogSnapshot::load(snapshot.catalogLocation());
        ADD_FAILURE();
    } catch (const SnapshotError& e) {
        EXPECT_EQ(e.code(), SnapshotError::Code::snapshotLoadFailed);
        ASSERT_TRUE(e.reason());
        EXPECT_EQ(e.reason()->rfind("An error occured when loading the snapshot: ", 0), 0u);
    }
}
