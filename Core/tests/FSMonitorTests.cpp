#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/FSMonitor/FSEventMonitor.h"
#include "ImageTestSupport.h"

using namespace Core;
using namespace Core::FSEventMonitorTypes;

namespace {

constexpr std::uint32_t F = Flags::itemIsFile, D = Flags::itemIsDir;

struct Book {
    FSChangeBookkeeping book{
        [this](const std::string& p) -> std::optional<std::chrono::system_clock::time_point> {
            if (createdLater.count(p))
                return std::chrono::system_clock::now() + std::chrono::hours(1);
            return std::nullopt;
        }};
    std::set<std::string> createdLater;
    void file(CompositeEvent e) { book.processFileEvent(e); }
    FSChangeSet take() { return book.getAllChangesAndClear(9); }
};

} // namespace

TEST(FSChangeBookkeeping, NettingRules) {
    {
        Book b;
        b.file({MoveIn{"/r/a", F}});
        b.file({MoveOut{"/r/a", F}});
        EXPECT_FALSE(b.book.hasChanged());
    }
    {
        Book b;
        b.file({Other{{"/r/a", F | Flags::itemCreated | Flags::itemRemoved | Flags::itemModified, 1}}});
        auto s = b.take();
        EXPECT_EQ(s.touchedFiles, std::vector<std::string>{"/r/a"});
        EXPECT_TRUE(s.addedFiles.empty() && s.deletedFiles.empty());
    }
    {
        Book b;
        b.file({MoveOut{"/r/a", F}});
        b.file({MoveIn{"/r/a", F}});
        auto s = b.take();
        EXPECT_EQ(s.touchedFiles, std::vector<std::string>{"/r/a"});
        EXPECT_TRUE(s.deletedFiles.empty());
    }
    {
        Book b;
        b.file({MoveIn{"/r/a", F}});
        b.file({Rename{"/r/a", "/r/b", F}});
        EXPECT_EQ(b.take().addedFiles, std::vector<std::string>{"/r/b"});
    }
    {
        Book b;
        b.file({Rename{"/r/a", "/r/b", F}});
        b.file({Rename{"/r/b", "/r/c", F}});
        EXPECT_EQ(b.take().renamedFiles, (std::vector<FileMove>{{"/r/a", "/r/c"}}));
        b.file({Rename{"/r/a", "/r/b", F}});
        b.file({MoveOut{"/r/b", F}});
        EXPECT_FALSE(b.book.hasChanged());
    }
    {
        Book b;
        b.createdLater.insert("/r/new");
        b.file({Rename{"/r/old", "/r/new", F | Flags::itemCreated}});
        auto s = b.take();
        EXPECT_EQ(s.addedFiles, std::vector<std::string>{"/r/new"});
        EXPECT_TRUE(s.renamedFiles.empty());
    }
    {
        Book b;
        b.book.processFolderEvent({MoveIn{"/r/dir", D}});
        auto s = b.take();
        EXPECT_EQ(s.addedFolders, std::vector<std::string>{"/r/dir"});
        EXPECT_EQ(s.addedHierarchies, std::vector<std::string>{"/r/dir"});
    }
    {
        Book b;
        b.file({Other{{"/r/x", F | Flags::itemRemoved | Flags::itemModified, 1}}});
        auto s = b.take();
        EXPECT_EQ(s.deletedFiles, std::vector<std::string>{"/r/x"});
        EXPECT_EQ(s.touchedFiles, std::vector<std::string>{"/r/x"});
        auto again = b.take();
        EXPECT_EQ(again.lastFsId, s.lastFsId);
        EXPECT_TRUE(again.deletedFiles.empty());
    }
}

TEST(FSChangeBookkeeping, TextForms) {
    FSChangeBookkeeping book;
    auto text = book.getAllChangesAsText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(text.substr(text.size() - 2), "[]");
    book.addedFiles = {"/b", "/a\"q"};
    EXPECT_NE(book.getAllChangesAsText().find("AddedFiles: [\"/a\\\"q\", \"/b\"]"), std::string::npos);
    EXPECT_EQ((RawEvent{"/p", F | Flags::itemCreated, 7}).description(),
              "path:/p, flags:65792(File|Created), id:7");
    EXPECT_EQ((CompositeEvent{Other{{"/p", 0, 1}}}).description(), "other (path:/p, flags:0(), id:1)");
    nlohmann::json j = FileMove{"a", "b"};
    EXPECT_EQ(j.get<FileMove>(), (FileMove{"a", "b"}));
    EXPECT_THROW((nlohmann::json{{"from", "a"}}.get<FileMove>()), nlohmann::json::exception);
}

class FSEventMonitorTest : public ::testing::Test {
protected:
    ImageTest::Folder folder;
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>();
    std::shared_ptr<FSEventMonitor> monitor = FSEventMonitor::make(
        folder.path().string(), Platform::kFSEventStreamEventIdSinceNow, 2.0, 0.8, clock);

