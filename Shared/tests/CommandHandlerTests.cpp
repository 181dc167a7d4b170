/*
 * Exercises the path of a command through its handler: the handler returns a success or failure
 * event, which can be logged, turned into an exception or published through a delegate. Small
 * doubles keep this observable: PingHandler derives its result from the command's target, and
 * RecordingDelegate keeps what it is given. The factory tests check how handlers are resolved from
 * a container and when they receive the event bus. Further tests cover type names, entity equality
 * and string lookup, whose tables are process-wide and must be cleared after use.
 */
#include <gtest/gtest.h>

#include "Platform/DI/Container.h"
#include "Shared/CQRS/DomainContracts.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/DDD/CombineEventBus.h"
#include "Shared/Localization/SharedStrings.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;

namespace {

using PingResult = CommandHandlerResult<AlphaEvent, BoomFailedEvent>;

// Both outcomes can be chosen through the target: "fail" gives the failure event, other text a
// success holding its length, so "abc" yields 3.
class PingHandler final : public CommandHandler<Outer::PingCommand, AlphaEvent, BoomFailedEvent> {
public:
    Result execute(const Outer::PingCommand& command) override {
        if (command.target == "fail")
            return Result::failure(BoomFailedEvent("no target"));
        return Result::success(AlphaEvent(static_cast<int>(command.target.size())));
    }
};

// Records what is published to it.
class RecordingDelegate final : public EventPublisherDelegate {
public:
    void publishEvent(EventPtr event, std::type_index) override { published.push_back(event); }
    // Required by the interface but not used by these tests: it returns null at once and does not
    // run the work it is passed.
    EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork,
                                  Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<EventPtr> published;
};

// Clears the translations when the test's scope ends, including when a failed ASSERT returns
// early, so they cannot leak into later tests.
struct StringsReset {
    ~StringsReset() { SharedStrings::setTable({}); }
};

} // namespace

TEST(CommandNames, NestedTypesListEveryEnclosingType) {
    Outer::PingCommand ping("U-1", "t");
    EXPECT_EQ(ping.commandTypeName(), "QuilloSharedTests.Outer.PingCommand");
    EXPECT_EQ(unqualifiedTypeName(ping.commandTypeName()), "PingCommand");
    // Keys come out in alphabetical order, not in the order of the fields.
    EXPECT_EQ(ping.toJSON().dump(), R"({"target":"t","uuid":"U-1"})");
    // The entity is the command's target, not the command's own uuid "U-1".
    EXPECT_EQ(ping.entityUuid(), "t");
}

TEST(CommandHandlerResult, AccessorsAndThrowingConversion) {
    auto ok = PingResult::success(AlphaEvent(2));
    EXPECT_EQ(ok.successEvent()->value, 2);
    EXPECT_FALSE(ok.failureEvent());
    EXPECT_EQ(ok.successEventOrThrow().value, 2);

    auto failed = PingResult::failure(BoomFailedEvent("broken"));
    EXPECT_FALSE(failed.successEvent());
    try {
        failed.successEventOrThrow();
        // Reached only if nothing was thrown; without it, a missing exception would let the test
        // pass.
        FAIL() << "expected a throw";
    } catch (const CommandHandlerErrors& error) {
        // what() gives the plain key because no translation is loaded in this test. The failure
        // event travels inside the exception, so a catcher can still tell which one it was.
        EXPECT_STREQ(error.what(), "Command failed with error:");
        EXPECT_EQ(error.code(), CommandHandlerErrors::Code::commandHasFailed);
        EXPECT_EQ(error.event()->actionKey(), "QuilloSharedTests.BoomFailedEvent");
    }
}

