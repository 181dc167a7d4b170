#include <gtest/gtest.h>

#include <fstream>

#include "CatalogFixture.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/RepresentationDetails.h"
#include "Persistence/Models/App/Source/SourceDetails.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

Volume volumeAt(const std::string& url) {
    return Volume(1, "VOL", "Disk", url, Volume::BackupType::Unknown, false);
}

PathLocation locationAt(const std::string& relativePath) {
    return PathLocation(1, relativePath);
}

class ReadModels : public PersistenceTests::CatalogFixture {
protected:
    // A master in location 1 ("Photos" on the volume) with one version.
    std::int64_t addVersion(Database& db, const std::string& name, std::optional<std::int64_t> masterId = std::nullopt,
                            bool withMetadata = true) {
        auto metadataId = withMetadata ? std::optional(insertMetadata(db)) : std::nullopt;
        Representation r;
        r.internalUuid = "R-" + name;
        r.externalId = name;
        r.masterId = masterId ? *masterId : insertMaster(db, name, metadataId);
        r.sourceId = 1;
        r.metadataId = metadataId;
        insert(db, r);
        return *r.id;
    }
};

} // namespace

// ---- path locations

TEST(PathLocationValues, DerivedIdentifiersAndFullPaths) {
    EXPECT_EQ(PathLocation(3, "Photos/2021").uuid, PathLocation(3, "Photos/2021").uuid);
    EXPECT_NE(PathLocation(3, "Photos/2021").uuid, PathLocation(4, "Photos/2021").uuid);
    EXPECT_NE(PathLocation(std::nullopt, "x").uuid, PathLocation(std::nullopt, "x").uuid);
    PathLocation later(std::nullopt, "x");
    auto random = later.uuid;
    later.refreshUuid();
    EXPECT_EQ(later.uuid, random);
    later.volumeId = 3;
    later.refreshUuid();
    EXPECT_EQ(later.uuid, PathLocation(3, "x").uuid);

    PathLocationInfo info{locationAt(""), volumeAt("file:///Volumes/Disk/")};
    EXPECT_EQ(info.fullPath(std::string("a.jpg")), "/Volumes/Disk/a.jpg");
    info.pathlocation.relativePath = "Photos/2021";
    EXPECT_EQ(info.fullPath(std::string("a.jpg")), "/Volumes/Disk/Photos/2021/a.jpg");
    EXPECT_FALSE(info.fullPath(std::nullopt));
    info.volume.reset();
    EXPECT_EQ(info.fullPath(std::string("a.jpg")), "a.jpg");
}

TEST_F(ReadModels, PathLocationRows) {
    write([](Database& db) {
        PathLocation p(1, "Trips");
        insert(db, p);
        ASSERT_TRUE(p.id);
        auto back = fetchOne<PathLocation>(db, *p.id);
        EXPECT_EQ(back->uuid, p.uuid);
        EXPECT_FALSE(back->metaDataLastSyncDate);
        PathLocation orphan(std::nullopt, "nowhere");
        EXPECT_THROW(insert(db, orphan), DatabaseError);
        db.execute("DELETE FROM volume WHERE id = 1");
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM pathLocation"), 0);
    });
}

// ---- path details

