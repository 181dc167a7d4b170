/*
 * Checks that a pushed publisher can be read as a blocking sequence through next(). Values are
 * sent first and read later, so the stream has to subscribe on construction and keep what arrives.
 * The tests cover a normal end, a failure, and cancellation of both a waiting reader and the
 * upstream.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Core/PublisherStream/CombineAsyncStream.h"
#include "Platform/Reactive/PassthroughSubject.h"

using namespace Core;

TEST(CombineAsyncStream, ValuesThenEnd) {
    Platform::PassthroughSubject<int> subject;
    CombineAsyncStream<int> stream(subject);
    // The subject keeps nothing for late subscribers, so these values survive only because the
    // stream is already subscribed.
    subject.send(1);
    subject.send(2);
    subject.send(3);
    subject.send(Platform::Completion::finished());
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_EQ(stream.next(), 3);
    EXPECT_EQ(stream.next(), std::nullopt);
    // The end is lasting: further calls return at once without a value.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(CombineAsyncStream, FailureAfterValues) {
    Platform::PassthroughSubject<int> subject;
    CombineAsyncStream<int> stream(subject);
    subject.send(7);
    subject.send(
        Platform::Completion::failure(std::make_exception_ptr(std::runtime_error("upstream failed"))));
    EXPECT_EQ(stream.next(), 7);
    // The failure waits behind the stored value, is thrown once, and after that the stream counts
    // as ended.
    EXPECT_THROW(stream.next(), std::runtime_error);
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(CombineAsyncStream, CancelWakesWaitingConsumerAndReleaseCancelsUpstream) {
    Platform::PassthroughSubject<int> subject;
    auto stream = std::make_unique<CombineAsyncStream<int>>(subject);
    auto waiting = std::async(std::launch::async, [&] { return stream->next(); });
    // The pause makes it likely, though not certain, that the reader is already blocked in next().
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stream->cancel();
    EXPECT_EQ(waiting.get(), std::nullopt);

    // Releasing the object cancels the upstream subscription.
    bool cancelled = false;
    Platform::AnyPublisher<int> upstream([&](std::shared_ptr<Platform::Subscriber<int>>) {
        return Platform::AnyCancellable([&] { cancelled = true; });
    });
    {
        CombineAsyncStream<int> released(upstream);
        EXPECT_FALSE(cancelled);
    }
    EXPECT_TRUE(cancelled);
}
