#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/Worker.h"
#include "TaskPool/Support/RunnerIdentity.h"

using namespace Shared;
using MessageQueue::Message;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

namespace {

struct DoCommand final : CommandType<DoCommand, SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.DoCommand";
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
    int value = 0;
};
void to_json(Platform::JSON& j, const DoCommand& c) {
    j = {{"uuid", c.uuid}, {"value", c.value}};
}
void from_json(const Platform::JSON& j, DoCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    c.value = j.at("value").get<int>();
}

struct DoneEvent final : EventType<DoneEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.DoneEvent";
    int value = 0;
};
void to_json(Platform::JSON& j, const DoneEvent& e) {
    j = {{"value", e.value}};
}

struct FailedEvent final : EventType<FailedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.FailedEvent";
    std::string reason;
};
void to_json(Platform::JSON& j, const FailedEvent& e) {
    j = {{"reason", e.reason}};
}

struct DoHandler : CommandHandler<DoCommand, DoneEvent, FailedEvent> {
    Result execute(const DoCommand& c) override {
        if (c.value < 0) {
            FailedEvent f;
            f.reason = "negative";
            return Result::failure(f);
        }
        DoneEvent d;
        d.value = c.value * 2;
        return Result::success(d);
    }
};

struct NaNCommand final : CommandType<NaNCommand, SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.NaNCommand";
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const NaNCommand& c) {
    j = {{"uuid", c.uuid}, {"value", std::nan("")}};
}

struct SagaCommand final : CommandType<SagaCommand, SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloTest.SagaCommand";
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
    bool broken = false;
};
void to_json(Platform::JSON& j, const SagaCommand& c) {
    j = {{"uuid", c.uuid}, {"broken", c.broken}};
}
void from_json(const Platform::JSON& j, SagaCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    c.broken = j.at("broken").get<bool>();
}

struct SagaHandler : CommandHandler<SagaCommand, WorkflowBuildedSuccessEvent, WorkflowBuildedFailedEvent> {
    Result execute(const SagaCommand& c) override {
        DoCommand a, b;
        a.uuid = "child-a";
        b.uuid = "child-b";
        a.value = c.broken ? 0 : 1;
        auto wf = Workflow::serial({Workflow::exec(a), Workflow::exec(b)});
        if (c.broken) {
            NaNCommand bad;
            bad.uuid = "child-bad";
            wf = Workflow::serial({Workflow::exec(a), Workflow::exec(bad)});
        }
        return Result::success(WorkflowBuildedSuccessEvent(wf, "S"));
    }
};

struct NotRegistered : CommandHandler<SagaCommand, DoneEvent, FailedEvent> {
    Result execute(const SagaCommand&) override { return Result::success(DoneEvent{}); }
};

struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("registry-" + Platform::UUID().uuidString());
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<CommandScheduler> scheduler;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<ResolverCommandHandlerFactory> factory;
    std::unique_ptr<CommandHandlerRegistry> registry;
    Fixture() {
        fs::create_directories(dir);
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir;
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        scheduler = std::make_shared<CommandScheduler>(queue, std::make_shared<CommandConsumerRegistry>());
        container->registerFactory<DoHandler>([] { return std::make_shared<DoHandler>(); });
        container->registerFactory<SagaHandler>([] { return std::make_shared<SagaHandler>(); });
        factory = std::make_shared<ResolverCommandHandlerFactory>(container);
        registry = std::make_unique<CommandHandlerRegistry>(factory, scheduler);
        registry->registerHandlerTypes<DoHandler, SagaHandler, NotRegistered>();
    }
    ~Fixture() {
        registry.reset();
        scheduler.reset();
        queue.reset();
        fs::remove_all(dir);
    }
};

Message messageFor(const std::string& name, const std::string& input,
                   std::optional<std::string> session = {}) {
    Message m("M1", MessageStatus::locked, name, input);
    m.sessionUuid = session;
    return m;
}

} // namespace

TEST(CommandHandlerRegistry, OnlyMakeableTypesAreRegistered) {
    Fixture f;
    EXPECT_EQ(f.registry->commandNames(),
              (std::set<std::string>{"QuilloTest.DoCommand", "QuilloTest.SagaCommand"}));
}

