#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "Platform/DI/Container.h"

using namespace Platform;

namespace DITest {

struct Service {
    virtual ~Service() = default;
    virtual int value() const = 0;
};

struct ServiceImpl : Service {
    explicit ServiceImpl(int v = 1) : v_(v) {}
    int value() const override { return v_; }
    int v_;
};

struct Counter {
    std::atomic<int> made{0};
};

struct Dependent {
    std::shared_ptr<Service> service;
};

struct Unregistered {};

struct CycleA;
struct CycleB;
struct CycleA {
    std::shared_ptr<CycleB> b;
};
struct CycleB {
    std::shared_ptr<CycleA> a;
};

} // namespace DITest

using namespace DITest;

namespace {

void registerCounted(Container& c, const std::shared_ptr<Counter>& counter, ObjectScopePtr scope,
                     std::string name = {}) {
    c.registerFactory<Service>(
        std::move(name),
        [counter] {
            ++counter->made;
            return std::make_shared<ServiceImpl>(counter->made.load());
        },
        std::move(scope));
}

} // namespace

TEST(DIContainerTest, ScopesDecideHowLongAnInstanceIsKept) {
    struct Case {
        const char* label;
        ObjectScopePtr scope;
        bool sameWhileHeld;
        bool sameAfterRelease;
    };
    const std::vector<Case> cases = {
        {"transient", ObjectScope::transient(), false, false},
        {"shared (weak)", ObjectScope::shared(), true, false},
        {"container", ObjectScope::container(), true, true},
        {"custom strong", ObjectScope::custom("io.tavik.test"), true, true},
        {"custom weak", ObjectScope::custom("io.tavik.weak", ObjectScope::Storage::weak), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto container = Container::create();
        auto counter = std::make_shared<Counter>();
        registerCounted(*container, counter, c.scope);

        auto first = container->resolve<Service>();
        auto second = container->resolve<Service>();
        EXPECT_EQ(first == second, c.sameWhileHeld);

        const Service* firstAddress = first.get();
        int madeBefore = counter->made;
        first.reset();
        second.reset();
        auto third = container->resolve<Service>();
        bool reused = counter->made == madeBefore;
        EXPECT_EQ(reused, c.sameAfterRelease);
        if (reused) {
            EXPECT_EQ(third.get(), firstAddress);
        }
    }
}

TEST(DIContainerTest, ResolvingThroughTheParentFindsChildRegistrationsAndBack) {
    auto parent = Container::create();
    auto moduleA = Container::create();
    auto moduleB = Container::create();
    parent->addChild(moduleA);
    parent->addChild(moduleB);
    EXPECT_EQ(moduleA->parent(), parent);
    EXPECT_EQ(parent->children().size(), 2u);

    moduleA->registerFactory<Service>([] { return std::make_shared<ServiceImpl>(7); },
                                      ObjectScope::container());
    // B's factory needs A's service: it resolves through its own container.
    moduleB->registerFactory<Dependent>(
        [](Resolver& r) { return std::make_shared<Dependent>(Dependent{r.resolve<Service>()}); });

    EXPECT_EQ(parent->resolve<Service>()->value(), 7);
    auto dependent = parent->resolve<Dependent>();
    EXPECT_EQ(dependent->service, parent->resolve<Service>());
    EXPECT_EQ(moduleB->resolve<Service>(), moduleA->resolve<Service>());

    parent->removeChild(moduleA);
    EXPECT_EQ(moduleA->parent(), nullptr);
    EXPECT_EQ(parent->resolveOptional<Service>(), nullptr);
}

TEST(DIContainerTest, OwnRegistrationWinsOverChildren) {
    auto parent = Container::create();
    auto child = Container::create();
    parent->addChild(child);
    child->registerFactory<Service>([] { return std::make_shared<ServiceImpl>(2); });
    parent->registerFactory<Service>([] { return std::make_shared<ServiceImpl>(1); });
    EXPECT_EQ(parent->resolve<Service>()->value(), 1);
    EXPECT_EQ(child->resolve<Service>()->value(), 2);
}

TEST(DIContainerTest, InvalidTreesAreRefused) {
    auto a = Container::create();
    auto b = Container::create();
    auto c = Container::create();
    a->addChild(b);
    a->addChild(b); // again: harmless
    EXPECT_EQ(a->children().size(), 1u);
    b->addChild(c);

    auto expectInvalid = [](const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const DIError& e) {
            EXPECT_EQ(e.code(), DIError::Code::invalidHierarchy);
        }
    };
    expectInvalid([&] { a->addChild(a); });
    expectInvalid([&] { c->addChild(a); });
    expectInvalid([&] { Container::create()->addChild(b); });
    expectInvalid([&] { a->addChild(nullptr); });
}

TEST(DIContainerTest, RootIsProcessWideAndFindsItsChildren) {
    ASSERT_EQ(Container::root(), Container::root());
    auto module = Container::create();
    Container::root()->addChild(module);
    module->registerFactory<Counter>([] { return std::make_shared<Counter>(); }, ObjectScope::container());
    EXPECT_EQ(Container::root()->resolve<Counter>(), module->resolve<Counter>());
    Container::root()->removeChild(module);
}