TEST(PathDetailsValues, FileURLsAndTextPaths) {
    struct Case {
        bool volume;
        std::optional<std::string> location;
        std::optional<std::string> relativePath;
        std::optional<std::string> url;
        std::optional<std::string> path;
    };
    for (const auto& c : std::vector<Case>{
             {true, std::string("Pictures/2020"), std::string("a.jpg"), std::string("/Volumes/Disk/Pictures/2020/a.jpg"),
              std::string("/Volumes/Disk/Pictures/2020/a.jpg")},
             {true, std::string("Pictures/"), std::string("/a.jpg"), std::string("/Volumes/Disk/Pictures/a.jpg"),
              std::string("/Volumes/Disk/Pictures/a.jpg")},
             {true, std::string("Pictures"), std::nullopt, std::nullopt, std::nullopt},
             {true, std::nullopt, std::string("/Photos/a.jpg"), std::string("/Photos/a.jpg"), std::string("/Photos/a.jpg")},
             {false, std::string("Pictures"), std::string("/Photos/a.jpg"), std::string("/Photos/a.jpg"),
              std::string("/Photos/a.jpg")},
             // A relative path with nothing to anchor it never resolves against the working folder.
             {false, std::nullopt, std::string("Photos/a.jpg"), std::nullopt, std::string("Photos/a.jpg")}}) {
        PathDetails d;
        if (c.volume)
            d.volume = volumeAt("file:///Volumes/Disk");
        if (c.location)
            d.location = locationAt(*c.location);
        d.relativePath = c.relativePath;
        auto url = d.url();
        EXPECT_EQ(url ? std::optional(url->string()) : std::nullopt, c.url) << c.relativePath.value_or("-");
        PathDetailsOfReferencedObject r{std::string("M"), d.volume, d.location, d.relativePath};
        EXPECT_EQ(r.path(), c.path) << c.relativePath.value_or("-");
        EXPECT_EQ(r.pathDetails().relativePath, d.relativePath);
    }
}

TEST(PathDetailsValues, RelativePathsResolveAgainstTheSourceRootAndLinksAreFollowed) {
    TempDir dir;
    auto real = dir.path() / "real";
    std::filesystem::create_directories(real / "sub");
    std::ofstream(real / "sub" / "a.jpg") << "x";
    std::filesystem::create_symlink(real, dir.path() / "link");
    PathDetails d;
    d.relativePath = "sub/a.jpg";
    d.sourceRoot = dir.path() / "link";
    EXPECT_EQ(d.url(), std::filesystem::canonical(real / "sub" / "a.jpg"));

    PathDetails viaVolume{volumeAt(FileURL::text(dir.path())), locationAt("link/sub"), std::string("a.jpg"), std::nullopt};
    EXPECT_EQ(viaVolume.url(), std::filesystem::canonical(real / "sub" / "a.jpg"));
    PathDetailsOfReferencedObject text{std::nullopt, viaVolume.volume, viaVolume.location, viaVolume.relativePath};
    EXPECT_EQ(text.path(), (dir.path() / "link" / "sub" / "a.jpg").string()); // the link kept
}

TEST_F(ReadModels, PathDetailsOfMasters) {
    auto ids = write([&](Database& db) {
        auto located = insertMaster(db, "IMG_1.jpg");
        auto loose = insertMaster(db, "IMG_2.jpg");
        db.execute("UPDATE master SET locationId = NULL WHERE id = ?", arguments(loose));
        return std::pair{located, loose};
    });
    auto d = read([&](Database& db) { return PathDetails::fetch(db, ids.first); });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->relativePath, "IMG_1.jpg");
    EXPECT_EQ(d->location->relativePath, "Photos");
    EXPECT_EQ(d->volume->uuid, "VOL");
    EXPECT_EQ(d->url(), std::filesystem::path("/Volumes/Disk/Photos/IMG_1.jpg"));
    auto loose = read([&](Database& db) { return PathDetails::fetch(db, ids.second); });
    EXPECT_FALSE(loose->location);
    EXPECT_TRUE(loose->volume);
    // The source is a catalog file at /cat.lrcat: its folder is the root.
    EXPECT_EQ(loose->sourceRoot, std::filesystem::path("/"));
    EXPECT_EQ(loose->url(), std::filesystem::path("/IMG_2.jpg"));
    auto byUuid = read([](Database& db) { return PathDetailsOfReferencedObject::fetch(db, std::string("IMG_1.jpg-int")); });
    ASSERT_TRUE(byUuid);
    EXPECT_EQ(byUuid->internalUuid, "IMG_1.jpg-int");
    EXPECT_EQ(byUuid->path(), "/Volumes/Disk/Photos/IMG_1.jpg");
    EXPECT_FALSE(read([](Database& db) { return PathDetailsOfReferencedObject::fetch(db, std::int64_t(999)); }));
    // A missing volume row leaves the volume absent.
    connection->dbPool().writeWithoutTransaction([&](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        db.execute("UPDATE master SET volumeId = 77 WHERE id = ?", arguments(ids.first));
        db.execute("PRAGMA foreign_keys = ON");
    });
    auto offVolume = read([&](Database& db) { return PathDetails::fetch(db, ids.first); });
    EXPECT_FALSE(offVolume->volume);
    EXPECT_EQ(offVolume->url(), std::filesystem::path("/IMG_1.jpg"));
    Platform::JSON j = *d;
    EXPECT_EQ(j.get<PathDetails>().location->uuid, d->location->uuid);
}

