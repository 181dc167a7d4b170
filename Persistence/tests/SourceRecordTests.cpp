#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

#include "CatalogFixture.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

class SourceRecords : public PersistenceTests::CatalogFixture {};

Source savedSource(Database& db, const std::string& url, SourceType type = SourceType::Lightroom) {
    Source s(SourceStatus::inactive, url, 1);
    s.type = type;
    insert(db, s);
    return s;
}

} // namespace

// ---- Source

TEST(SourceValues, NewSourceForACatalogFile) {
    TempDir dir;
    auto catalogs = dir.path() / "Catalogs";
    std::filesystem::create_directories(catalogs);
    std::ofstream(catalogs / "Photos.lrcat") << "x";
    std::filesystem::create_symlink(catalogs, dir.path() / "Link");
    Source s(SourceStatus::inactive, FileURL::text(dir.path() / "Link" / "Photos.lrcat"), std::nullopt);
    EXPECT_EQ(s.name, "Photos");
    EXPECT_EQ(s.type, SourceType::Unknown);
    EXPECT_EQ(s.isDemo, false);
    EXPECT_EQ(s.lastIngestionStatus, SourceIngestionStatus::pristine);
    EXPECT_EQ(s.sourceSubType, SourceSubType::UserSource);
    EXPECT_EQ(s.internalUuid(), s.externalId());
    EXPECT_EQ(s.internalUuid().size(), 36u);
    EXPECT_FALSE(s.id);
    // Symbolic links of the location are resolved.
    EXPECT_EQ(s.url, FileURL::text(std::filesystem::canonical(catalogs) / "Photos.lrcat"));
    EXPECT_TRUE(s.urlBookmarkData);
}

TEST(SourceValues, NamesDropOneExtension) {
    for (auto [url, name] : std::vector<std::pair<std::string, std::string>>{
             {"file:///Volumes/Disk/Photos.lrcat", "Photos"},
             {"file:///Volumes/Disk/Trip%202019/", "Trip 2019"},
             {"file:///Volumes/Disk/Trip.2019", "Trip"}})
        EXPECT_EQ(Source(SourceStatus::inactive, url, std::nullopt).name, name) << url;
}

TEST(SourceValues, ASourceThatCannotBeBookmarkedIsStillCreated) {
    Source s(SourceStatus::active, "file:///nowhere/at/all/Missing.lrcat", 3);
    EXPECT_FALSE(s.urlBookmarkData);
    EXPECT_EQ(s.volumeId, 3);
    EXPECT_EQ(s.status, SourceStatus::active);
}

TEST(SourceValues, SavedSourcesAreEqualByIdAndUnsavedOnesNeverCollapse) {
    Source a(SourceStatus::inactive, "file:///a.lrcat", std::nullopt);
    Source b(SourceStatus::inactive, "file:///b.lrcat", std::nullopt);
    EXPECT_NE(a, b); // two different unsaved sources
    Source copy = a;
    EXPECT_EQ(a, copy);
    std::unordered_set<Source> unsaved{a, b, copy};
    EXPECT_EQ(unsaved.size(), 2u);
    a.id = 5;
    b.id = 5;
    b.name = "Other";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Source>()(a), std::hash<Source>()(b));
    copy.id.reset();
    EXPECT_NE(a, copy); // saved and unsaved
}

TEST(SourceValues, InfoFillsTheLegacyIdentifierOnlyWhenItDecodes) {
    Source s(SourceStatus::inactive, "file:///a.lrcat", std::nullopt);
    s.setInfo(Source::SourceUserInfo{std::string("LEGACY"), true, std::nullopt});
    EXPECT_EQ(s.legacyUUID(), "LEGACY");
    EXPECT_EQ(s.userInfo()->pendingInternalUUID, true);
    s.setInfo(std::string("not json"));
    EXPECT_EQ(s.legacyUUID(), "LEGACY");
    EXPECT_FALSE(s.userInfo());
    s.setInfo(std::string("{\"faceKeywordsRoot\":\"People\"}"));
    EXPECT_FALSE(s.legacyUUID()); // the document has none
    EXPECT_EQ(s.userInfo()->faceKeywordsRoot, "People");
    EXPECT_EQ(Platform::JSON(*s.userInfo()).dump(), "{\"faceKeywordsRoot\":\"People\"}");
}

