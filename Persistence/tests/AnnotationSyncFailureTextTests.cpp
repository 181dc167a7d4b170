#include <gtest/gtest.h>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/AnnotationSyncFailure/AnnotationSyncFailureTexts.h"
#include "Persistence/Resources/PersistenceStrings.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

AnnotationSyncFailure failure(std::optional<std::string> path, std::optional<std::string> kind) {
    auto now = Platform::now();
    return makeAnnotationSyncFailure("REP-1", "SRC-1", std::move(path), "boom", std::move(kind), 1, now, now,
                                     std::nullopt, std::nullopt);
}

} // namespace

TEST(AnnotationSyncFailureTexts, DisplayNameIsTheFileNameOrTheRepresentation) {
    EXPECT_EQ(displayName(failure(std::string("/Photos/2024/IMG_1.CR3"), std::nullopt)), "IMG_1.CR3");
    EXPECT_EQ(displayName(failure(std::string("/Photos/2024/IMG_1.xmp"), std::nullopt)), "IMG_1.xmp");
    EXPECT_EQ(displayName(failure(std::string(""), std::nullopt)), "REP-1");
    EXPECT_EQ(displayName(failure(std::nullopt, std::nullopt)), "REP-1");
    EXPECT_FALSE(failure(std::nullopt, std::nullopt).id);
}

TEST(AnnotationSyncFailureTexts, ReasonsByKind) {
    const std::vector<std::pair<std::optional<std::string>, const char*>> cases = {
        {std::string("contentTypeNotWritable"), "AnnotationSync.Unwritten.FormatNotWritable"},
        {std::string("unreadableSource"), "AnnotationSync.Unwritten.FileNotReachable"},
        {std::string("imageIOFailed"), "AnnotationSync.Unwritten.WriteRefused"},
        {std::string("sidecarWriteFailed"), "AnnotationSync.Unwritten.SideCarNotWritten"},
        {std::string("noSidecarForMaster"), "AnnotationSync.Unwritten.SideCarNotWritten"},
        {std::string("sidecarChangedDuringWrite"), "AnnotationSync.Unwritten.SideCarChangedDuringWrite"},
        {std::string("noXmpMapping"), "AnnotationSync.Unwritten.NotCarriedBySideCar"},
        {std::string("missingIntegritySnapshot"), "AnnotationSync.Unwritten.Unknown"},
        {std::string("somethingElse"), "AnnotationSync.Unwritten.Unknown"},
        {std::nullopt, "AnnotationSync.Unwritten.Unknown"},
    };
    for (const auto& [kind, key] : cases) {
        EXPECT_EQ(reasonKey(kind), key) << kind.value_or("none");
        // Every key has an English text of its own.
        EXPECT_NE(localizedString(key), key);
    }
    EXPECT_EQ(localizedReason(failure(std::nullopt, std::string("noSidecarForMaster"))),
              localizedReason(failure(std::nullopt, std::string("sidecarWriteFailed"))));
}

TEST(AnnotationSyncFailureTexts, ListLineNamesTheFileThenTheReason) {
    auto f = failure(std::string("/Photos/a.jpg"), std::string("imageIOFailed"));
    EXPECT_EQ(listLine(f), "a.jpg: " + localizedReason(f));
}

TEST(AnnotationSyncFailureRows, OneRowPerRepresentation) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        auto first = failure(std::string("/a.jpg"), std::string("imageIOFailed"));
        insert(db, first);
        ASSERT_TRUE(first.id);
        auto second = failure(std::string("/b.jpg"), std::nullopt);
        insert(db, second);
        auto rows = fetchAll<AnnotationSyncFailure>(db);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().path, std::string("/b.jpg"));
        EXPECT_EQ(rows.front().id, second.id);
    });
}
