/*
 * Drives module registration against dependency containers and checks order, failure, instance
 * sharing and what can be resolved at which point. A recording module appends its name to a vector
 * owned by the test, so the sequence of registerDependencies calls can be compared as a list.
 * Containers come from a guard that takes them off the process-wide root at the end of the test,
 * which keeps them out of the next test's view of the root. The SharedModule tests register first
 * and resolve afterwards, adding a missing service by hand where a resolve is expected to throw at
 * first.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Shared/Worker/CommandScheduler.h"

#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Modules/SharedModule.h"
#include "Shared/Modules/UserDeviceInfoFactory.h"
#include "Shared/Utils/IOArbiter.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;

namespace {

class RecordingModule : public Module {
public:
    RecordingModule(std::string name, std::vector<std::string>& trail,
                    std::shared_ptr<Platform::Container> container,
                    std::vector<std::shared_ptr<Module>> deps = {}, bool fails = false)
        : Module(std::move(container), Platform::ObjectScope::container(), std::move(deps)),
          name_(std::move(name)), trail_(trail), fails_(fails) {}

    // The base call registers the dependencies, so their names reach the trail before this one. A
    // failing module throws ahead of push_back and so leaves no name behind.
    void registerDependencies() override {
        Module::registerDependencies();
        if (fails_)
            throw Module::Errors(Module::Errors::Code::emptyConfig);
        trail_.push_back(name_);
    }

private:
    std::string name_;
    // Shared by the modules of one test so that their names interleave in call order; the vector
    // has to outlive them.
    std::vector<std::string>& trail_;
    bool fails_;
};

// Detaches the containers a test's modules added to the root.
struct RootGuard {
    // The shared pointers keep the containers alive until the destructor has passed them to
    // removeChild.
    std::vector<std::shared_ptr<Platform::Container>> containers;
    std::shared_ptr<Platform::Container> make() {
        containers.push_back(Platform::Container::create());
        return containers.back();
    }
    ~RootGuard() {
        for (auto& c : containers)
            Platform::Container::root()->removeChild(c);
    }
};

} // namespace

// A diamond: top needs A and B, and both need shared. Top's base call enters A, which enters
// shared first, giving "shared", "A"; B then repeats the descent, and top adds its own name last.
TEST(Module, RegistersDependenciesDepthFirstBeforeItself) {
    RootGuard roots;
    std::vector<std::string> trail;
    auto shared = std::make_shared<RecordingModule>("shared", trail, roots.make());
    auto a = std::make_shared<RecordingModule>("A", trail, roots.make(),
                                               std::vector<std::shared_ptr<Module>>{shared});
    auto b = std::make_shared<RecordingModule>("B", trail, roots.make(),
                                               std::vector<std::shared_ptr<Module>>{shared});
    RecordingModule top("top", trail, roots.make(), {a, b});
    top.registerDependencies();
    // The shared dependency is registered once per dependent.
    EXPECT_EQ(trail, (std::vector<std::string>{"shared", "A", "shared", "B", "top"}));
}

// B would leave its name if it were reached, so an empty trail shows that A's exception ended the
// walk and also passed through top before top could record itself.
TEST(Module, TheFirstFailureStopsEverythingAfterIt) {
    RootGuard roots;
    std::vector<std::string> trail;
    auto a = std::make_shared<RecordingModule>("A", trail, roots.make(),
                                               std::vector<std::shared_ptr<Module>>{}, true);
    auto b = std::make_shared<RecordingModule>("B", trail, roots.make());
    RecordingModule top("top", trail, roots.make(), {a, b});
    EXPECT_THROW(top.registerDependencies(), Module::Errors);
    EXPECT_TRUE(trail.empty());
}

TEST(Module, CreationJoinsTheRootOnceAndQuietsTheSharedLogger) {
    RootGuard roots;
    // Captures from verbose upwards, so a missing debug line is due to the logger's own level and
    // not to the capture.
    LogCapture capture(Platform::LogLevel::verbose);
    std::vector<std::string> trail;
    auto container = roots.make();
    RecordingModule first("m", trail, container);
    RecordingModule second("m2", trail, container); // already a child: harmless
    auto children = Platform::Container::root()->children();
    EXPECT_EQ(std::count(children.begin(), children.end(), container), 1);
    // A module built on the root itself must not make the root its own child; a parent here would
    // close a cycle.
    RecordingModule onRoot("root", trail, Platform::Container::root());
    EXPECT_EQ(Platform::Container::root()->parent(), nullptr);
    SharedModule::logger()->debug("hidden");
    SharedModule::logger()->info("shown");
    EXPECT_TRUE(capture.linesContaining("hidden").empty());
    EXPECT_EQ(capture.linesContaining("shown").size(), 1u);
}

TEST(SharedModule, ProvidesOneInstanceOfEachSharedService) {
    RootGuard roots;
    auto container = roots.make();
    SharedModule module(container, Platform::ObjectScope::custom("Shared"));
    module.registerDependencies();
    auto arbiter = container->resolve<IOArbiter>();
    EXPECT_EQ(container->resolve<IOArbiter>(), arbiter);
    EXPECT_EQ(container->resolve<PerformanceModeManager>(), container->resolve<PerformanceModeManager>());
    EXPECT_EQ(container->resolve<PerformanceModeManager>()->performanceMode(), PerformanceMode::Standard);
    EXPECT_EQ(container->resolve<StorageDetector>(), container->resolve<StorageDetector>());
    EXPECT_TRUE(container->resolve<UserDeviceInfoFactory>());
    EXPECT_TRUE(container->resolve<QueryHandlerFactory>());
    EXPECT_THROW(container->resolve<ScanCoordinator>(), Platform::DIError); // no pool controller yet
    struct Pool final : WorkerPoolController {
        void enterScanMode() override {}
        void exitScanMode() override {}
    };
    // The resolve that threw above now succeeds, so the controller is looked up when the
    // coordinator is resolved, not when the module registers.
    container->registerFactory<WorkerPoolController>([] { return std::make_shared<Pool>(); });
    EXPECT_EQ(container->resolve<ScanCoordinator>()->activeScanCount(), 0);

    // The handler factory resolves handlers from the module's container.
    struct Probe final : CommandHandler<Outer::PingCommand, AlphaEvent, BoomFailedEvent> {
        Result execute(const Outer::PingCommand&) override { return Result::success(AlphaEvent(1)); }
    };
    // Resolved before Probe is registered, yet canMake changes its answer afterwards: the factory
    // asks the container at call time and keeps no snapshot.
    auto factory = container->resolve<CommandHandlerFactory>();
    EXPECT_FALSE(factory->canMake<Probe>());
    container->registerFactory<Probe>([] { return std::make_shared<Probe>(); });
    EXPECT_TRUE(factory->canMake<Probe>());
}

TEST(SharedModule, OneCommandSchedulerWhileItIsHeld) {
    namespace fs = std::filesystem;
    RootGuard roots;
    // The random UUID keeps repeated or parallel runs from opening the same database folder.
    auto dir = fs::temp_directory_path() / ("sharedmodule-" + Platform::UUID().uuidString());
    fs::create_directories(dir);
    {
        auto container = roots.make();
        SharedModule module(container, Platform::ObjectScope::custom("Shared"));
        module.registerDependencies();
        EXPECT_THROW(container->resolve<CommandScheduler>(), Platform::DIError); // no queue registered yet
        MessageQueue::MessageDatabaseOptions options;
        options.folder = dir;
        auto queue =
            std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // Hands back the captured pointer, which is what lets the test compare it with
        // scheduler->messageQueue().
        container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
        // This strong reference stays alive across the second resolve; the test speaks for a
        // scheduler that is still held, not for one released in between.
        auto scheduler = container->resolve<CommandScheduler>();
        EXPECT_EQ(container->resolve<CommandScheduler>(), scheduler);
        EXPECT_EQ(scheduler->messageQueue(), queue);
        EXPECT_EQ(container->resolve<CommandConsumerRegistry>(),
                  container->resolve<CommandConsumerRegistry>());
    }
    fs::remove_all(dir);
}

// Four registrations reach one container: shared's own call, one through A, one through B and one
// from a second SharedModule. If any of them replaced an instance, early and late callers would
// work with different state.
TEST(SharedModule, RegisteringAgainKeepsTheInstancesAlreadyHandedOut) {
    RootGuard roots;
    auto container = roots.make();
    auto shared = std::make_shared<SharedModule>(container, Platform::ObjectScope::custom("Shared"));
    shared->registerDependencies();
    auto manager = container->resolve<PerformanceModeManager>();
    auto arbiter = container->resolve<IOArbiter>();
    std::vector<std::string> trail;
    RecordingModule a("A", trail, roots.make(), {shared});
    RecordingModule b("B", trail, roots.make(), {shared});
    a.registerDependencies();
    b.registerDependencies();
    SharedModule another(container, Platform::ObjectScope::custom("Shared"));
    another.registerDependencies();
    EXPECT_EQ(container->resolve<PerformanceModeManager>(), manager);
    EXPECT_EQ(container->resolve<IOArbiter>(), arbiter);
}

// Dependencies go first, so the throw arrives before the module has put its own services in the
// container.
TEST(SharedModule, AFailingDependencyRegistersNothingOfTheModule) {
    RootGuard roots;
    std::vector<std::string> trail;
    auto failing = std::make_shared<RecordingModule>("bad", trail, roots.make(),
                                                     std::vector<std::shared_ptr<Module>>{}, true);
    auto container = roots.make();
    SharedModule module(container, Platform::ObjectScope::custom("Shared"), {failing});
    EXPECT_THROW(module.registerDependencies(), Module::Errors);
    // Gives null for a type without a registration, so absence can be checked without catching
    // DIError.
    EXPECT_EQ(container->resolveOptional<PerformanceModeManager>(), nullptr);
}

// The flags are static, so this reads process-wide state: a test in the same binary that sets one
// has to put it back.
TEST(SharedModule, SwitchesStartOff) {
    EXPECT_FALSE(SharedModule::ActiveCompilationConditions::isBeta.load());
    EXPECT_FALSE(SharedModule::ActiveCompilationConditions::isAppStore.load());
}
