#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/EntityManager/GRDBEntityManager.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {
struct Album {
    std::optional<std::int64_t> id;
    std::string name;
    static constexpr const char* databaseTableName = "album";
    static auto databaseColumns() {
        return std::tuple{column("id", &Album::id), column("name", &Album::name)};
    }
};
struct Tag {
    std::optional<std::int64_t> id;
    std::string label;
    static constexpr const char* databaseTableName = "tag";
    static auto databaseColumns() { return std::tuple{column("id", &Tag::id), column("label", &Tag::label)}; }
};

// Captures the module logger's lines for the test's lifetime.
struct CapturedLog {
    std::ostringstream out;
    std::shared_ptr<Platform::Logger> previous = CorePersistence::logger();
    CapturedLog() {
        auto backend = std::make_shared<spdlog::logger>(
            "entity-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
        backend->set_pattern("%v");
        CorePersistence::setLogger(
            std::make_shared<Platform::Logger>("entity-test", backend, Platform::LogLevel::verbose));
    }
    ~CapturedLog() { CorePersistence::setLogger(previous); }
};
} // namespace

TEST(GRDBEntityManagerTests, RecordsOfSeveralTypesAreSavedTogetherOrNotAtAll) {
    auto connection = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "mem");
    connection->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE album (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        db.execute("CREATE TABLE tag (id INTEGER PRIMARY KEY, label TEXT NOT NULL UNIQUE)");
    });
    GRDBEntityManager<Album> manager(connection);

    auto saved = manager.save(
        std::vector<AnyEntity>{Album{std::nullopt, "Trip"}, Tag{std::nullopt, "Sea"}, Album{7, "Kept"}});
    ASSERT_TRUE(saved.isSuccess());
    ASSERT_EQ(saved.get().size(), 3u);
    ASSERT_TRUE(saved.get()[1].as<Tag>());
    EXPECT_FALSE(saved.get()[1].as<Album>());
    EXPECT_TRUE(saved.get()[1].as<Tag>()->id.has_value()); // id written back after the insert
    EXPECT_EQ(saved.get()[2].as<Album>()->id, 7);

    // An existing key updates the row instead of adding one.
    ASSERT_TRUE(manager.save(std::vector<AnyEntity>{Album{7, "Renamed"}}).isSuccess());
    EXPECT_EQ(manager.query("7")->name, "Renamed");

    // A constraint failure in the middle of the list stores none of it, and is logged.
    CapturedLog log;
    auto failed = manager.save(std::vector<AnyEntity>{Tag{std::nullopt, "Sky"}, Album{std::nullopt, "Trip"},
                                                      Tag{std::nullopt, "Sun"}});
    ASSERT_FALSE(failed.isSuccess());
    try {
        std::rethrow_exception(failed.error());
    } catch (const RepositoryError& e) {
        EXPECT_EQ(e.code(), RepositoryError::Code::cannotSave);
    }
    EXPECT_EQ(connection->dbPool().read(
                  [](Database& db) { return db.fetchValues<std::string>("SELECT label FROM tag"); }),
              std::vector<std::string>{"Sea"});
    EXPECT_EQ(manager.count(), 2);
    EXPECT_NE(log.out.str().find("Could not save entity with "), std::string::npos) << log.out.str();
}

namespace {
class RecordingAnalytics : public EntityManagerAnalytics {
public:
    void collectPerformanceFor(TaskName task, double seconds) override {
        EXPECT_EQ(task, TaskName::FIRST_LOAD);
        EXPECT_GE(seconds, 0.0);
        ++calls;
    }
    int calls = 0;
};
} // namespace

TEST(GRDBEntityManagerTests, FirstLoadTimeIsReportedOnlyAfterACompleteIteration) {
    auto connection = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "mem");
    connection->dbPool().write([](Database& db) {
        db.execute(
            "CREATE TABLE album (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO album (name) VALUES ('a')");
    });
    auto visit = [](const Album&) {};

    GRDBEntityManager<Album> withoutDispatcher(connection); // nothing registered: nothing to report to
    EXPECT_NO_THROW(withoutDispatcher.query("SELECT * FROM album", {}, visit));

    auto analytics = std::make_shared<RecordingAnalytics>();
    auto container = Platform::Container::create();
    container->registerFactory<EntityManagerAnalytics>([analytics] { return analytics; });
    setMigrationContainer(container);
    GRDBEntityManager<Album> manager(connection);
    setMigrationContainer(nullptr);

    manager.query("SELECT * FROM album", {}, visit);
    EXPECT_EQ(analytics->calls, 1);
    EXPECT_THROW(
        manager.query("SELECT * FROM album", {}, [](const Album&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    EXPECT_EQ(analytics->calls, 1);
}
