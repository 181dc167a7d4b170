/*
 * Tests two middlewares that turn published events into stored rows, with in-memory fakes in place
 * of the real archive and event log. FileEventArchiveMiddleware hands its work to a dispatch
 * queue, logs failures and keeps them from the publisher. GRDBLoggingMiddleware writes before
 * process() returns and lets a failure travel back through the bus. Tests of the first must
 * therefore drain the queue before they look at rows, while tests of the second can look at once.
 */
#include <future>

#include <gtest/gtest.h>

#include "Platform/Foundation/UUID.h"
#include "Shared/DDD/MiddleWares/FileEventArchiveMiddleware.h"
#include "Shared/DDD/MiddleWares/GRDBLoggingMiddleware.h"
#include "Shared/DDD/PipelineEventBus.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;

namespace {

// A file event whose path may be absent, to cover both the archived and the skipped case.
struct FileReadEvent final : EventType<FileReadEvent, ArchivableFileEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.FileReadEvent";
    FileReadEvent() = default;
    FileReadEvent(std::optional<std::string> path, std::string entity)
        : path(std::move(path)), entity(std::move(entity)) {}
    std::optional<std::string> path;
    std::string entity;
    std::optional<std::string> absoluteFilePath() const override { return path; }
    std::string entityUuid() const override { return entity; }
};
void to_json(Platform::JSON& j, const FileReadEvent& e) {
    j = {{"path", e.path}, {"entity", e.entity}};
}

// Overrides eventName(), so its rows carry MasterDeletedEvent and not the qualified type name that
// FileReadEvent rows show.
struct ArchivableMaster final : EventType<ArchivableMaster, ArchivableFileEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.ArchivableMaster";
    ArchivableMaster(std::optional<std::string> path, std::string entity)
        : path(std::move(path)), entity(std::move(entity)) {}
    std::optional<std::string> path;
    std::string entity;
    std::optional<std::string> absoluteFilePath() const override { return path; }
    std::string entityUuid() const override { return entity; }
    std::string eventName() const override { return "MasterDeletedEvent"; }
};
void to_json(Platform::JSON& j, const ArchivableMaster& e) {
    j = {{"path", e.path}, {"entity", e.entity}};
}

// Is not a file event itself but supplies a list of them, which the middleware archives one by
// one.
struct MastersDeletedSuccessEvent final : EventType<MastersDeletedSuccessEvent, ProvideArchivableFileEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.MastersDeletedSuccessEvent";
    std::vector<ArchivableFileEventPtr> masters;
    std::vector<ArchivableFileEventPtr> archivableFileEvents() const override { return masters; }
};
void to_json(Platform::JSON& j, const MastersDeletedSuccessEvent& e) {
    j = {{"count", e.masters.size()}};
}

struct Row {
    std::string path, entity, name;
    Platform::Date timestamp;
};

class FakeArchive final : public FileEventArchiver {
public:
    void archive(const std::string& path, const std::string& entity, Platform::Date timestamp,
                 const std::string& name) override {
        // Throws before the row is added, so a failed call leaves no trace in rows.
        if (path == failOn)
            throw std::runtime_error("disk I/O error");
        // Row lists name before timestamp, the reverse of the parameter order, so the two are
        // swapped here on purpose.
        rows.push_back({path, entity, name, timestamp});
    }
    std::vector<Row> rows;
    std::string failOn;
};

// The middleware is built from the archive and the queue, so both must stay declared above it.
struct ArchiveFixture {
    Platform::DispatchQueue queue{"io.tavik.tests.archive"};
    std::shared_ptr<FakeArchive> archive = std::make_shared<FakeArchive>();
    std::shared_ptr<FileEventArchiveMiddleware> middleware =
        std::make_shared<FileEventArchiveMiddleware>(archive, queue);
    void process(EventPtr event) {
        middleware->process(event);
        // The empty block runs only after the work queued before it, so on return the archiving is
        // done and rows can be read from the test thread.
        queue.sync([] {});
    }
};

// Numbers the entities by position, counting entries without a path: /a, nullopt, /c become M1,
// M2, M3.
MastersDeletedSuccessEvent deletion(std::vector<std::optional<std::string>> paths) {
    MastersDeletedSuccessEvent event;
    int i = 0;
    for (auto& p : paths)
        event.masters.push_back(std::make_shared<ArchivableMaster>(p, "M" + std::to_string(++i)));
    return event;
}

// Returns a fixed value for each field, so the logging test can tell which getter filled which
// column.
struct LoggedFailure final : EventType<LoggedFailure, LoggableEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.LoggedFailure";
    std::string messageUuid() const override { return "MSG-1"; }
    std::optional<std::string> entityUuid() const override { return "E-1"; }
    std::optional<std::string> failedReason() const override { return "broken"; }
    MessageQueue::EventResult result() const override { return MessageQueue::EventResult::failure; }
};
void to_json(Platform::JSON& j, const LoggedFailure&) {
    j = {{"reason", "broken"}};
}

class FakeEventLog final : public EventLogWriter {
public:
    MessageQueue::Event log(const MessageQueue::Event& row) override {
        if (fails)
            throw std::runtime_error("readonly database");
        rows.push_back(row);
        return row;
    }
    std::vector<MessageQueue::Event> rows;
    bool fails = false;
};

} // namespace