TEST(DIContainerTest, NamedRegistrationsAreSeparate) {
    auto c = Container::create();
    c->registerFactory<Service>([] { return std::make_shared<ServiceImpl>(0); });
    c->registerFactory<Service>("fast", [] { return std::make_shared<ServiceImpl>(1); });
    c->registerFactory<Service>("slow", [] { return std::make_shared<ServiceImpl>(2); });
    EXPECT_EQ(c->resolve<Service>()->value(), 0);
    EXPECT_EQ(c->resolve<Service>("fast")->value(), 1);
    EXPECT_EQ(c->resolve<Service>("slow")->value(), 2);
    EXPECT_EQ(c->resolveOptional<Service>("medium"), nullptr);

    // Registering again under the same type and name replaces.
    c->registerFactory<Service>("fast", [] { return std::make_shared<ServiceImpl>(3); });
    EXPECT_EQ(c->resolve<Service>("fast")->value(), 3);
}

TEST(DIContainerTest, MissingRegistrationThrowsNamingTypeAndName) {
    auto c = Container::create();
    EXPECT_EQ(c->resolveOptional<Unregistered>(), nullptr);
    try {
        c->resolve<Unregistered>();
        FAIL() << "no error";
    } catch (const DIError& e) {
        EXPECT_EQ(e.code(), DIError::Code::missingRegistration);
        EXPECT_STREQ(e.what(), "No registration for type DITest::Unregistered.");
        EXPECT_EQ(e.typeName(), "DITest::Unregistered");
    }
    try {
        c->resolve<Service>("primary");
        FAIL() << "no error";
    } catch (const QuilloError& e) {
        EXPECT_STREQ(e.what(), "No registration for type DITest::Service with name \"primary\".");
    }
}

TEST(DIContainerTest, MissingDependencyInsideAFactoryReachesTheCaller) {
    auto c = Container::create();
    c->registerFactory<Dependent>(
        [](Resolver& r) { return std::make_shared<Dependent>(Dependent{r.resolve<Service>()}); },
        ObjectScope::container());
    EXPECT_THROW(c->resolve<Dependent>(), DIError);
    // Nothing was cached by the failure: registering the dependency mends it.
    c->registerFactory<Service>([] { return std::make_shared<ServiceImpl>(5); });
    EXPECT_EQ(c->resolve<Dependent>()->service->value(), 5);
}

TEST(DIContainerTest, FactoryWithoutInstance) {
    auto c = Container::create();
    c->registerFactory<Service>([]() -> std::shared_ptr<Service> { return nullptr; });
    EXPECT_EQ(c->resolveOptional<Service>(), nullptr);
    try {
        c->resolve<Service>();
        FAIL() << "no error";
    } catch (const DIError& e) {
        EXPECT_EQ(e.code(), DIError::Code::nullInstance);
    }
}

TEST(DIContainerTest, CircularResolutionThrowsWithTheChain) {
    for (auto scope : {ObjectScope::transient(), ObjectScope::container(), ObjectScope::shared()}) {
        SCOPED_TRACE(scope->name());
        auto c = Container::create();
        c->registerFactory<CycleA>(
            [](Resolver& r) { return std::make_shared<CycleA>(CycleA{r.resolve<CycleB>()}); }, scope);
        c->registerFactory<CycleB>(
            [](Resolver& r) { return std::make_shared<CycleB>(CycleB{r.resolve<CycleA>()}); }, scope);
        try {
            c->resolve<CycleA>();
            FAIL() << "no error";
        } catch (const DIError& e) {
            EXPECT_EQ(e.code(), DIError::Code::circularDependency);
            EXPECT_STREQ(e.what(), "Circular dependency while resolving DITest::CycleA: DITest::CycleA -> "
                                   "DITest::CycleB -> DITest::CycleA.");
        }
        // Optional resolution does not hide a cycle, and the container stays usable.
        EXPECT_THROW(c->resolveOptional<CycleA>(), DIError);
        c->registerFactory<CycleB>([] { return std::make_shared<CycleB>(); }, scope);
        EXPECT_NE(c->resolve<CycleA>()->b, nullptr);
    }
}

TEST(DIContainerTest, ConcurrentResolutionMakesOneSharedInstance) {
    auto c = Container::create();
    auto counter = std::make_shared<Counter>();
    registerCounted(*c, counter, ObjectScope::container());
    c->registerFactory<Dependent>(
        [](Resolver& r) { return std::make_shared<Dependent>(Dependent{r.resolve<Service>()}); });

    constexpr int threads = 8;
    std::barrier start(threads);
    std::vector<std::shared_ptr<Dependent>> results(threads * 50);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i)
                results[t * 50 + i] = c->resolve<Dependent>();
        });
    for (auto& w : workers)
        w.join();

    EXPECT_EQ(counter->made, 1);
    for (const auto& r : results)
        EXPECT_EQ(r->service, results.front()->service);
    EXPECT_NE(results[0], results[1]); // Dependent itself is transient
}

TEST(DIContainerTest, FactoryMayReturnUniquePointerOfConcreteType) {
    auto c = Container::create();
    c->registerFactory<Service>([](Resolver&) { return std::make_unique<ServiceImpl>(9); });
    std::shared_ptr<Service> s = c->resolve<Service>();
    EXPECT_EQ(s->value(), 9);
    EXPECT_NE(dynamic_cast<ServiceImpl*>(s.get()), nullptr);
}
