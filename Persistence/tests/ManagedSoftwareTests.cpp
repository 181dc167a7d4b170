#include <gtest/gtest.h>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/ManagedSoftware/ManagedSoftwareDetails.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Workspace/Workspace.h"

using namespace Persistence;
using namespace CorePersistence;
using Software = ManagedSoftware::Software;

namespace {

// A workspace that knows the given identifiers as installed programs.
Platform::Workspace workspaceWith(std::vector<std::string> identifiers) {
    Platform::Workspace::ApplicationMap map;
    for (auto& id : identifiers)
        map[id] = "/bin/sh";
    return Platform::Workspace(map, [](const std::string&, const std::vector<std::string>&) { return false; });
}

} // namespace

TEST(ManagedSoftwareKinds, RawValuesRunToElevenThenUnknown) {
    ASSERT_EQ(ManagedSoftware::allSoftware().size(), 13u);
    for (std::int64_t raw = 0; raw <= 11; ++raw)
        EXPECT_EQ(static_cast<std::int64_t>(*ManagedSoftware::softwareFromRaw(raw)), raw);
    EXPECT_EQ(ManagedSoftware::softwareFromRaw(999), Software::Unknown);
    EXPECT_FALSE(ManagedSoftware::softwareFromRaw(12));
    EXPECT_FALSE(ManagedSoftware::softwareFromRaw(-1));
}

TEST(ManagedSoftwareKinds, LuminarNameFollowsTheFirstInstalledIdentifier) {
    struct Case {
        std::vector<std::string> installed;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"com.skylum.luminarneo-setapp", "com.skylum.luminar4"}, "Luminar Neo"},
        {{"com.skylum.luminarneo"}, "Luminar Neo"},
        {{"com.skylum.luminarAI", "com.skylum.luminar4"}, "Luminar AI"},
        {{"com.skylum.luminar4"}, "Luminar"},
        {{"com.skylum.luminar4-setapp"}, "Luminar"},
        {{}, "Luminar"},
    };
    for (const auto& c : cases) {
        auto workspace = workspaceWith(c.installed);
        EXPECT_EQ(displayName(Software::ManagedLuminar, workspace), c.expected)
            << (c.installed.empty() ? "none" : c.installed.front());
    }
    auto both = workspaceWith({"com.skylum.luminar4", "com.skylum.luminarneo-setapp"});
    EXPECT_EQ(installedApplication(Software::ManagedLuminar, both)->first, "com.skylum.luminarneo-setapp");
}

TEST(ManagedSoftwareKinds, InstalledApplicationAndIcon) {
    auto none = workspaceWith({});
    auto affinity2 = workspaceWith({"com.seriflabs.affinityphoto"});
    EXPECT_FALSE(isInstalled(Software::AffinityPhoto, none));
    EXPECT_TRUE(isInstalled(Software::AffinityPhoto, affinity2));
    EXPECT_EQ(displayName(Software::AffinityPhoto, affinity2), "Affinity Photo");
    const auto program = *affinity2.urlForApplication("com.seriflabs.affinityphoto");
    EXPECT_EQ(installedApplication(Software::AffinityPhoto, affinity2)->second, program);

    auto shown = icon(Software::AffinityPhoto, 32, 32, affinity2);
    EXPECT_EQ(shown.applicationURL, program);
    EXPECT_FALSE(shown.symbolName);
    auto symbol = icon(Software::AffinityPhoto, 16, 24, none);
    EXPECT_FALSE(symbol.applicationURL);
    EXPECT_EQ(symbol.symbolName, std::string("a.square.fill"));
    EXPECT_EQ(symbol.height, 24);
    EXPECT_FALSE(firstInstalledApplicationURL(affinity2, {}));
}