TEST(SourceValues, IdentifiersStayEqualForFileSystemKinds) {
    for (auto [type, linked] : std::vector<std::pair<SourceType, bool>>{{SourceType::Finder, true},
                                                                        {SourceType::GooglePhotos, true},
                                                                        {SourceType::iMovie, true},
                                                                        {SourceType::Lightroom, false}}) {
        Source s(SourceStatus::inactive, "file:///a", std::nullopt);
        s.type = type;
        s.setExternalId("EXT");
        EXPECT_EQ(s.internalUuid() == "EXT", linked);
        s.setInternalUuid("INT");
        EXPECT_EQ(s.externalId() == "INT", linked);
    }
}

TEST(SourceValues, DerivedValues) {
    Source s(SourceStatus::inactive, "file:///Photos.lrcat", std::nullopt);
    EXPECT_EQ(s.displayName(), "Photos");
    s.customName = "Holidays";
    EXPECT_EQ(s.displayName(), "Holidays");
    s.lastIngestionStatus = SourceIngestionStatus::finished;
    EXPECT_FALSE(s.hasCompletedIngestion());
    s.lastIngestionDate = Platform::now();
    EXPECT_TRUE(s.hasCompletedIngestion());
    s.lastIngestionStatus = SourceIngestionStatus::generateThumbnailsSuccess;
    EXPECT_FALSE(s.hasCompletedIngestion());
    s.type = SourceType::LightroomCloud;
    EXPECT_TRUE(s.isCloudSource());

    // The identifier is derived from the legacy identifier when there is one.
    auto plain = s.stableIdentifier("V1");
    EXPECT_EQ(plain, s.stableIdentifier("V1"));
    EXPECT_NE(plain, s.stableIdentifier("V2"));
    s.setInfo(Source::SourceUserInfo{std::string("OLD"), std::nullopt, std::nullopt});
    EXPECT_NE(s.stableIdentifier("V1"), plain);
    Source other(SourceStatus::inactive, "file:///x", std::nullopt);
    other.setInfo(Source::SourceUserInfo{std::string("OLD"), std::nullopt, std::nullopt});
    EXPECT_EQ(other.stableIdentifier("V1"), s.stableIdentifier("V1"));
}

TEST(SourceValues, CaptureOneSessionsOpenTheirSessionDatabase) {
    TempDir dir;
    auto session = dir.path() / "Shoot";
    std::filesystem::create_directories(session);
    std::ofstream(session / "notes.txt") << "x";
    Source s(SourceStatus::inactive, FileURL::text(session), std::nullopt);
    s.type = SourceType::CaptureOneSession;
    EXPECT_EQ(s.resolvedCatalogURL(), s.url);
    std::ofstream(session / "Shoot.cosessiondb") << "x";
    EXPECT_EQ(s.resolvedCatalogURL(), FileURL::text(std::filesystem::canonical(session) / "Shoot.cosessiondb"));
    Source direct(SourceStatus::inactive, FileURL::text(session / "Shoot.cosessiondb"), std::nullopt);
    direct.type = SourceType::CaptureOneSession;
    EXPECT_EQ(direct.resolvedCatalogURL(), direct.url);
    s.type = SourceType::CaptureOne;
    EXPECT_EQ(s.resolvedCatalogURL(), s.url);
}

TEST(SourceValues, KeyedDocument) {
    Source s(SourceStatus::active, "file:///nowhere.lrcat", 1);
    s.setInfo(Source::SourceUserInfo{std::string("L"), std::nullopt, std::nullopt});
    Platform::JSON j = s;
    EXPECT_FALSE(j.contains("customName"));
    EXPECT_FALSE(j.contains("legacyUUID"));
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j.at("status"), 1);
    auto back = j.get<Source>();
    EXPECT_EQ(back.internalUuid(), s.internalUuid());
    EXPECT_EQ(back.info(), s.info());
    EXPECT_FALSE(back.legacyUUID()); // decoding stores info directly
    j["type"] = 8;
    EXPECT_THROW(j.get<Source>(), Platform::DecodingError);
    EXPECT_EQ(Source::codingKeys()[2], std::string("externalId"));
    EXPECT_EQ(Source::codingKeys()[15], std::string("customName"));
    EXPECT_FALSE(Source::Columns::named("isDemo"));
    EXPECT_EQ(Source::Columns::all().size(), 12u);
}

