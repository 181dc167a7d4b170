/*
 * Shows that registering a command handler also registers the decoder for its command, and that a
 * stored workflow reads back only while those decoders are present. A handler for PlanCommand
 * returns a workflow of two pings; the registry hands it back as JSON text in the message's
 * output, and one test decodes that text with and without decoders. Handlers are made through a
 * container that lacks one of them on purpose, to show what is skipped and what fails. The decoder
 * table is shared by the whole process, so each test clears it at start and end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using MessageQueue::Message;
using MessageQueue::MessageStatus;
using SharedTestSupport::Outer;
namespace fs = std::filesystem;

namespace {

struct PingedEvent final : EventType<PingedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.PingedEvent";
};
void to_json(Platform::JSON& j, const PingedEvent&) {
    j = Platform::JSON::object();
}

struct PingFailedEvent final : EventType<PingFailedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.PingFailedEvent";
};
void to_json(Platform::JSON& j, const PingFailedEvent&) {
    j = Platform::JSON::object();
}

struct PingHandler : CommandHandler<Outer::PingCommand, PingedEvent, PingFailedEvent> {
    Result execute(const Outer::PingCommand&) override { return Result::success(PingedEvent{}); }
};

// Handled by PlanHandler and by AbsentHandler; no registry here is given both.
struct PlanCommand final : CommandType<PlanCommand, SchedulableCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.PlanCommand";
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const PlanCommand& c) {
    j = {{"uuid", c.uuid}};
}
void from_json(const Platform::JSON& j, PlanCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
}

// A saga whose workflow pings two targets one after the other.
struct PlanHandler : CommandHandler<PlanCommand, WorkflowBuildedSuccessEvent, WorkflowBuildedFailedEvent> {
    Result execute(const PlanCommand&) override {
        // Order counts: a test below reads entry 1 and expects ping-2 with target beta.
        auto plan = Workflow::serial({Workflow::exec(Outer::PingCommand("ping-1", "alpha")),
                                      Workflow::exec(Outer::PingCommand("ping-2", "beta"))});
        return Result::success(WorkflowBuildedSuccessEvent(plan, "S"));
    }
};

// Known to the registry, never registered in the container.
struct AbsentHandler : CommandHandler<PlanCommand, PingedEvent, PingFailedEvent> {
    Result execute(const PlanCommand&) override { return Result::success(PingedEvent{}); }
};

// Clears the decoder table on entry, so decoders left by earlier tests cannot make a check pass,
// and again on exit, also when an ASSERT returns early.
struct CleanRegistry {
    CleanRegistry() { AnySchedulableCommand::removeAllDecodersForTesting(); }
    ~CleanRegistry() { AnySchedulableCommand::removeAllDecodersForTesting(); }
};

// A queue on a database in its own temp folder, a scheduler over it, and a container able to make
// PingHandler and PlanHandler but not AbsentHandler. The uuid in the folder name keeps separate
// runs apart.
struct QueueFixture {
    fs::path dir = fs::temp_directory_path() / ("decoders-" + Platform::UUID().uuidString());
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<CommandScheduler> scheduler;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<ResolverCommandHandlerFactory> factory;
    QueueFixture() {
        fs::create_directories(dir);
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir;
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        scheduler = std::make_shared<CommandScheduler>(queue, std::make_shared<CommandConsumerRegistry>());
        container->registerFactory<PingHandler>([] { return std::make_shared<PingHandler>(); });
        container->registerFactory<PlanHandler>([] { return std::make_shared<PlanHandler>(); });
        factory = std::make_shared<ResolverCommandHandlerFactory>(container);
    }
    ~QueueFixture() {
        // The scheduler was given the queue, so it goes first, then the fixture's own reference;
        // the folder with the database is deleted last. A registry declared after the fixture is
        // destroyed before any of this.
        scheduler.reset();
        queue.reset();
        fs::remove_all(dir);
    }
};

} // namespace

TEST(WorkflowDecoderRegistration, RegisteringAHandlerMakesItsCommandDecodableInAnEnvelope) {
    CleanRegistry clean;
    QueueFixture f;
    CommandHandlerRegistry registry(f.factory, f.scheduler);
    // Creating the registry alone adds no decoder; registerHandlerTypes does.
    EXPECT_FALSE(AnySchedulableCommand::hasDecoder("QuilloSharedTests.Outer.PingCommand"));
    registry.registerHandlerTypes<PingHandler, PlanHandler>();
    EXPECT_TRUE(AnySchedulableCommand::hasDecoder("QuilloSharedTests.Outer.PingCommand"));
    EXPECT_TRUE(AnySchedulableCommand::hasDecoder("QuilloSharedTests.PlanCommand"));

    // A handler type the container cannot make is skipped, and so is its decoder.
    AnySchedulableCommand::removeAllDecodersForTesting();
    CommandHandlerRegistry partial(f.factory, f.scheduler);
    // AbsentHandler comes first to show that a skipped type does not stop those after it.
    partial.registerHandlerTypes<AbsentHandler, PingHandler>();
    EXPECT_FALSE(AnySchedulableCommand::hasDecoder("QuilloSharedTests.PlanCommand"));
    EXPECT_TRUE(AnySchedulableCommand::hasDecoder("QuilloSharedTests.Outer.PingCommand"));
}

TEST(WorkflowDecoderRegistration, ASagasStoredOutputReadsBackOnceItsCommandsAreRegistered) {
    CleanRegistry clean;
    QueueFixture f;
    CommandHandlerRegistry registry(f.factory, f.scheduler);
    registry.registerHandlerTypes<PingHandler, PlanHandler>();

    // The payload holds only the uuid; the plan itself comes from the handler's result, stored as
    // JSON text in output.
    Message saga("M1", MessageStatus::locked, "QuilloSharedTests.PlanCommand", R"({"uuid":"M1"})");
    auto handled = registry.handleMessage(saga);
    ASSERT_EQ(handled.status, MessageStatus::done);
    ASSERT_TRUE(handled.output);

    auto stored = Platform::JSON::parse(*handled.output).get<WorkflowBuildedSuccessEvent>();
    ASSERT_EQ(stored.workflow.caseType(), Workflow::CaseType::serial);
    ASSERT_EQ(stored.workflow.workflows().size(), 2u);
    // The cast succeeds only if the decoder rebuilt the concrete command type, not just some
    // SchedulableCommand.
    auto second =
        std::dynamic_pointer_cast<const Outer::PingCommand>(stored.workflow.workflows()[1].command().base);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->uuid, "ping-2");
    EXPECT_EQ(second->target, "beta");

    // Without the registrations the same text fails as a whole, naming the type.
    AnySchedulableCommand::removeAllDecodersForTesting();
    // The missing decoder for a nested command stops the whole decoding; no partial workflow comes
    // back.
    try {
        Platform::JSON::parse(*handled.output).get<WorkflowBuildedSuccessEvent>();
        FAIL() << "decoded without a registered decoder";
    } catch (const Platform::DecodingError& e) {
        EXPECT_EQ(e.code(), Platform::DecodingError::Code::dataCorrupted);
        EXPECT_STREQ(e.what(),
                     "No registered decoder for SchedulableCommand type QuilloSharedTests.Outer.PingCommand");
    }
}

TEST(WorkflowDecoderRegistration, AHandlerTheContainerLacksFailsOnlyItsMessage) {
    CleanRegistry clean;
    QueueFixture f;
    CommandHandlerRegistry registry(f.factory, f.scheduler);
    // Unlike registerHandlerTypes, which skips such a type, registerHandler accepts it here; the
    // lack shows only when a message needs the handler.
    registry.registerHandler<AbsentHandler>(); // known to the registry, absent from the container
    registry.registerHandler<PingHandler>();

    Message lacking("M1", MessageStatus::locked, "QuilloSharedTests.PlanCommand", R"({"uuid":"M1"})");
    auto failed = registry.handleMessage(lacking);
    EXPECT_EQ(failed.status, MessageStatus::failed);
    EXPECT_FALSE(failed.output);
    ASSERT_TRUE(failed.errorReason);
    EXPECT_NE(failed.errorReason->find("AbsentHandler"), std::string::npos) << *failed.errorReason;

    Message ping("M2", MessageStatus::locked, "QuilloSharedTests.Outer.PingCommand",
                 R"({"uuid":"M2","target":"x"})");
    // The same registry still handles a message for another command after the failure.
    EXPECT_EQ(registry.handleMessage(ping).status, MessageStatus::done);
}