TEST(ManagedSoftwareKinds, UnknownIsNeverInstalled) {
    auto everything = workspaceWith({"", "Unknown"});
    EXPECT_TRUE(bundleIdentifiers(Software::Unknown).empty());
    EXPECT_FALSE(isInstalled(Software::Unknown, everything));
    EXPECT_EQ(displayName(Software::Unknown, everything), "Unknown");
    EXPECT_EQ(icon(Software::Unknown, 16, 16, everything).symbolName, std::string("a.square.fill"));
    EXPECT_EQ(applicationNames(Software::Unknown), (std::set<std::string>{"Unknown.app"}));
}

TEST(ManagedSoftwareKinds, TablesOfNamesArgumentsAndDocuments) {
    EXPECT_EQ(bundleIdentifiers(Software::DxOPhotoLab).size(), 6u);
    EXPECT_EQ(bundleIdentifiers(Software::DxOPhotoLab).front(), "com.dxo.PhotoLab10");
    EXPECT_EQ(applicationNames(Software::DxOPureRAW).size(), 3u);
    EXPECT_EQ(displayName(Software::ON1PhotoRAW, workspaceWith({})), "ON1 Photo RAW");
    EXPECT_EQ(launchArguments(Software::TopazPhotoAI), (std::vector<std::string>{"--editor=Quillo", "--socket=8082"}));
    EXPECT_FALSE(launchArguments(Software::Nitro));

    struct Case {
        Software software;
        const char* extension;
        bool opens;
    };
    const std::vector<Case> cases = {
        {Software::Affinity, "AF", true},          {Software::Affinity, "afpackage", true},
        {Software::AffinityPhoto, "afdesign", false}, {Software::AffinityPhoto, "AFPHOTO", true},
        {Software::DxOPhotoLab, "dop", false},     {Software::DxOPhotoLab, "", false},
        {Software::PixelMatorPro, "pxd-sidecar", true}, {Software::Vespiro, "vsx", true},
        {Software::AffinityPublisher, "afpub", true},    {Software::Unknown, "af", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opensDocument(c.software, c.extension), c.opens)
            << static_cast<int>(c.software) << " " << c.extension;
}

TEST(ManagedSoftwareRecords, KeyedFormRejectsUnknownRawValues) {
    ManagedSoftware fresh(Software::Nitro);
    EXPECT_FALSE(fresh.id);
    EXPECT_TRUE(Platform::UUID::fromString(fresh.uuid));
    EXPECT_EQ(fresh.uuid, Platform::UUID::fromString(fresh.uuid)->uuidString());
    EXPECT_NE(ManagedSoftware(Software::Nitro).uuid, fresh.uuid);

    auto json = Platform::JSON(fresh);
    EXPECT_FALSE(json.contains("id"));
    EXPECT_EQ(json.at("software"), 10);
    EXPECT_EQ(json.get<ManagedSoftware>(), fresh);
    json["software"] = 12;
    EXPECT_THROW(json.get<ManagedSoftware>(), Platform::DecodingError);
    json["software"] = 999;
    json["id"] = 4;
    auto back = json.get<ManagedSoftware>();
    EXPECT_EQ(back.software, Software::Unknown);
    EXPECT_EQ(back.id, 4);
}

TEST(ManagedSoftwareRecords, RowsAndLinks) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "S1");
        PersistenceTests::MediaCatalog::addSource(db, 2, "S2");
        ManagedSoftware topaz(Software::TopazPhotoAI);
        insert(db, topaz);
        ASSERT_TRUE(topaz.id);
        EXPECT_EQ(fetchOne<ManagedSoftware>(db, *topaz.id), topaz);

        // A software integer that is no raw value reads as Unknown.
        db.execute("INSERT INTO managedSoftware (uuid, software) VALUES ('X', 12)");
        auto odd = fetchOneWhere<ManagedSoftware>(db, "WHERE uuid = 'X'");
        ASSERT_TRUE(odd);
        EXPECT_EQ(odd->software, Software::Unknown);

        ManagedSoftwareSources a{*topaz.id, 1}, b{*topaz.id, 2};
        insert(db, a);
        insert(db, b);
        EXPECT_EQ(managedSoftwareSources(db, topaz), (std::vector<ManagedSoftwareSources>{a, b}));
        EXPECT_EQ(a.managedSoftware(db), topaz);
        EXPECT_TRUE(managedSoftwareSources(db, ManagedSoftware(Software::Nitro)).empty());

        EXPECT_TRUE(ManagedSoftwareSources::deleteLink(db, *topaz.id, 1));
        EXPECT_EQ(managedSoftwareSources(db, topaz), (std::vector<ManagedSoftwareSources>{b}));
        // A pair without a row deletes nothing and still succeeds.
        EXPECT_TRUE(ManagedSoftwareSources::deleteLink(db, *topaz.id, 1));
        EXPECT_TRUE(ManagedSoftwareSources::deleteLink(db, 77, 2));
        EXPECT_EQ(fetchCount<ManagedSoftwareSources>(db), 1);
    });
}