TEST_F(SourceRecords, RowsRoundTripAndRejectUnknownRawValues) {
    auto [saved, back] = write([](Database& db) {
        auto s = savedSource(db, "file:///cat2.lrcat");
        return std::pair{s, fetchOne<Source>(db, *s.id)};
    });
    ASSERT_TRUE(saved.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(recordToJSON(*back), recordToJSON(saved));
    write([](Database& db) { db.execute("UPDATE source SET isDemo = NULL, info = '{\"legacyUUID\":\"L\"}' WHERE id = 1"); });
    auto demo = read([](Database& db) { return fetchOne<Source>(db, 1); });
    EXPECT_FALSE(demo->isDemo);
    EXPECT_FALSE(demo->legacyUUID());
    write([&](Database& db) { update(db, *demo); });
    EXPECT_FALSE(read([](Database& db) { return db.fetchValue<bool>("SELECT isDemo FROM source WHERE id = 1"); }));
    for (const char* sql : {"UPDATE source SET type = 0 WHERE id = 1", "UPDATE source SET type = 21 WHERE id = 1",
                            "UPDATE source SET type = 1, status = 5 WHERE id = 1",
                            "UPDATE source SET status = 1, sourceSubType = 3 WHERE id = 1",
                            "UPDATE source SET sourceSubType = 0, lastIngestionStatus = 15 WHERE id = 1"}) {
        write([&](Database& db) { db.execute(sql); });
        EXPECT_THROW(read([](Database& db) { return fetchOne<Source>(db, 1); }), RowDecodingError) << sql;
    }
}

TEST_F(SourceRecords, AssociationsReachVolumeRepresentationsAndFinderFiles) {
    write([&](Database& db) {
        db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES "
                   "('S1', '2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000')");
        FinderFile f;
        f.uuid = "F1";
        f.nodeUuid = "N1";
        f.catalogIntegrityUuid = "S1";
        f.name = "a.jpg";
        f.creationDate = *Platform::dateFromDatabaseString("2020-02-02 00:00:00");
        insert(db, f);
        EXPECT_TRUE(f.id);
    });
    auto names = read([](Database& db) {
        return db.fetchValues<std::string>("SELECT finderFiles.name FROM source" +
                                           Source::Associations::finderFiles().joinSQL("source", true));
    });
    EXPECT_EQ(names, std::vector<std::string>{"a.jpg"});
    auto volume = read([](Database& db) {
        return db.fetchValue<std::string>("SELECT volume.uuid FROM source" +
                                          Source::Associations::volume().joinSQL("source", true));
    });
    EXPECT_EQ(volume, "VOL");
    using A = Source::Associations;
    for (const Association* a : {&A::masters(), &A::nodes(), &A::keywords(), &A::faces(), &A::representations(),
                                 &A::sourceFileSystemFolders(), &A::fileSystemFolders()})
        EXPECT_NO_THROW(read([&](Database& db) { return db.fetchAll("SELECT 1 FROM source" + a->joinSQL("source", false)); }))
            << a->key;
}

// ---- Source value types

