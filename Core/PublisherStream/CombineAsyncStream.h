#pragma once

#include <optional>

#include "Core/StructuredConcurrency/AsyncStream.h"
#include "Platform/Reactive/Publisher.h"
#include "Platform/Reactive/Reactive.h"

namespace Core {

// Consumes a publisher's values with blocking next() calls: subscribes once
// at creation (unlimited demand), buffers everything, ends when the publisher
// finishes or the subscription is cancelled, throws its failure after the
// values sent before it. One consumer at a time.
template <typename T> class CombineAsyncStream {
public:
    explicit CombineAsyncStream(const Platform::Publisher<T>& upstream)
        : stream_(AsyncStream<T>::make([&](typename AsyncStream<T>::Continuation continuation) {
              auto subscription = upstream.sink(
                  [continuation](const Platform::Completion& completion) {
                      continuation.finish(completion.isFailure() ? completion.error() : nullptr);
                  },
                  [continuation](const T& value) { continuation.yield(value); });
              // Cancelling the subscription finishes the stream normally.
              cancellable_.emplace([subscription, continuation] {
                  subscription.cancel();
                  continuation.finish();
              });
          })) {}

    ~CombineAsyncStream() { cancel(); }
    CombineAsyncStream(const CombineAsyncStream&) = delete;
    CombineAsyncStream& operator=(const CombineAsyncStream&) = delete;

    // The iterator is the object itself.
    CombineAsyncStream& makeAsyncIterator() { return *this; }

    // The next value, or none once the sequence has ended; a cancelled token
    // gives none and ends the sequence.
    std::optional<T> next(const Platform::CancellationToken& token = {}) { return stream_.next(token); }

    void cancel() {
        if (cancellable_) {
            cancellable_->cancel();
            cancellable_.reset();
        }
    }

private:
    std::optional<Platform::AnyCancellable> cancellable_;
    AsyncStream<T> stream_;
};

} // namespace Core