TEST(ManagedSoftwareDetailsTests, FetchedWithTheirSourcesInLinkOrder) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "S1");
        PersistenceTests::MediaCatalog::addSource(db, 2, "S2");
        PersistenceTests::MediaCatalog::addSource(db, 3, "S3");
        db.execute("UPDATE source SET sourceSubType = 1 WHERE id IN (2, 3)");
        db.execute("UPDATE source SET sourceSubType = 2 WHERE id = 1");
        ManagedSoftware vespiro(Software::Vespiro), nitro(Software::Nitro);
        insert(db, vespiro);
        insert(db, nitro);
        for (std::int64_t sourceId : {3, 1, 2}) {
            ManagedSoftwareSources link{*vespiro.id, sourceId};
            insert(db, link);
        }
        auto all = ManagedSoftwareDetails::fetchAll(db);
        ASSERT_EQ(all.size(), 2u);
        const auto& details = all[0];
        EXPECT_EQ(details.id, vespiro.id);
        EXPECT_TRUE(details.isVespiro());
        ASSERT_EQ(details.sources.size(), 3u);
        EXPECT_EQ(details.sources[0].id, 3);
        // Two work folders: the first one fetched.
        EXPECT_EQ(details.workfolderSource()->id, 3);
        EXPECT_EQ(details.workfolderURL(), std::string("file:///d/S3"));
        ASSERT_EQ(details.hiddenManagedSources().size(), 1u);
        EXPECT_EQ(details.hiddenManagedSources()[0].id, 1);
        EXPECT_TRUE(all[1].sources.empty());
        EXPECT_FALSE(all[1].workfolderSource());
        EXPECT_FALSE(all[1].workfolderURL());
        EXPECT_FALSE(all[1].isVespiro());

        auto joined = fetchAllSQL<Source>(db,
                                          "SELECT \"sources\".* FROM \"managedSoftware\"" +
                                              ManagedSoftware::Associations::sources().joinSQL("managedSoftware", true) +
                                              " WHERE \"managedSoftware\".\"id\" = ?",
                                          arguments(*vespiro.id));
        EXPECT_EQ(joined.size(), 3u);
        EXPECT_EQ(ManagedSoftware(details), vespiro);
        EXPECT_EQ(source(db, ManagedSoftwareSources{*vespiro.id, 2})->internalUuid(), "S2");

        auto json = Platform::JSON(details);
        EXPECT_EQ(json.at("sources").size(), 3u);
        EXPECT_EQ(json.get<ManagedSoftwareDetails>(), details);
    });
    ManagedSoftwareDetails fresh(Software::DxOPureRAW);
    EXPECT_FALSE(fresh.id);
    EXPECT_TRUE(fresh.sources.empty());
    EXPECT_TRUE(Platform::UUID::fromString(fresh.uuid));
    EXPECT_FALSE(Platform::JSON(fresh).contains("id"));
}
