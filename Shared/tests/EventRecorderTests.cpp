/*
 * Tests two consumers of the event bus: a recorder that keeps events between record() and
 * stopRecording(), and a sequence that maps events to values until a completion event arrives. The
 * recorder holds the events themselves and turns them into JSON text on request. Both rely on
 * publish() returning after delivery, so results are checked straight away.
 */
#include <gtest/gtest.h>

#include "Shared/DDD/CombineEventBus.h"
#include "Shared/DDD/EventRecorder.h"
#include "Shared/DDD/EventSequence.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;

TEST(EventRecorder, RecordsInOrderUntilStopped) {
    auto bus = std::make_shared<CombineEventBus>();
    EventRecorder recorder(bus);
    bus->publish(AlphaEvent(0)); // before record(): not kept
    recorder.record();
    bus->publish(AlphaEvent(1));
    bus->publish(BetaEvent("b"));
    bus->publish(AlphaEvent(3));
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[1]->actionKey(), "QuilloSharedTests.BetaEvent");
    auto texts = recorder.jsonEvents();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "{\n  \"value\": 1\n}");
    recorder.stopRecording();
    bus->publish(AlphaEvent(4));
    // Stopping ends the collection but keeps the three events already recorded.
    EXPECT_EQ(recorder.events.size(), 3u);
}

TEST(EventRecorder, SkipsTextThatIsNotUTF8) {
    auto bus = std::make_shared<CombineEventBus>();
    EventRecorder recorder(bus);
    recorder.record();
    // The byte cannot be written as UTF-8 JSON, so jsonEvents() leaves this event out and still
    // returns the next one; its positions need not match those in events.
    bus->publish(BetaEvent("\xff"));
    bus->publish(BetaEvent("fine"));
    EXPECT_EQ(recorder.jsonEvents().size(), 1u);
}

TEST(EventSequence, EmitsUntilTheCompletionEvent) {
    CombineEventBus bus;
    auto sequence = eventSequence<int>(
        bus.eventPublisher(),
        [](const Event& e) -> std::optional<int> {
            if (auto a = dynamic_cast<const AlphaEvent*>(&e))
                return a->value;
            return std::nullopt;
        },
        [](const Event& e) {
            // Accepts AlphaEvent as well, to show that the mapping above is asked first: an event
            // that yields a value does not end the sequence.
            return dynamic_cast<const BetaEvent*>(&e) != nullptr || dynamic_cast<const AlphaEvent*>(&e);
        });
    std::vector<int> values;
    bool finished = false;
    auto sub = sequence.sink([&](const Platform::Completion& c) { finished = c.isFinished(); },
                             [&](const int& v) { values.push_back(v); });
    bus.publish(AlphaEvent(1));
    // Neither mapped nor accepted as completion, so it passes without effect.
    bus.publish(BoomFailedEvent("ignored"));
    bus.publish(AlphaEvent(2)); // yields a value though the filter accepts it too
    EXPECT_FALSE(finished);
    bus.publish(BetaEvent("end"));
    // Arrives after completion and is dropped, so 3 is missing from values.
    bus.publish(AlphaEvent(3));
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    EXPECT_TRUE(finished);
}