// ---- representation details

TEST_F(ReadModels, DetailsWithoutJoinsHoldOnlyTheRepresentation) {
    write([&](Database& db) { addVersion(db, "a.jpg"); });
    auto all = read([](Database& db) { return RepresentationDetails::fetchAll(db, {}); });
    ASSERT_EQ(all.size(), 1u);
    const auto& d = all[0];
    EXPECT_EQ(d.representation.externalId, "a.jpg");
    EXPECT_FALSE(d.metadataDetails);
    EXPECT_FALSE(d.masterPathDetails);
    EXPECT_FALSE(d.parentsNodesIds);
    EXPECT_FALSE(d.parentsKeywordsIds);
    EXPECT_FALSE(d.representationDates);
    EXPECT_FALSE(d.ancestorsNodesIds);
    EXPECT_FALSE(d.ancestorsKeywordsIds);
    EXPECT_FALSE(d.representationFaces);
    EXPECT_FALSE(d.albumsIds);
    EXPECT_FALSE(d.masterUrl());
}

TEST_F(ReadModels, JoinedAndPrefetchedParts) {
    write([&](Database& db) {
        auto id = addVersion(db, "a.jpg");
        addVersion(db, "b.jpg", std::nullopt, false);
        db.execute("INSERT INTO node (id, externalId, name, type, sourceId) VALUES (1, 'N1', 'n', 1, 1), (2, 'N2', "
                   "'n', 1, 1)");
        db.execute("INSERT INTO keyword (id, externalId, name, sourceId) VALUES (5, 'K', 'k', 1)");
        db.execute("INSERT INTO face (id, externalId, name, sourceId) VALUES (9, 'F', 'f', 1)");
        db.execute("INSERT INTO representationNode VALUES (?, 1), (?, 2)", arguments(id, id));
        db.execute("INSERT INTO representationKeyword VALUES (?, 5)", arguments(id));
        db.execute("INSERT INTO representationFace (representationId, faceId, box, confidence, rotation) VALUES (?, 9, "
                   "'0.1000:0.1000:0.1000:0.1000', 0.5, 90)",
                   arguments(id));
        auto dates = RepresentationDates::make(*Platform::dateFromDatabaseString("2020-02-02"), 1, id);
        insert(db, dates);
    });
    RepresentationDetails::Request request;
    request.metadataDetails = RepresentationDetails::Request::Join::optional;
    request.masterPathDetails = RepresentationDetails::Request::Join::optional;
    request.representationDates = RepresentationDetails::Request::Join::optional;
    request.includingParentsNodesIds().includingParentsKeywordsIds().includingRepresentationFaces();
    request.where = "\"representation\".\"externalId\" IN ('a.jpg', 'b.jpg') ORDER BY \"representation\".\"id\"";
    auto all = read([&](Database& db) { return RepresentationDetails::fetchAll(db, request); });
    ASSERT_EQ(all.size(), 2u);
    const auto& a = all[0];
    EXPECT_EQ(a.parentsNodesIds, (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(a.parentsKeywordsIds, (std::set<std::int64_t>{5}));
    ASSERT_TRUE(a.representationFaces);
    ASSERT_EQ(a.representationFaces->size(), 1u);
    EXPECT_EQ((*a.representationFaces)[0].faceId, 9);
    EXPECT_FALSE((*a.representationFaces)[0].box); // only the face id is read
    EXPECT_EQ(a.representationDates->captureYearDate, 2020);
    ASSERT_TRUE(a.metadataDetails);
    EXPECT_EQ(a.metadataDetails->metadata.id, a.representation.metadataId);
    EXPECT_EQ(a.masterUrl(), std::filesystem::path("/Volumes/Disk/Photos/a.jpg"));
    const auto& b = all[1];
    EXPECT_FALSE(b.metadataDetails); // optional join, no metadata row
    EXPECT_EQ(b.parentsNodesIds, std::set<std::int64_t>{}); // prefetched: empty, not absent
    EXPECT_EQ(b.representationFaces, std::vector<RepresentationFace>{});
    EXPECT_FALSE(b.representationDates);

    request.metadataDetails = RepresentationDetails::Request::Join::required;
    EXPECT_EQ(read([&](Database& db) { return RepresentationDetails::fetchAll(db, request); }).size(), 1u);

    // A master whose path column is NULL gives no master URL.
    write([](Database& db) { db.execute("UPDATE master SET masterPath = NULL"); });
    request.metadataDetails = RepresentationDetails::Request::Join::none;
    auto noPath = read([&](Database& db) { return RepresentationDetails::fetchAll(db, request); });
    EXPECT_TRUE(noPath[0].masterPathDetails);
    EXPECT_FALSE(noPath[0].masterUrl());

    Platform::JSON j = a;
    auto back = j.get<RepresentationDetails>();
    EXPECT_EQ(back.parentsNodesIds, a.parentsNodesIds);
    EXPECT_FALSE(back.ancestorsNodesIds); // missing key: absent
    EXPECT_THROW(Platform::JSON::object().get<RepresentationDetails>(), Platform::DecodingError);
}

TEST(RepresentationDetailsValues, BuiltFromParts) {
    RepresentationDetails d(Representation(), std::nullopt, std::nullopt, std::set<std::int64_t>{},
                            std::set<std::int64_t>{}, std::nullopt, std::nullopt);
    EXPECT_EQ(d.ancestorsNodesIds, std::set<std::int64_t>{});
    EXPECT_EQ(d.ancestorsKeywordsIds, std::set<std::int64_t>{});
    EXPECT_FALSE(d.albumsIds);
    Platform::JSON j = d;
    EXPECT_TRUE(j.contains("ancestorsNodesIds"));
    EXPECT_FALSE(j.contains("albumsIds"));
}

TEST_F(ReadModels, RepresentationWithItsMetadataRow) {
    write([&](Database& db) { addVersion(db, "a.jpg"); });
    auto rows = read([](Database& db) {
        std::vector<RepresentationWithMetadata> out;
        db.forEachRow(RepresentationWithMetadata::requestSQL(), {}, [&](const Row& row) {
            out.push_back(RepresentationWithMetadata::decode(row.withScopes(RepresentationWithMetadata::scopes())));
        });
        return out;
    });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].representation.metadataId, rows[0].metadata.id);
    EXPECT_THROW(RepresentationWithMetadata::decode(Row{{"id", toDatabaseValue(1)}}), RowDecodingError);
    EXPECT_THROW(Platform::JSON({{"representation", Representation()}}).get<RepresentationWithMetadata>(),
                 Platform::DecodingError);
}

