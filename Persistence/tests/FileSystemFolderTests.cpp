#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;

TEST(FileSystemFolderValues, EqualityIsByNodeIdentifier) {
    FileSystemFolder a{1, "A", std::nullopt, 1, true, "N", std::nullopt, 1};
    FileSystemFolder b{2, "B", 7, 2, false, "N", "P", 3};
    EXPECT_EQ(a, b);
    b.nodeUuid = "M";
    EXPECT_NE(a, b);
    a.nodeUuid = b.nodeUuid = std::nullopt;
    EXPECT_EQ(a, b);
    a.nodeUuid = "N";
    EXPECT_NE(a, b);
}

TEST(FileSystemFolderRows, StoredInTheMigratedCatalog) {
    PersistenceTests::TempDir dir;
    auto connection =
        GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
    GRDBMigrator(connection, DatabasesSettings::makeApp()).migrate();
    connection->dbPool().write([](Database& db) {
        db.execute(
            "INSERT INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', 'file:///Volumes/Disk/')");
        db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid) "
                   "VALUES (1, 'F', 1, 'file:///Volumes/Disk/Photos', 5, 1, 'S1')");
        FileSystemFolder root{std::nullopt, "Photos", std::nullopt, 1, false, "ROOT", std::nullopt, 1};
        insert(db, root);
        ASSERT_TRUE(root.id);
        FileSystemFolder child{std::nullopt, "2021", root.id, 1, true, "CHILD", "ROOT", 1};
        insert(db, child);
        auto back = *fetchOne<FileSystemFolder>(db, *child.id);
        EXPECT_EQ(back.parentId, root.id);
        EXPECT_TRUE(back.hasMasters);
        EXPECT_EQ(back.parentNodeUuid, "ROOT");
        auto duplicate = child;
        EXPECT_THROW(insert(db, duplicate), DatabaseError);

        SourceFileSystemFolder link{1, root.id, "/Volumes/Disk/Photos", 1};
        insert(db, link);
        link.rootPath = "/Volumes/Disk/Pictures";
        update(db, link);
        EXPECT_EQ(fetchAll<SourceFileSystemFolder>(db).front().rootPath, "/Volumes/Disk/Pictures");
        // Deleting the root folder takes the source's root link with it.
        deleteOne<FileSystemFolder>(db, *root.id);
        EXPECT_EQ(fetchCount<SourceFileSystemFolder>(db), 0);
        EXPECT_EQ(fetchCount<FileSystemFolder>(db), 1);
    });
}