TEST(CommandHandlerErrors, TranslatedDescriptionGetsEmptyNameThenTheFailureText) {
    StringsReset reset;
    // The format has two slots: the first is filled with an empty name, the second with the
    // failure text.
    SharedStrings::setTable({{"Command failed with error:", "Command '%@' failed: %@"}});
    EXPECT_EQ(CommandHandlerErrors::describe(BoomFailedEvent("disk full")), "Command '' failed: disk full");
    // Not a failure event: its printed value stands in for the text.
    EXPECT_EQ(CommandHandlerErrors::describe(AlphaEvent(4)), "Command '' failed: AlphaEvent(value: 4)");
    // Numbered slots let a translation swap the order. The text now comes first, and the empty
    // name leaves the trailing space.
    SharedStrings::setTable({{"Command failed with error:", "%2$@ <- %1$@"}});
    EXPECT_EQ(CommandHandlerErrors::describe(BoomFailedEvent("x")), "x <- ");
}

TEST(LogCommandHandlerResult, SuccessHonoursOnlyErrorFailureAlwaysLogs) {
    LogCapture capture;
    auto& logger = *capture.logger();
    // With the last argument true, successes are skipped. Failures are logged either way, as the
    // end of the test shows.
    logCommandHandlerResult(logger, PingResult::success(AlphaEvent(1)), true);
    EXPECT_TRUE(capture.lines().empty());
    logCommandHandlerResult(logger, PingResult::success(AlphaEvent(1)));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, spdlog::level::info);
    EXPECT_EQ(lines[0].second, "[CommandHandler] Command succeeded: AlphaEvent(value: 1)");
    logCommandHandlerResult(logger, PingResult::failure(BoomFailedEvent("b")), true);
    // The capture keeps earlier lines, so the failure is the second entry.
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, spdlog::level::err);
    EXPECT_EQ(lines[1].second, "[CommandHandler] Command failed: BoomFailedEvent(error: \"b\")");
}

TEST(CommandHandler, PublishesTheResultsEventThroughItsDelegate) {
    PingHandler handler;
    // Publishing before a delegate is set must be harmless.
    EXPECT_NO_THROW(handler.publish(AlphaEvent(1))); // no delegate: dropped
    auto delegate = std::make_shared<RecordingDelegate>();
    handler.eventPublisherDelegate = delegate;
    // publish() also accepts a whole result and picks the event it holds, success or failure.
    handler.publish(handler.execute(Outer::PingCommand("U", "fail")));
    handler.publish(handler.execute(Outer::PingCommand("U", "abc")));
    ASSERT_EQ(delegate->published.size(), 2u);
    EXPECT_EQ(delegate->published[0]->actionKey(), "QuilloSharedTests.BoomFailedEvent");
    EXPECT_EQ(dynamic_cast<const AlphaEvent&>(*delegate->published[1]).value, 3);
}

TEST(CommandHandler, DispatchOnOptionalKeepsTheOldDelegateWhenNoneIsGiven) {
    auto original = std::make_shared<RecordingDelegate>();
    auto handler = std::make_shared<PingHandler>();
    handler->eventPublisherDelegate = original;
    // Passing null means "no preference", not "remove the delegate".
    EXPECT_EQ(dispatchOnOptional(handler, nullptr)->eventPublisherDelegate, original);
    auto other = std::make_shared<RecordingDelegate>();
    // The redirected handler must be a separate object: the last check would fail if the shared
    // handler had been changed in place, and its other users would then publish to the wrong
    // delegate.
    auto redirected = dispatchOnOptional<PingHandler>(handler, other);
    EXPECT_EQ(redirected->eventPublisherDelegate, other);
    EXPECT_EQ(handler->eventPublisherDelegate, original);
}

TEST(ResolverCommandHandlerFactory, GivesTheRegisteredBusOnlyToHandlersWithoutDelegate) {
    auto container = Platform::Container::create();
    auto bus = std::make_shared<CombineEventBus>();
    auto own = std::make_shared<RecordingDelegate>();
    // Each resolution makes a new handler, so a delegate set on one does not carry over to the
    // next check.
    container->registerFactory<PingHandler>([] { return std::make_shared<PingHandler>(); });
    ResolverCommandHandlerFactory factory(container);

    EXPECT_FALSE(factory.makeHandler<PingHandler>()->eventPublisherDelegate); // no bus registered
    // Registered after the factory was built, so the factory has to look for the bus on each call.
    // The lambda returns the captured instance, which is what makes the comparison below
    // meaningful.
    container->registerFactory<EventBus>([bus] { return bus; });
    EXPECT_EQ(factory.makeHandler<PingHandler>()->eventPublisherDelegate, bus);

    // Registering the type again replaces the earlier recipe. This handler arrives with its own
    // delegate, and the factory must not overwrite it with the bus.
    container->registerFactory<PingHandler>([own] {
        auto h = std::make_shared<PingHandler>();
        h->eventPublisherDelegate = own;
        return h;
    });
    EXPECT_EQ(factory.makeHandler<PingHandler>()->eventPublisherDelegate, own);
}

