#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/NotificationCenter/NotificationCenter.h"

using namespace Platform;

namespace {

struct Recorder {
    std::vector<std::string> seen;
    NotificationCenter::Handler handler(std::string tag) {
        return [this, tag](const Notification& n) { seen.push_back(tag + ":" + n.name); };
    }
};

} // namespace

TEST(NotificationCenterTest, DeliversByNameAndSenderInOrderOfObservation) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    Recorder r;
    auto t1 = center.addObserver("Changed", nullptr, r.handler("anySender"));
    auto t2 = center.addObserver("Changed", &senderA, r.handler("fromA"));
    auto t3 = center.addObserver("", nullptr, r.handler("everything"));
    auto t4 = center.addObserver("Other", &senderB, r.handler("otherFromB"));

    center.post("Changed", &senderA);
    center.post("Changed", &senderB);
    center.post("Other", &senderA);
    center.post("Other", &senderB);
    center.post("Changed");
    EXPECT_EQ(r.seen, (std::vector<std::string>{"anySender:Changed", "fromA:Changed", "everything:Changed",
                                                "anySender:Changed", "everything:Changed", "everything:Other",
                                                "everything:Other", "otherFromB:Other", "anySender:Changed",
                                                "everything:Changed"}));
}

TEST(NotificationCenterTest, UserInfoAndSenderArriveIntact) {
    NotificationCenter center;
    int sender = 0;
    std::string path;
    const int* count = nullptr;
    bool wrongTypeIsNull = false;
    const void* seenSender = nullptr;
    auto token = center.addObserver("Imported", nullptr, [&](const Notification& n) {
        path = *n.userInfoValue<std::string>("path");
        count = n.userInfoValue<int>("count");
        wrongTypeIsNull =
            n.userInfoValue<int>("path") == nullptr && n.userInfoValue<int>("missing") == nullptr;
        seenSender = n.sender;
        EXPECT_EQ(*count, 3);
    });
    center.post("Imported", &sender, {{"path", std::string("/photos/a.jpg")}, {"count", 3}});
    EXPECT_EQ(path, "/photos/a.jpg");
    EXPECT_TRUE(wrongTypeIsNull);
    EXPECT_EQ(seenSender, &sender);
}

TEST(NotificationCenterTest, TokenDestructionRemovalAndMoveDecideDelivery) {
    NotificationCenter center;
    int calls = 0;
    auto handler = [&](const Notification&) { ++calls; };
    {
        auto scoped = center.addObserver("N", nullptr, handler);
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);

    auto removed = center.addObserver("N", nullptr, handler);
    center.removeObserver(removed);
    EXPECT_FALSE(removed.isActive());
    center.post("N");
    EXPECT_EQ(calls, 1);

    ObserverToken kept;
    {
        auto original = center.addObserver("N", nullptr, handler);
        kept = std::move(original);
    }
    center.post("N");
    EXPECT_EQ(calls, 2);
    kept = ObserverToken();
    center.post("N");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTest, RemovingObserversDuringDeliveryIsSafe) {
    NotificationCenter center;
    std::vector<std::string> seen;
    ObserverToken second, self;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) {
        seen.push_back("first");
        second.cancel(); // not yet called for this notification: it must not be
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { seen.push_back("second"); });
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        seen.push_back("self");
        self.cancel(); // removing itself from inside its own handler
    });
    center.post("N");
    center.post("N");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "self", "first"}));
}

TEST(NotificationCenterTest, HandlersMayPostAndObserveWithoutDeadlock) {
    NotificationCenter center;
    std::vector<std::string> seen;
    std::vector<ObserverToken> added;
    auto outer = center.addObserver("Outer", nullptr, [&](const Notification&) {
        seen.push_back("outer");
        added.push_back(
            center.addObserver("Outer", nullptr, [&](const Notification&) { seen.push_back("late"); }));
        center.post("Inner");
    });
    auto inner = center.addObserver("Inner", nullptr, [&](const Notification&) { seen.push_back("inner"); });
    center.post("Outer");
    // An observer added during delivery gets the next notification, not this one.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenterTest, ExecutorDefersDeliveryAndCancelledObserversAreSkipped) {
    NotificationCenter center;
    std::vector<std::function<void()>> queue;
    auto executor = [&](std::function<void()> work) { queue.push_back(std::move(work)); };
    std::vector<std::string> seen;
    auto a = center.addObserver(
        "N", nullptr, [&](const Notification& n) { seen.push_back("a" + n.name); }, executor);
    auto b = center.addObserver(
        "N", nullptr, [&](const Notification& n) { seen.push_back("b" + n.name); }, executor);
    center.post("N");
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(queue.size(), 2u);
    b.cancel();
    for (auto& work : queue)
        work();
    EXPECT_EQ(seen, (std::vector<std::string>{"aN"}));
}

TEST(NotificationCenterTest, ThrowingHandlerDoesNotStopOtherObservers) {
    NotificationCenter center;
    int calls = 0;
    auto bad =
        center.addObserver("N", nullptr, [](const Notification&) { throw std::runtime_error("boom"); });
    auto good = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    EXPECT_NO_THROW(center.post("N"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, CancelWaitsForAHandlerRunningOnAnotherThread) {
    NotificationCenter center;
    std::promise<void> entered, cancelStarted;
    std::atomic<bool> cancelReturned{false};
    bool returnedWhileRunning = true;
    auto token = center.addObserver("N", nullptr, [&](const Notification&) {
        entered.set_value();
        cancelStarted.get_future().wait();
        // A cancel that does not wait returns within this window; a fixed span
        // of time, not of yields, so a busy machine does not stretch it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!cancelReturned.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returnedWhileRunning = cancelReturned.load();
    });
    std::thread poster([&] { center.post("N"); });
    entered.get_future().wait();
    std::thread canceller([&] {
        cancelStarted.set_value();
        token.cancel();
        cancelReturned = true;
    });
    canceller.join();
    poster.join();
    EXPECT_FALSE(returnedWhileRunning);
}

TEST(NotificationCenterTest, ConcurrentPostsAndObservationChanges) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    auto steady = center.addObserver("N", nullptr, [&](const Notification&) { ++delivered; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            auto t = center.addObserver("N", nullptr, [](const Notification&) {});
            center.post("Other");
        }
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                center.post("N");
        });
    for (auto& p : posters)
        p.join();
    stop = true;
    churn.join();
    EXPECT_EQ(delivered, 2000);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstanceAndOutlivedTokensAreHarmless) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("N", nullptr, [](const Notification&) {});
    }
    EXPECT_NO_FATAL_FAILURE(token.cancel());
}