TEST(FileEventArchiveMiddleware, ArchivesFileEventsWithTheirPath) {
    LogCapture capture;
    ArchiveFixture f;
    f.process(std::make_shared<FileReadEvent>(std::string("/photos/a.jpg"), "E1"));
    // Neither this event, which has no path, nor the AlphaEvent, which is no file event, adds a
    // row or a log line.
    f.process(std::make_shared<FileReadEvent>(std::nullopt, "E2"));
    f.process(std::make_shared<AlphaEvent>(1));
    ASSERT_EQ(f.archive->rows.size(), 1u);
    EXPECT_EQ(f.archive->rows[0].path, "/photos/a.jpg");
    EXPECT_EQ(f.archive->rows[0].entity, "E1");
    EXPECT_EQ(f.archive->rows[0].name, "QuilloSharedTests.FileReadEvent");
    auto lines = capture.linesContaining("FileEventArchiveMiddleware | ");
    ASSERT_EQ(lines.size(), 1u);
    // The fields stand in key order, entity before path, although to_json names path first.
    EXPECT_EQ(lines[0],
              "FileEventArchiveMiddleware | archive FileReadEvent(entity: \"E1\", path: \"/photos/a.jpg\")");
}

TEST(FileEventArchiveMiddleware, ListsShareOneTimestampAndStopAtTheFirstFailure) {
    ArchiveFixture f;
    f.process(std::make_shared<MastersDeletedSuccessEvent>(deletion({"/a", std::nullopt, "/c"})));
    // The entry without a path is skipped and does not end the list, so /a and /c remain; the
    // second row is therefore M3.
    ASSERT_EQ(f.archive->rows.size(), 2u);
    EXPECT_EQ(f.archive->rows[0].timestamp, f.archive->rows[1].timestamp);
    EXPECT_EQ(f.archive->rows[1].name, "MasterDeletedEvent");
    EXPECT_EQ(f.archive->rows[1].entity, "M3");

    LogCapture capture;
    f.archive->rows.clear();
    f.archive->failOn = "/b";
    f.process(std::make_shared<MastersDeletedSuccessEvent>(deletion({"/a", "/b", "/c"})));
    // /a was archived before /b threw and stays in place; /c is never tried.
    ASSERT_EQ(f.archive->rows.size(), 1u);
    auto lines = capture.linesContaining("FileEventArchiveMiddleware | error archiving ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "FileEventArchiveMiddleware | error archiving MastersDeletedSuccessEvent | disk I/O error");
}

TEST(FileEventArchiveMiddleware, FailuresNeverReachTheBus) {
    ArchiveFixture f;
    f.archive->failOn = "/x";
    PipelineEventBus bus;
    bus.add(f.middleware);
    // The archive throws while handling this event, but the caller sees nothing of it. The sync
    // that follows makes sure the attempt is over before rows is checked.
    EXPECT_NO_THROW(bus.publish(FileReadEvent(std::string("/x"), "E")));
    f.queue.sync([] {});
    EXPECT_TRUE(f.archive->rows.empty());
}

TEST(FileEventArchiveMiddleware, AGoneServiceArchivesNothing) {
    struct CountingArchive final : FileEventArchiver {
        // The counter lives outside the archive, so it can still be read after the archive has
        // been destroyed.
        std::shared_ptr<int> calls;
        void archive(const std::string&, const std::string&, Platform::Date, const std::string&) override {
            ++*calls;
        }
    };
    Platform::DispatchQueue queue("io.tavik.tests.archive.gone");
    auto calls = std::make_shared<int>(0);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    // Holds the queue so that the archiving work cannot start until the inner scope has ended.
    queue.async([opened] { opened.wait(); }); // the archiving work waits behind this
    {
        // This is the test's only strong reference, and it ends with the scope. Had the queued
        // work kept the archive alive, the count would be 1 once the gate opens.
        auto archive = std::make_shared<CountingArchive>();
        archive->calls = calls;
        FileEventArchiveMiddleware middleware(archive, queue);
        middleware.process(std::make_shared<FileReadEvent>(std::string("/p"), "E"));
    }
    gate.set_value();
    queue.sync([] {});
    EXPECT_EQ(*calls, 0);
}

TEST(GRDBLoggingMiddleware, WritesRowsOfLoggableEventsOnly) {
    auto log = std::make_shared<FakeEventLog>();
    GRDBLoggingMiddleware middleware(log);
    middleware.process(std::make_shared<AlphaEvent>(1));
    EXPECT_TRUE(log->rows.empty());
    middleware.process(std::make_shared<LoggedFailure>());
    ASSERT_EQ(log->rows.size(), 1u);
    const auto& row = log->rows[0];
    EXPECT_EQ(row.messageUuid, "MSG-1");
    EXPECT_EQ(row.name, "QuilloSharedTests.LoggedFailure");
    EXPECT_EQ(row.result, MessageQueue::EventResult::failure);
    EXPECT_EQ(row.output, R"({"reason":"broken"})");
    EXPECT_EQ(row.entityUuid, "E-1");
    EXPECT_EQ(row.failedReason, "broken");
    // The row id is generated, unlike the fixed MSG-1, so only its form can be checked.
    EXPECT_TRUE(Platform::UUID::fromString(row.uuid));

    log->fails = true;
    PipelineEventBus bus;
    bus.add(std::make_shared<GRDBLoggingMiddleware>(log));
    // In contrast to the archive middleware, a failed write reaches whoever published the event.
    EXPECT_THROW(bus.publish(LoggedFailure()), std::runtime_error);
}