// canMake() lets callers ask first. If they do not, the failure is an exception they can catch,
// and its text names the handler type.
TEST(ResolverCommandHandlerFactory, AMissingHandlerIsAnErrorNamingTheTypeNotAStop) {
    auto container = Platform::Container::create();
    ResolverCommandHandlerFactory factory(container);
    EXPECT_FALSE(factory.canMake<PingHandler>());
    try {
        factory.makeHandler<PingHandler>();
        FAIL() << "expected a throw";
    } catch (const Platform::DIError& error) {
        EXPECT_EQ(error.code(), Platform::DIError::Code::missingRegistration);
        EXPECT_NE(std::string(error.what()).find("PingHandler"), std::string::npos);
    }
    // The answer follows the container's current state, so a late registration counts.
    container->registerFactory<PingHandler>([] { return std::make_shared<PingHandler>(); });
    EXPECT_TRUE(factory.canMake<PingHandler>());
}

// Queries resolve through the container in the same way as commands, but the handler returns a
// plain value and no event.
TEST(ResolverQueryHandlerFactory, ResolvesFromItsContainer) {
    struct Lookup final : Query {};
    class LookupHandler final : public QueryHandler<Lookup, int> {
    public:
        int execute(const Lookup&) override { return 42; }
    };
    auto container = Platform::Container::create();
    container->registerFactory<LookupHandler>([] { return std::make_shared<LookupHandler>(); });
    ResolverQueryHandlerFactory factory(container);
    EXPECT_EQ(factory.makeHandler<LookupHandler>()->execute(Lookup()), 42);
}

TEST(DomainContracts, EntitiesCompareByIdentity) {
    // The comparison comes from the base class and looks at uuid alone: same uuid with another
    // name is equal, same name with another uuid is not.
    struct Folder : EntityEquality<Folder> {
        std::string uuid;
        std::string name;
    };
    static_assert(Entity<Folder>);
    // The leading empty braces initialise the EntityEquality base, which aggregate initialisation
    // expects before the fields.
    EXPECT_TRUE((Folder{{}, "F1", "Holidays"} == Folder{{}, "F1", "Renamed"}));
    EXPECT_FALSE((Folder{{}, "F1", "Same"} == Folder{{}, "F2", "Same"}));
}

#include "Shared/Localization/StringTables.h"

// A key is looked up in the translation first, then in the module's own loaded table, and is
// returned unchanged if neither has it.
TEST(SharedStringsTables, TranslationThenEnglishTableThenKey) {
    StringsReset reset;
    StringTables::load(SharedStrings::moduleName,
                       {{"Faces.UntaggedLabel", "Untagged"}, {"Only.English", "English"}});
    SharedStrings::setTable({{"Faces.UntaggedLabel", "Sans nom"}});

    EXPECT_EQ(SharedStrings::localized("Faces.UntaggedLabel"), "Sans nom");
    EXPECT_EQ(SharedStrings::localized("Only.English"), "English");
    EXPECT_EQ(SharedStrings::localized("Nowhere.Key"), "Nowhere.Key");
    // With the translation gone, the same key drops to the module's table.
    SharedStrings::setTable({});
    EXPECT_EQ(SharedStrings::localized("Faces.UntaggedLabel"), "Untagged");
    // Another module's table does not answer for this one.
    StringTables::unloadAll();
    StringTables::load("Core", {{"Faces.UntaggedLabel", "wrong table"}});
    EXPECT_EQ(SharedStrings::localized("Faces.UntaggedLabel"), "Faces.UntaggedLabel");
    StringTables::unloadAll();
}
