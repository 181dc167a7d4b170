#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// The consuming side of one named stream of a bus: an unbounded buffer read
// by one consumer with blocking next().
class EventStream {
public:
    // The next event; none once the stream is finished and drained, or when
    // `token` is cancelled or `timeout` passes first.
    std::optional<EventPtr> next(const Platform::CancellationToken& token = {},
                                 std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
    // The next buffered event without waiting.
    std::optional<EventPtr> tryNext();
    bool isFinished() const;

private:
    friend class EventStreamer;
    // False when the stream is finished (the event is dropped).
    bool yield(EventPtr event);
    void finish();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<EventPtr> buffer_;
    bool finished_ = false;
};

// One stream fed by the bus. The stream is fixed at creation; the feeding
// side goes when the stream is finished or when the streamer goes away
// (which finishes the stream).
class EventStreamer {
public:
    EventStreamer();
    ~EventStreamer();
    EventStreamer(const EventStreamer&) = delete;
    EventStreamer& operator=(const EventStreamer&) = delete;

    const std::shared_ptr<EventStream> stream;

    // Adds the event unless the continuation is gone. Never waits, never drops.
    void yield(EventPtr event);
    // Finishes the stream through the continuation, if still present.
    void finish();
    bool hasContinuation() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<EventStream> streamContinuation_;
};

} // namespace Shared
