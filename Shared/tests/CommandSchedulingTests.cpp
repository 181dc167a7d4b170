/*
 * Tests the scheduling of commands as queue messages against a real message database in a
 * temporary folder. A command is encoded to JSON, given a starting status that depends on what it
 * waits for, and stored; most tests then read back the returned or stored message. Workflows build
 * on this by nesting serial and concurrent steps, which are flattened into messages linked by
 * parent and group ids. The consumer registry records which command names somebody handles, and
 * the scheduler reports names that nobody does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Utils/SharedLog.h"
#include "Shared/Worker/CommandScheduler.h"

using namespace Shared;
using MessageQueue::Message;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

namespace {

// A command with required and optional fields. The value can be set to NaN, which JSON cannot
// hold, to make encoding fail on purpose.
struct TestCommand final : CommandType<TestCommand, SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.TestCommand";
    TestCommand() = default;
    explicit TestCommand(std::string id, std::string path = "/a/b", double value = 1.0)
        : path(std::move(path)), value(value) {
        // uuid is inherited, so it cannot be set in the member initialiser list.
        uuid = std::move(id);
    }
    std::optional<std::string> entityUuid() const override { return entity; }
    std::string path;
    double value = 1.0;
    std::optional<std::string> entity;
    std::optional<std::string> note;
};
// Unset optionals are left out instead of being written as null, and from_json relies on this by
// testing for the key.
void to_json(Platform::JSON& j, const TestCommand& c) {
    j = {{"uuid", c.uuid}, {"path", c.path}, {"value", c.value}};
    if (c.entity)
        j["entity"] = *c.entity;
    if (c.note)
        j["note"] = *c.note;
}
// at() throws when a required key is missing, which is how "{}" ends as a decoding error.
void from_json(const Platform::JSON& j, TestCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    c.path = j.at("path").get<std::string>();
    c.value = j.at("value").get<double>();
    if (j.contains("entity"))
        c.entity = j.at("entity").get<std::string>();
    if (j.contains("note"))
        c.note = j.at("note").get<std::string>();
}

// Carries a session id of its own, to test which one wins when the caller passes another.
struct SessionCommand final : CommandType<SessionCommand, SchedulableCommand, HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.SessionCommand";
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const SessionCommand& c) {
    j = {{"uuid", c.uuid}, {"sessionUuid", c.sessionUuid}};
}

// Scheduler and test share one queue, so messages written by put() are seen as parents and groups
// by the scheduler.
struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("sched-" + Platform::UUID().uuidString());
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<CommandConsumerRegistry> consumers = std::make_shared<CommandConsumerRegistry>();
    std::shared_ptr<CommandScheduler> scheduler;
    Fixture() {
        fs::create_directories(dir);
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir;
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        scheduler = std::make_shared<CommandScheduler>(queue, consumers);
    }
    ~Fixture() {
        // The scheduler was given the queue as well, so both are let go before the database folder
        // is removed.
        scheduler.reset();
        queue.reset();
        fs::remove_all(dir);
    }
    // Dereferences the lookup directly, so the message must exist; tests that expect none ask the
    // queue instead.
    Message stored(const std::string& uuid) { return *queue->message(uuid); }
    // Stores a message in a chosen state without going through the scheduler. An empty group means
    // that none is given.
    void put(const std::string& uuid, MessageStatus status, const std::string& group = {}) {
        Message m(uuid, status, "QuilloTest.Other", "{}",
                  group.empty() ? std::nullopt : std::optional(group));
        queue->save(m);
    }
};

Workflow exec(const std::string& id) {
    return Workflow::exec(TestCommand(id));
}

} // namespace

TEST(MessageCoding, MessagesCarryNameAndJSON) {
    MessageEncoder encoder;
    TestCommand c("U1", "/x/y");
    auto m = encoder.makeMessage(c);
    EXPECT_EQ(m.uuid, "U1");
    EXPECT_EQ(m.name, "QuilloTest.TestCommand");
    EXPECT_EQ(m.status, MessageStatus::ready);
    // Without a group, a message forms its own, named after its uuid.
    EXPECT_EQ(m.groupUuid, "U1");
    // Slashes are escaped in the stored text, so /x/y appears as \/x\/y, and decoding turns it
    // back.
    EXPECT_NE(m.input.find("\\/x\\/y"), std::string::npos);
    EXPECT_EQ(m.input.find("note"), std::string::npos);
    MessageDecoder decoder;
    auto back = decoder.decode<TestCommand>(m);
    EXPECT_EQ(back.path, "/x/y");
    EXPECT_FALSE(back.note);
    // A message that has not run has no output yet, and asking for it is an error of its own kind,
    // apart from broken JSON.
    EXPECT_THROW(decoder.decodedOutput<TestCommand>(m), MessageDecoder::Errors);
    m.input = "{not json";
    EXPECT_THROW(decoder.decode<TestCommand>(m), Platform::DecodingError);
    m.input = "{}";
    EXPECT_THROW(decoder.decode<TestCommand>(m), Platform::DecodingError);
    EXPECT_THROW(encoder.makeMessage(TestCommand("U2", "/", std::nan(""))), MessageEncoder::EncodingError);
    EXPECT_EQ(std::string(MessageDecoder::Errors().what()), "cannotCreateData");
}

TEST(CommandConsumerRegistry, Claims) {
    CommandConsumerRegistry r;
    // With no claims at all, each name counts as claimed, so a program that registers no consumers
    // gets no warnings.
    EXPECT_TRUE(r.isClaimed("any"));
    EXPECT_TRUE(r.allClaimedNames().empty());
    // An empty claim still counts as a consumer, which ends that open state: names now have to be
    // listed.
    r.claim({}, "pool");
    EXPECT_FALSE(r.isClaimed("any"));
    r.claim({"a"}, "pool");
    // A second claim by the same owner replaces its first, so "a" is gone. claimAll() below adds
    // another owner and leaves this one's names in place.
    r.claim({"b"}, "pool");
    EXPECT_FALSE(r.isClaimed("a"));
    r.claimAll({{"other", {"c"}}});
    EXPECT_TRUE(r.isClaimed("b"));
    EXPECT_EQ(r.allClaimedNames(), (std::set<std::string>{"b", "c"}));
    r.release("pool");
    r.release("other");
    // Once the last owner is released, the registry is open again.
    EXPECT_TRUE(r.isClaimed("zzz"));
}

TEST(CommandScheduler, StartingStatusFollowsTheParent) {
    Fixture f;
    struct Case {
        std::optional<MessageStatus> parent;
        MessageStatus expected;
    };
    // A parent that is unknown or unfinished keeps the child pending, and a finished one makes it
    // ready. A failed, cancelled or stopped parent passes its own status on, so the child does not
    // run. The first row passes a parent id that was never stored.
    const Case cases[] = {{std::nullopt, MessageStatus::pending},
                          {MessageStatus::pending, MessageStatus::pending},
                          {MessageStatus::ready, MessageStatus::pending},
                          {MessageStatus::locked, MessageStatus::pending},
                          {MessageStatus::done, MessageStatus::ready},
                          {MessageStatus::failed, MessageStatus::failed},
                          {MessageStatus::cancelled, MessageStatus::cancelled},
                          {MessageStatus::stop, MessageStatus::stop}};
    int i = 0;
    for (const auto& c : cases) {
        auto parent = "P" + std::to_string(i);
        if (c.parent)
            f.put(parent, *c.parent);
        // The counter moves on here, after the parent id was built, so parent and child share a
        // number.
        auto m = f.scheduler->schedule(TestCommand("C" + std::to_string(i++)), std::string("S"), parent);
        EXPECT_EQ(m.status, c.expected);
        EXPECT_EQ(m.parentUuid, parent);
        EXPECT_EQ(m.sessionUuid, std::optional<std::string>("S"));
    }
    // With no parent there is nothing to wait for, so the message is ready at once.
    auto plain = f.scheduler->schedule(TestCommand("solo"));
    EXPECT_EQ(plain.status, MessageStatus::ready);
    EXPECT_EQ(plain.groupUuid, "solo");
    auto grouped = f.scheduler->schedule(TestCommand("member"), std::nullopt, std::nullopt, std::string("G"));
    EXPECT_EQ(grouped.groupUuid, "G");
}

TEST(CommandScheduler, GroupDependenciesSessionsAndEntities) {
    Fixture f;
    // A group counts as finished when none of its messages is still open, even if one failed. This
    // differs from a single failed parent, which fails its child.
    f.put("g1", MessageStatus::done, "G");
    f.put("g2", MessageStatus::failed, "G");
    EXPECT_EQ(f.scheduler->scheduleAfterGroup(TestCommand("a"), std::nullopt, "G").status,
              MessageStatus::ready);
    f.put("h1", MessageStatus::locked, "H");
    EXPECT_EQ(f.scheduler->scheduleAfterGroup(TestCommand("b"), std::nullopt, "H").status,
              MessageStatus::pending);
    // A group without messages holds nothing up, unlike an unknown parent, which leaves the child
    // pending.
    EXPECT_EQ(f.scheduler->scheduleAfterGroup(TestCommand("c"), std::nullopt, "EMPTY").status,
              MessageStatus::ready);

    SessionCommand s;
    s.uuid = "s1";
    s.sessionUuid = "own";
    // The command's own session id wins over the one passed by the caller.
    EXPECT_EQ(f.scheduler->schedule(s, std::string("other")).sessionUuid, std::optional<std::string>("own"));
    TestCommand e("e1");
    e.entity = "ENTITY";
    EXPECT_EQ(f.scheduler->schedule(e).entityUuid, std::optional<std::string>("ENTITY"));

    // An empty list is accepted. In the call below, both commands wait for group H itself, not for
    // one another, and H is still locked.
    f.scheduler->scheduleCommands({}, std::nullopt, "H");
    f.scheduler->scheduleCommands({std::make_shared<TestCommand>("l1"), std::make_shared<TestCommand>("l2")},
                                  std::string("S"), "H");
    EXPECT_EQ(f.stored("l1").status, MessageStatus::pending);
    EXPECT_EQ(f.stored("l2").parentUuid, std::optional<std::string>("H"));
}

TEST(CommandScheduler, UnclaimedNamesAreStoredAndReported) {
    Fixture f;
    std::vector<std::string> lines;
    // The sink is process-wide and holds a reference to the local list, so it is removed before
    // the checks, where an ASSERT could leave the test early.
    setSharedLogSink([&](SharedLogLevel level, const std::string& text) {
        if (level == SharedLogLevel::severe)
            lines.push_back(text);
    });
    // Claiming some other name is needed: with an empty registry nothing would be reported.
    f.consumers->claim({"QuilloTest.Other"}, "pool");
    f.scheduler->schedule(TestCommand("x"));
    setSharedLogSink({});
    // The warning does not stop the message from being stored, so a consumer that appears later
    // can still find it.
    EXPECT_TRUE(f.queue->message("x"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "CommandScheduler: no consumer executes QuilloTest.TestCommand \u2014 the message will stay queued");
}

TEST(WorkflowScheduling, SerialChainsAndConcurrentGroups) {
    Fixture f;
    // Each step waits for the one before: a is ready, b waits for a and c for b. The returned
    // handle is the id that a following step would wait for, here the last one.
    auto handle =
        f.scheduler->schedule(Workflow::serial({exec("a"), exec("b"), exec("c")}), std::string("S"));
    EXPECT_EQ(handle, std::optional<std::string>("c"));
    EXPECT_EQ(f.stored("a").status, MessageStatus::ready);
    EXPECT_EQ(f.stored("b").status, MessageStatus::pending);
    EXPECT_EQ(f.stored("b").parentUuid, std::optional<std::string>("a"));
    EXPECT_EQ(f.stored("c").parentUuid, std::optional<std::string>("b"));

    // A step after a concurrent block takes the group id as its parent and so waits for g1 and g2
    // together.
    handle = f.scheduler->schedule(
        Workflow::serial({Workflow::concurrent("G", {exec("g1"), exec("g2")}), exec("after")}), std::nullopt);
    EXPECT_EQ(handle, std::optional<std::string>("after"));
    EXPECT_EQ(f.stored("g1").status, MessageStatus::ready);
    EXPECT_EQ(f.stored("g1").groupUuid, "G");
    EXPECT_EQ(f.stored("after").status, MessageStatus::pending);
    EXPECT_EQ(f.stored("after").parentUuid, std::optional<std::string>("G"));

    // Group E has no messages, so the next step starts as ready instead of waiting for something
    // that never comes.
    f.scheduler->schedule(Workflow::serial({Workflow::concurrent("E", {}), exec("afterEmpty")}),
                          std::nullopt);
    EXPECT_EQ(f.stored("afterEmpty").status, MessageStatus::ready);

    // The group is shared by both steps, but their order is kept: i2 still waits for i1.
    f.scheduler->schedule(Workflow::inGroup("IG", Workflow::serial({exec("i1"), exec("i2")})), std::nullopt);
    EXPECT_EQ(f.stored("i1").groupUuid, "IG");
    EXPECT_EQ(f.stored("i2").groupUuid, "IG");
    EXPECT_EQ(f.stored("i2").parentUuid, std::optional<std::string>("i1"));

    // An empty workflow passes on the id it was told to wait for, so chaining across it still
    // works.
    EXPECT_EQ(f.scheduler->schedule(Workflow::serial({}), std::nullopt, std::string("X")),
              std::optional<std::string>("X"));
}

// ok1 comes before the step that cannot be encoded, yet it must not be stored either: a failing
// workflow leaves no half chain behind.
TEST(WorkflowScheduling, AnEncodingFailureStoresNothing) {
    Fixture f;
    auto bad =
        Workflow::serial({exec("ok1"), Workflow::exec(TestCommand("bad", "/", std::nan(""))), exec("ok2")});
    EXPECT_THROW(f.scheduler->schedule(bad, std::nullopt), MessageEncoder::EncodingError);
    EXPECT_FALSE(f.queue->message("ok1"));
    EXPECT_FALSE(f.queue->message("ok2"));
}

TEST(WorkflowScheduling, PlanShapes) {
    // plan() works out the messages without a queue. The innermost group wins, so x is filed under
    // H and y under G, and x still waits for the outer P. The handle is the outer group G, flagged
    // as a group so that a later step waits for a group and not for a single message.
    auto p =
        CommandScheduler::plan(Workflow::concurrent("G", {Workflow::concurrent("H", {exec("x")}), exec("y")}),
                               std::string("P"), false, std::nullopt);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].group, std::optional<std::string>("H"));
    EXPECT_EQ(p.entries[0].after, std::optional<std::string>("P"));
    EXPECT_EQ(p.entries[1].group, std::optional<std::string>("G"));
    EXPECT_EQ(p.handle, std::optional<std::string>("G"));
    EXPECT_TRUE(p.handleIsGroup);
}