TEST(SourceValueTypes, KindsAndTheirRules) {
    EXPECT_FALSE(SourceTypes::fromRawValue(8));
    EXPECT_FALSE(SourceTypes::fromRawValue(0));
    EXPECT_FALSE(SourceTypes::fromRawValue(21));
    EXPECT_FALSE(SourceTypes::fromRawValue((std::int64_t(1) << 32) + 1)); // not read as 1 through truncation
    EXPECT_EQ(SourceTypes::fromRawValue(9), SourceType::Unknown);
    EXPECT_EQ(SourceTypes::allCases().size(), 19u);
    EXPECT_EQ(SourceTypes::allCases().front(), SourceType::Lightroom);
    EXPECT_EQ(SourceTypes::allCases().back(), SourceType::AdobePremierePro);
    using C = CatalogKit::CatalogTypeID;
    EXPECT_EQ(SourceTypes::catalogType(SourceType::Unknown).rawValue, 0);
    EXPECT_EQ(SourceTypes::fromCatalogType(CatalogKit::CatalogType(C::Unknown)), SourceType::Unknown);
    for (auto id : {C::Luminar2018, C::Luminar3, C::Luminar4})
        EXPECT_EQ(SourceTypes::fromCatalogType(CatalogKit::CatalogType(id)), SourceType::Luminar);
    EXPECT_EQ(SourceTypes::catalogType(SourceType::Luminar).rawValue, 11);
    EXPECT_EQ(SourceTypes::fromCatalogType(CatalogKit::CatalogType(C::DaVinciResolve)), SourceType::Unknown);
    for (auto type : SourceTypes::allCases())
        if (type != SourceType::Unknown) {
            EXPECT_EQ(SourceTypes::fromCatalogType(SourceTypes::catalogType(type)), type);
        }
    EXPECT_TRUE(SourceTypes::isCaptureOne(SourceType::CaptureOneSession));
    EXPECT_FALSE(SourceTypes::isCloud(SourceType::GooglePhotos));
    EXPECT_EQ(SourceTypes::thumbnailRotationPolicy(SourceType::Finder), ThumbnailRotationPolicy::ApplyUserRotation);
    EXPECT_EQ(SourceTypes::thumbnailRotationPolicy(SourceType::MediaPro), ThumbnailRotationPolicy::ApplyMasterRotation);
    EXPECT_EQ(SourceTypes::thumbnailRotationPolicy(SourceType::NewApplePhotos), ThumbnailRotationPolicy::NoRotation);
    EXPECT_EQ(SourceTypes::representationType(SourceType::Lightroom), RepresentationType::VirtualCopy);
    EXPECT_EQ(SourceTypes::representationType(SourceType::CaptureOneSession), RepresentationType::Variant);
    EXPECT_EQ(SourceTypes::representationType(SourceType::Instagram), RepresentationType::Web);
}

TEST(SourceValueTypes, StatusesAndTexts) {
    EXPECT_EQ(SourceStatuses::listedStatuses(),
              (std::set<SourceStatus>{SourceStatus::active, SourceStatus::processing, SourceStatus::cancelled}));
    EXPECT_EQ(SourceStatuses::text(SourceStatus::cancelled), "cancelled");
    EXPECT_FALSE(SourceStatuses::fromRawValue(5));
    EXPECT_EQ(SourceIngestionStatuses::text(*SourceIngestionStatuses::fromRawValue(8)), "processSourceStructureSuccess");
    EXPECT_FALSE(SourceIngestionStatuses::fromRawValue(15));
    EXPECT_EQ(SourceSubTypes::text(SourceSubType::Workfolder), "work folder");
    EXPECT_EQ(SourceSubTypes::text(SourceSubType::HiddenManagedSource), "hidden");
    EXPECT_FALSE(SourceSubTypes::fromRawValue(3));
}

// ---- Volume and source volumes

TEST(VolumeValues, IdentityAndConstruction) {
    Volume a(1, "U", "Disk", "file:///Volumes/Disk/", Volume::BackupType::Backup, true);
    Volume b(1, "U", "Other", "file:///Volumes/Disk/", Volume::BackupType::NotABackup, false);
    EXPECT_EQ(a, b);
    b.url = "file:///Volumes/Other/";
    EXPECT_NE(a, b);
    EXPECT_NE(Volume(), Volume()); // fresh random UUIDs
    struct FakeCatalogVolume {
        std::filesystem::path volumeURL() const { return "/media/disk"; }
        std::string name() const { return "disk"; }
        std::string volumeUUID() const { return "1234-ABCD"; }
    };
    auto v = Volume::fromCatalogVolume(FakeCatalogVolume{});
    EXPECT_EQ(v.uuid, "1234-ABCD");
    EXPECT_EQ(v.url, "file:///media/disk/");
    EXPECT_EQ(v.backupType, Volume::BackupType::Unknown);
    EXPECT_EQ(v.isDemo, false);
    EXPECT_FALSE(v.id);
    Platform::JSON j = v;
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j.get<Volume>(), v);
    EXPECT_EQ(Volume::Columns::named("url"), "url");
    EXPECT_FALSE(Volume::Columns::named("backupType"));
}