    void drain() {
        for (int i = 0; i < 3; ++i)
            monitor->monitorQueue().sync([] {});
    }
    void step(int times = 1) {
        for (int i = 0; i < times; ++i) {
            clock->advance(std::chrono::milliseconds(800));
            drain();
        }
    }
    std::string write(const std::string& name, const std::string& content) {
        auto p = (folder / name).string();
        std::ofstream(p) << content;
        return p;
    }
};

TEST_F(FSEventMonitorTest, FileSettlesBeforeItIsReported) {
    auto p = write("a.jpg", "12345");
    monitor->ingest({{p, F | Flags::itemCreated, 10}});
    drain();
    step(1); // first size seen
    EXPECT_FALSE(monitor->hasChanged());
    step(2); // 1.6 s unchanged
    EXPECT_FALSE(monitor->hasChanged());
    step(1); // 2.4 s
    EXPECT_TRUE(monitor->hasChanged());
    EXPECT_EQ(monitor->fireChangePublisher().value(), 1u);
    auto set = monitor->getAllChangesAndClear();
    EXPECT_EQ(set.addedFiles, std::vector<std::string>{p});
    EXPECT_EQ(set.lastFsId, 10u);
}

TEST_F(FSEventMonitorTest, HiddenOldAndRepeatedEvents) {
    auto hidden = write(".DS_Store", "x");
    auto p = write("b.jpg", "x");
    monitor->ingest({{hidden, F | Flags::itemCreated, 5}});
    monitor->ingest({{p, F | Flags::itemModified, 6}, {p, F | Flags::itemModified, 6}});
    monitor->ingest({{p, F | Flags::itemXattrMod, 7}});
    drain();
    step(1); // a metadata event needs no size check
    auto set = monitor->getAllChangesAndClear();
    EXPECT_EQ(set.touchedFiles, std::vector<std::string>{p});
    EXPECT_EQ(set.lastFsId, 7u);
    EXPECT_EQ(monitor->fireChangePublisher().value(), 1u); // the earlier event for p was replaced
}

TEST_F(FSEventMonitorTest, RenamesPairAndDeletionsSettleAtOnce) {
    auto b = write("new.jpg", "x");
    auto a = (folder / "old.jpg").string();
    auto composed = monitor->composeEvents({{a, F | Flags::itemRenamed, 1}, {b, F | Flags::itemRenamed, 2}});
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].description(), "rename(" + a + ", " + b + ")");
    auto lone = monitor->composeEvents({{a, F | Flags::itemRenamed, 3}, {b, F | Flags::itemRenamed, 5}});
    ASSERT_EQ(lone.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<MoveOut>(lone[0].value));
    EXPECT_TRUE(std::holds_alternative<MoveIn>(lone[1].value));
    monitor->ingest({{a, F | Flags::itemRemoved, 10}});
    drain();
    step(1);
    EXPECT_EQ(monitor->getAllChangesAndClear().deletedFiles, std::vector<std::string>{a});
}

TEST_F(FSEventMonitorTest, EmptyFilesWaitAndUnreadableOnesAreGivenUp) {
    monitor->maxUnreadyChecks = 3;
    auto p = write("empty.jpg", "");
    monitor->ingest({{p, F | Flags::itemCreated, 1}});
    drain();
    step(6);
    EXPECT_FALSE(monitor->hasChanged());
    EXPECT_EQ(clock->pendingWakeUps(), 0u); // no endless re-checks
}

TEST_F(FSEventMonitorTest, WatchedPathIsAComponentTest) {
    auto m = FSEventMonitor::make("/A/B", Platform::kFSEventStreamEventIdSinceNow);
    EXPECT_TRUE(m->isInsideWatchedPath("/A/B/c.jpg"));
    EXPECT_FALSE(m->isInsideWatchedPath("/A/Bc"));
    EXPECT_FALSE(m->isInsideWatchedPath(""));
    EXPECT_FALSE(m->isInsideWatchedPath("../x"));
}

TEST_F(FSEventMonitorTest, StopDropsPendingChecksAndKeepsGatheredChanges) {
    auto p = write("c.jpg", "x");
    monitor->ingest({{p, F | Flags::itemXattrMod, 1}});
    drain();
    step(1);
    auto q = write("d.jpg", "x");
    monitor->ingest({{q, F | Flags::itemXattrMod, 2}});
    drain();
    monitor->stop();
    drain();
    step(2);
    auto set = monitor->getAllChangesAndClear();
    EXPECT_EQ(set.touchedFiles, std::vector<std::string>{p});
}

TEST_F(FSEventMonitorTest, WatchesTheRealTree) {
    monitor->start();
    auto p = write("live.jpg", "data");
    // wait (bounded) for the stream to deliver and the check to be scheduled
    for (int i = 0; i < 400 && clock->pendingWakeUps() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(clock->pendingWakeUps(), 0u);
    for (int i = 0; i < 8 && !monitor->hasChanged(); ++i)
        step(1);
    auto set = monitor->getAllChangesAndClear();
    EXPECT_EQ(set.addedFiles, std::vector<std::string>{p});
    monitor->stop();
}