// ---- master and instant details

TEST(MasterDetailsValues, FullPath) {
    MasterDetails d;
    d.master.masterPath = "IMG_1.CR2";
    d.volume = volumeAt("file:///Volumes/Disk/");
    d.pathLocation = locationAt("Photos/2021");
    EXPECT_EQ(d.fullPath(), "/Volumes/Disk/Photos/2021/IMG_1.CR2");
    d.pathLocation.reset();
    EXPECT_EQ(d.fullPath(), "IMG_1.CR2");
    d.pathLocation = locationAt("Photos/2021");
    d.master.masterPath.reset();
    EXPECT_FALSE(d.fullPath());
    EXPECT_THROW(MasterDetails::decode(Row{}, std::nullopt), RowDecodingError);
}

TEST_F(ReadModels, MastersWithTheirVersionsAndInstants) {
    write([&](Database& db) {
        auto master = insertMaster(db, "m1.jpg");
        addVersion(db, "v1", master, false);
        addVersion(db, "v2", master, false);
        insertMaster(db, "empty.jpg");
    });
    auto masters = read([](Database& db) {
        return MasterDetails::fetchAll(db, "\"master\".\"id\" > 0 ORDER BY \"master\".\"id\"", {},
                                       RepresentationDetails::Request{}.includingParentsNodesIds());
    });
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_EQ(masters[0].representationsDetails.size(), 2u);
    EXPECT_EQ(masters[0].representationsDetails[0].parentsNodesIds, std::set<std::int64_t>{});
    EXPECT_EQ(masters[0].volume->uuid, "VOL");
    EXPECT_EQ(masters[0].pathLocation->relativePath, "Photos");
    EXPECT_EQ(masters[0].fullPath(), "/Volumes/Disk/Photos/m1.jpg");
    EXPECT_TRUE(masters[1].representationsDetails.empty());
    Platform::JSON j = masters[0];
    EXPECT_EQ(j.get<MasterDetails>().representationsDetails.size(), 2u);

    MasterDetails three = masters[0];
    three.representationsDetails.push_back(masters[0].representationsDetails[0]);
    InstantDetails instant{Instant::defaultInstant(), {masters[0], three}};
    auto versions = instant.representationsDetails();
    ASSERT_EQ(versions.size(), 5u);
    EXPECT_EQ(versions[0].representation.externalId, "v1");
    EXPECT_TRUE((InstantDetails{Instant::defaultInstant(), {}}.representationsDetails().empty()));
    Platform::JSON encoded = instant;
    EXPECT_EQ(encoded.at("mastersDetails").size(), 2u);
    EXPECT_TRUE(encoded.contains("instant"));
}