TEST_F(SourceRecords, VolumeAndSourceVolumeRows) {
    write([](Database& db) {
        db.execute("UPDATE volume SET backupType = 2, isDemo = NULL WHERE id = 1");
        auto v = fetchOne<Volume>(db, 1);
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->isDemo);
        Volume second = Volume::make("/media/x", "x", "UUID-X");
        insert(db, second);
        EXPECT_TRUE(second.id);
        SourceVolume root{1, 1, SourceVolume::Types::root};
        insert(db, root);
        // One link per source and volume, whatever its role: the schema keeps the last one.
        SourceVolume again{1, 1, SourceVolume::Types::master};
        insert(db, again);
        auto links = fetchAll<SourceVolume>(db);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0], again);
        db.execute("UPDATE sourceVolume SET type = 2");
        EXPECT_THROW(fetchAll<SourceVolume>(db), RowDecodingError);
        db.execute("UPDATE volume SET backupType = 3 WHERE id = 1");
        EXPECT_THROW(fetchOne<Volume>(db, 1), RowDecodingError);
        db.execute("UPDATE volume SET backupType = 0 WHERE id = 1");
        EXPECT_EQ(db.fetchValues<std::string>("SELECT sources.name FROM volume" +
                                              Volume::Associations::sources().joinSQL("volume", true)),
                  std::vector<std::string>{"LR"});
        EXPECT_EQ(db.fetchValue<std::string>("SELECT volume.uuid FROM sourceVolume" +
                                             SourceVolume::Associations::volume().joinSQL("sourceVolume", true)),
                  "VOL");
    });
    // A second volume with the same uuid is refused.
    EXPECT_THROW(write([](Database& db) {
                     Volume duplicate = Volume::make("/media/y", "y", "UUID-X");
                     insert(db, duplicate);
                 }),
                 DatabaseError);
    EXPECT_EQ(read([](Database& db) { return db.fetchValue<int>("SELECT COUNT(*) FROM volume WHERE uuid = 'UUID-X'"); }), 1);
}

// ---- Finder files

TEST_F(SourceRecords, FinderFilesJoinTheirSourceByInternalUuid) {
    // The schema would refuse a file of an unknown integrity record: built with its checks off.
    connection->dbPool().writeWithoutTransaction([](Database& db) {
        setForeignKeysEnabled(db, false);
        db.execute("UPDATE source SET externalId = 'EXT-S' WHERE id = 1");
        db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES "
                   "('S1', '2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000'), "
                   "('EXT-S', '2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000')");
        for (const char* owner : {"S1", "EXT-S"}) {
            FinderFile f;
            f.uuid = std::string("F-") + owner;
            f.nodeUuid = "N";
            f.catalogIntegrityUuid = owner;
            f.name = owner;
            f.type = FinderFile::FileType::folder;
            f.nodeUuidCanBeReused = true;
            insert(db, f);
        }
        setForeignKeysEnabled(db, true);
    });
    auto joined = read([](Database& db) {
        return db.fetchValues<std::string>("SELECT finderFile.name FROM finderFile" +
                                           FinderFile::Associations::source().joinSQL("finderFile", true));
    });
    EXPECT_EQ(joined, std::vector<std::string>{"S1"});
    auto files = read([](Database& db) {
        return fetchAll<FinderFile>(db, "WHERE creationDate < ?", arguments(*Platform::dateFromDatabaseString("2000-01-01")));
    });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].type, FinderFile::FileType::folder);
    EXPECT_FALSE(files[0].nodeUuidCanBeReused); // the table does not keep it
    EXPECT_EQ(FinderFile::Columns::all().size(), 8u);
    EXPECT_FALSE(FinderFile::Columns::named("creationDate"));
    EXPECT_EQ(FinderFile::sourceForeignKey().destinationColumn, "internalUuid");
    write([](Database& db) { db.execute("UPDATE finderFile SET type = 5"); });
    EXPECT_THROW(read([](Database& db) { return fetchAll<FinderFile>(db); }), RowDecodingError);
}

