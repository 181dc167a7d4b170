#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Shared {

// A sequence of Element that hides the type of the sequence it wraps. A
// wrapped sequence is any copyable value with makeAsyncIterator() whose
// iterator has next() -> std::optional<Element> (which may throw).
template <typename Element> class AnyAsyncSequence {
public:
    class AnyAsyncIterator {
    public:
        template <typename Iterator> explicit AnyAsyncIterator(Iterator iterator) {
            struct Box {
                std::mutex mutex;
                Iterator iterator;
                explicit Box(Iterator it) : iterator(std::move(it)) {}
            };
            auto box = std::make_shared<Box>(std::move(iterator));
            nextClosure = [box]() -> std::optional<Element> {
                std::lock_guard lock(box->mutex);
                return box->iterator.next();
            };
        }
        std::optional<Element> next() { return nextClosure(); }

        std::function<std::optional<Element>()> nextClosure;
    };

    template <typename Sequence> explicit AnyAsyncSequence(Sequence sequence) {
        makeAsyncIteratorClosure = [sequence]() mutable {
            return AnyAsyncIterator(sequence.makeAsyncIterator());
        };
    }

    AnyAsyncIterator makeAsyncIterator() const { return makeAsyncIteratorClosure(); }

    std::function<AnyAsyncIterator()> makeAsyncIteratorClosure;
};

} // namespace Shared