// ---- source details

TEST(SourceDetailsValues, KeyedDocument) {
    Source source(SourceStatus::active, "file:///nowhere.lrcat", 1);
    SourceDetails fresh(source);
    Platform::JSON j = fresh;
    EXPECT_EQ(j.at("mastersDetails"), Platform::JSON::array());
    SourceDetails unset(source, {}, {}, {}, std::nullopt);
    Platform::JSON k = unset;
    EXPECT_FALSE(k.contains("mastersDetails"));
    EXPECT_FALSE(k.get<SourceDetails>().mastersDetails);
    auto noFaces = j;
    noFaces.erase("faces");
    EXPECT_THROW(noFaces.get<SourceDetails>(), Platform::DecodingError);
    EXPECT_EQ(SourceDetails::databaseTableName, std::string("sourceDetails"));
}

TEST_F(ReadModels, SourceDetailsFromCarriedRows) {
    write([](Database& db) {
        db.execute("INSERT INTO node (id, externalId, name, type, sourceId) VALUES (1, 'N1', 'n', 1, 1)");
    });
    auto details = read([](Database& db) {
        SourceDetails::Carried carried{{"nodes", db.fetchAll("SELECT * FROM node")}, {"keywords", {}}, {"faces", {}}};
        return SourceDetails::decode(*db.fetchOne("SELECT * FROM source WHERE id = 1"), carried);
    });
    EXPECT_EQ(details.source.id, 1);
    ASSERT_EQ(details.nodes.size(), 1u);
    EXPECT_EQ(details.nodes[0].externalId, "N1");
    EXPECT_THROW(read([](Database& db) {
                     return SourceDetails::decode(*db.fetchOne("SELECT * FROM source"), {{"nodes", {}}, {"keywords", {}}});
                 }),
                 RowDecodingError);
}