TEST(CommandHandlerRegistry, SuccessFailureAndErrors) {
    Fixture f;
    auto ok = f.registry->handleMessage(messageFor("QuilloTest.DoCommand", R"({"uuid":"M1","value":4})"));
    EXPECT_EQ(ok.status, MessageStatus::done);
    EXPECT_EQ(ok.output, std::optional<std::string>(R"({"value":8})"));
    EXPECT_FALSE(ok.errorReason);

    auto failed =
        f.registry->handleMessage(messageFor("QuilloTest.DoCommand", R"({"uuid":"M1","value":-1})"));
    EXPECT_EQ(failed.status, MessageStatus::failed);
    EXPECT_EQ(failed.output, std::optional<std::string>(R"({"reason":"negative"})"));
    EXPECT_EQ(failed.errorReason, std::optional<std::string>("Command Failed"));

    auto unknown = f.registry->handleMessage(messageFor("QuilloTest.Nope", "{}"));
    EXPECT_EQ(unknown.status, MessageStatus::failed);
    EXPECT_FALSE(unknown.output);
    EXPECT_EQ(unknown.errorReason,
              std::optional<std::string>("unmanagedCommandHandler(commandname: \"QuilloTest.Nope\")"));

    auto missingKey = f.registry->handleMessage(messageFor("QuilloTest.DoCommand", R"({"uuid":"M1"})"));
    EXPECT_EQ(missingKey.status, MessageStatus::failed);
    ASSERT_TRUE(missingKey.errorReason);
    EXPECT_NE(missingKey.errorReason->find("value"), std::string::npos);

    auto garbage = f.registry->handleMessage(messageFor("QuilloTest.DoCommand", "not json"));
    EXPECT_EQ(garbage.status, MessageStatus::failed);
}

TEST(CommandHandlerRegistry, SagaWorkflowIsQueuedBeforeDone) {
    Fixture f;
    auto r = f.registry->handleMessage(
        messageFor("QuilloTest.SagaCommand", R"({"uuid":"M1","broken":false})", "sess"));
    EXPECT_EQ(r.status, MessageStatus::done);
    auto a = f.queue->message("child-a");
    auto b = f.queue->message("child-b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, MessageStatus::ready);
    EXPECT_FALSE(a->parentUuid); // not a child of the saga's message
    EXPECT_EQ(a->sessionUuid, std::optional<std::string>("sess"));
    EXPECT_EQ(b->status, MessageStatus::pending);
    EXPECT_EQ(b->parentUuid, std::optional<std::string>("child-a"));
}

TEST(CommandHandlerRegistry, UnschedulableWorkflowFailsTheSaga) {
    Fixture f;
    auto r =
        f.registry->handleMessage(messageFor("QuilloTest.SagaCommand", R"({"uuid":"M1","broken":true})"));
    EXPECT_EQ(r.status, MessageStatus::failed);
    ASSERT_TRUE(r.errorReason);
    EXPECT_EQ(r.errorReason->rfind("Schedule failed: invalidWorkflow(", 0), 0u);
    EXPECT_FALSE(r.output);                    // the event holds the same unencodable command
    EXPECT_FALSE(f.queue->message("child-a")); // all or nothing
}

TEST(Worker, BindsTheRegistryToATaskPool) {
    Fixture f;
    Worker worker("host", "pool-1", TaskPool::TaskPriority::utility, f.queue, *f.registry, nullptr, 1,
                  MessageQueue::PopPriority());
    EXPECT_EQ(worker.commandNames(), f.registry->commandNames());
    // The pool's identifier in the queue also names this process.
    EXPECT_EQ(worker.taskPool()->runnerId(), TaskPool::processRunnerId("pool-1"));

    CommandHandlerRegistry empty(f.factory, f.scheduler);
    Worker idle("host", "pool-2", TaskPool::TaskPriority::utility, f.queue, empty, nullptr, 1,
                MessageQueue::PopPriority());
    EXPECT_TRUE(idle.commandNames().empty());
}

TEST(WorkerErrors, Texts) {
    EXPECT_STREQ(WorkerErrors::invalidInput("x").what(), "invalidInput(inputstr: \"x\")");
    auto w = WorkerErrors::invalidWorkflow(Workflow::serial({}), "boom");
    EXPECT_NE(std::string(w.what()).find("error: \"boom\""), std::string::npos);
}

TEST(Worker, RunsASagaAndItsWorkflowThroughTheQueue) {
    Fixture f;
    Worker worker("host", "pool", TaskPool::TaskPriority::utility, f.queue, *f.registry, nullptr, 1,
                  MessageQueue::PopPriority());
    SagaCommand saga;
    saga.uuid = "saga-1";
    f.scheduler->schedule(saga, std::string("S"));
    worker.run();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto statusOf = [&](const std::string& uuid) {
        auto m = f.queue->message(uuid);
        return m ? m->status : MessageStatus::pending;
    };
    while (std::chrono::steady_clock::now() < deadline &&
           !(statusOf("saga-1") == MessageStatus::done && statusOf("child-b") == MessageStatus::done))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    worker.stop();
    EXPECT_EQ(statusOf("saga-1"), MessageStatus::done);
    EXPECT_EQ(statusOf("child-a"), MessageStatus::done);
    EXPECT_EQ(statusOf("child-b"), MessageStatus::done);
    EXPECT_EQ(f.queue->message("child-a")->output, std::optional<std::string>(R"({"value":2})"));
}