// ---- Nodes

TEST(NodeValues, NodesFromCatalogItems) {
    struct Case {
        std::string name;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{"Summer\nTrip", "Summer, Trip"},
                                           {"Summer\r\n\r\nTrip", "Summer, Trip"},
                                           {"Summer\u2028Trip\u0085Again", "Summer, Trip, Again"},
                                           {"One line", "One line"},
                                           {"\n\r\n", ""}}) {
        Node::Organizable item{"E1", std::string("P"), c.name, 3};
        auto node = Node::fromEntity(item, 7);
        EXPECT_EQ(node.name, c.expected) << c.name;
        EXPECT_FALSE(node.id);
        EXPECT_FALSE(node.parentId);
        EXPECT_EQ(node.sourceId, 7);
        EXPECT_EQ(node.parentExternalId, "P");
        EXPECT_EQ(node.orderNumber, 3);
    }
    auto typeOf = [](Node::Organizable item) { return Node::fromEntity(item, std::nullopt).type; };
    Node::Organizable both{"E", std::nullopt, "n", std::nullopt};
    both.isEvent = both.isAlbum = true;
    EXPECT_EQ(typeOf(both), Node::NodeType::event);
    Node::Organizable albumFolder{"E", std::nullopt, "n", std::nullopt};
    albumFolder.isAlbum = albumFolder.isOrganizationFolder = true;
    EXPECT_EQ(typeOf(albumFolder), Node::NodeType::album);
    Node::Organizable bin{"E", std::nullopt, "n", std::nullopt};
    bin.isVideoAppBin = bin.isProject = true;
    EXPECT_EQ(typeOf(bin), Node::NodeType::videoAppBin);
    EXPECT_EQ(typeOf(Node::Organizable{"E", std::nullopt, "n", std::nullopt}), Node::NodeType::unknown);
    EXPECT_EQ(Node::Columns::all().size(), 7u);
    EXPECT_FALSE(Node::Columns::named("orderNumber"));
}

TEST_F(SourceRecords, NodesAreStoredAndQueriedWithTheirSource) {
    write([](Database& db) {
        auto root = Node::fromEntity({"ROOT", std::nullopt, "Catalog", std::nullopt}, 1);
        root.type = Node::NodeType::catalog;
        insert(db, root);
        ASSERT_TRUE(root.id);
        auto child = Node::fromEntity({"C1", std::string("ROOT"), "Album", 4}, 1);
        child.parentId = root.id;
        insert(db, child);
        auto back = fetchOne<Node>(db, *child.id);
        EXPECT_EQ(back->orderNumber, 4);
        EXPECT_EQ(*back, child);
        auto ofSource = fetchAllSQL<Node>(db, "SELECT node.* FROM node" + Node::Associations::source().joinSQL("node", true) +
                                                  " WHERE source.internalUuid = ? ORDER BY node.id",
                                          arguments("S1"));
        EXPECT_EQ(ofSource.size(), 2u);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT nodes.externalId FROM node" +
                                             Node::Associations::children().joinSQL("node", true)),
                  "C1");
        EXPECT_EQ(db.fetchValue<std::string>("SELECT volume.uuid FROM node" +
                                             Node::Associations::volume().joinSQL("node", true) + " LIMIT 1"),
                  "VOL");
        db.execute("UPDATE node SET type = 7 WHERE id = ?", arguments(*child.id));
        EXPECT_THROW(fetchOne<Node>(db, *child.id), RowDecodingError);
    });
}

TEST(NodeValues, EqualityAndKeyedForm) {
    Node a{1, "E", std::nullopt, "A", Node::NodeType::album, std::nullopt, 1, std::nullopt};
    Node b = a;
    b.name = "B";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Node>()(a), std::hash<Node>()(b));
    b.id = 2;
    EXPECT_NE(a, b);
    Platform::JSON j = a;
    EXPECT_EQ(j.at("type"), 3);
    EXPECT_FALSE(j.contains("parentId"));
    EXPECT_EQ(j.get<Node>(), a);
    j["type"] = 7;
    EXPECT_THROW(j.get<Node>(), Platform::DecodingError);
}
