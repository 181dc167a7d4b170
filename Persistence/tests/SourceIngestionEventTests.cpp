#include <gtest/gtest.h>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/JSON.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {
Platform::Date at(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}
} // namespace

TEST(SourceIngestionEventText, SixLinesWithEightCharacterLabels) {
    SourceIngestionEvent e(12, at("2024-03-05 07:08:09"), SourceIngestionStatus::finished, std::nullopt);
    EXPECT_EQ(e.description(), "----------------------\n"
                               "[SourceIngestionEvent]\n"
                               "Source  12\n"
                               "Date    2024-03-05 07:08:09 +0000\n"
                               "Status  finished\n"
                               "----------------------");
    e.sourceId.reset();
    e.status = SourceIngestionStatus::createRepresentationsSuccess;
    auto text = e.description();
    EXPECT_NE(text.find("\nSource  unknown\n"), std::string::npos);
    EXPECT_NE(text.find("\nStatus  createRepresentationsSuccess\n"), std::string::npos);
}

TEST(SourceIngestionEventJSON, OptionalKeysOnlyWhenSet) {
    SourceIngestionEvent e(std::nullopt, at("2024-03-05 07:08:09"), SourceIngestionStatus::cancelled, std::nullopt);
    auto j = Platform::JSON(e);
    EXPECT_FALSE(j.contains("id"));
    EXPECT_FALSE(j.contains("sourceId"));
    EXPECT_FALSE(j.contains("fingerprint"));
    EXPECT_EQ(j.at("status"), 14);
    EXPECT_EQ(j.get<SourceIngestionEvent>(), e);
    j["status"] = 15;
    EXPECT_THROW(j.get<SourceIngestionEvent>(), Platform::DecodingError);
}

TEST(SourceIngestionEventRows, HistoryOfASource) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "SRC-1");
        PersistenceTests::MediaCatalog::addSource(db, 2, "SRC-2");
        const auto when = at("2024-03-05 07:08:09");
        SourceIngestionEvent a(1, when, SourceIngestionStatus::loadCatalog, std::string("{\"n\":1}"));
        SourceIngestionEvent b(1, when, SourceIngestionStatus::loadCatalog, std::nullopt);
        SourceIngestionEvent other(2, when, SourceIngestionStatus::finished, std::nullopt);
        insert(db, a);
        insert(db, b);
        insert(db, other);
        ASSERT_TRUE(a.id && b.id);
        EXPECT_NE(a.id, b.id);
        // Same source, same date: two rows.
        auto history = SourceIngestionEvent::fetchForSource(db, "SRC-1");
        EXPECT_EQ(history, (std::vector<SourceIngestionEvent>{a, b}));
        EXPECT_FALSE(history[1].fingerprint);
        EXPECT_TRUE(db.fetchOne("SELECT 1 FROM sourceIngestionEvent WHERE id = ? AND fingerprint IS NULL",
                                arguments(*b.id)));

        db.execute("UPDATE sourceIngestionEvent SET status = 15 WHERE id = ?", arguments(*a.id));
        EXPECT_THROW(fetchOne<SourceIngestionEvent>(db, *a.id), RowDecodingError);
        db.execute("UPDATE sourceIngestionEvent SET status = NULL WHERE id = ?", arguments(*a.id));
        EXPECT_THROW(fetchOne<SourceIngestionEvent>(db, *a.id), RowDecodingError);
    });
}
