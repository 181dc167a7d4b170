/*
 * Passes events from a feeding thread to a blocking reader through a mutex-guarded queue. The
 * streamer reaches the stream through `streamContinuation_`, and giving that pointer up is what
 * ends the feed. Finishing closes the queue to new events but leaves the buffered ones readable.
 */
#include "Shared/DDD/EventStreamer.h"

namespace Shared {

std::optional<EventPtr> EventStream::next(const Platform::CancellationToken& token,
                                          std::optional<std::chrono::nanoseconds> timeout) {
    // The callback locks `mutex_`, so it is registered before this method takes the lock and
    // removed after the lock is released.
    auto registration = token.onCancel([this] {
        std::lock_guard guard(mutex_);
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !buffer_.empty() || finished_ || token.isCancelled(); };
    if (timeout)
        changed_.wait_for(lock, *timeout, ready);
    else
        changed_.wait(lock, ready);
    std::optional<EventPtr> result;
    // Cancellation wins over a buffered event, which stays for a later call. Finishing does not:
    // with two events left, two calls return them and the third returns none.
    if (!buffer_.empty() && !token.isCancelled()) {
        result = std::move(buffer_.front());
        buffer_.pop_front();
    }
    lock.unlock();
    token.removeCallback(registration);
    return result;
}

std::optional<EventPtr> EventStream::tryNext() {
    std::lock_guard guard(mutex_);
    if (buffer_.empty())
        return std::nullopt;
    auto event = std::move(buffer_.front());
    buffer_.pop_front();
    return event;
}

bool EventStream::isFinished() const {
    std::lock_guard guard(mutex_);
    return finished_;
}

bool EventStream::yield(EventPtr event) {
    {
        std::lock_guard guard(mutex_);
        if (finished_)
            return false;
        buffer_.push_back(std::move(event));
    }
    changed_.notify_all();
    return true;
}

void EventStream::finish() {
    {
        std::lock_guard guard(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

EventStreamer::EventStreamer() : stream(std::make_shared<EventStream>()), streamContinuation_(stream) {}

EventStreamer::~EventStreamer() {
    finish();
}

void EventStreamer::yield(EventPtr event) {
    std::shared_ptr<EventStream> continuation;
    {
        std::lock_guard guard(mutex_);
        continuation = streamContinuation_;
    }
    if (continuation)
        continuation->yield(std::move(event));
}

void EventStreamer::finish() {
    std::shared_ptr<EventStream> continuation;
    {
        std::lock_guard guard(mutex_);
        // Moving the pointer out makes a second finish, such as the destructor's, do nothing. A
        // yield that copied it earlier is refused by the finished stream.
        continuation = std::move(streamContinuation_);
    }
    if (continuation)
        continuation->finish();
}

bool EventStreamer::hasContinuation() const {
    std::lock_guard guard(mutex_);
    return streamContinuation_ != nullptr;
}

} // namespace Shared
