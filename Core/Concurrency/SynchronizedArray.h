/*
 * Lets several threads use one vector through a private queue. Queries hand a closure to read(),
 * which runs it synchronously and returns a value that is independent of the array; changes hand
 * one to write(), which queues a barrier and returns. A read issued after a write on the same
 * thread sees that write, because the barrier was queued first. popLast() is the one change that
 * waits, as it has a result to return. Two calls in a row, such as count() and then operator[],
 * are not one atomic step.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

// A list shared across threads: reads run together on a private concurrent
// queue, writes are barrier blocks that return at once.
template <typename T> class SynchronizedArray : public std::enable_shared_from_this<SynchronizedArray<T>> {
public:
    SynchronizedArray()
        : queue_("io.tavik.Core.SynchronizedArray", Platform::DispatchQueue::Attributes::concurrent) {}
    explicit SynchronizedArray(std::vector<T> elements) : SynchronizedArray() {
        // Assigned without a barrier, as no other thread can reach the object during construction.
        array_ = std::move(elements);
    }
    virtual ~SynchronizedArray() = default;

    // Returns a snapshot; later writes don't show up in it.
    virtual std::vector<T> allElements() const {
        return read([](const auto& a) { return a; });
    }
    std::optional<T> first() const {
        return read([](const auto& a) -> std::optional<T> {
            return a.empty() ? std::nullopt : std::optional<T>(a.front());
        });
    }
    std::optional<T> last() const {
        return read([](const auto& a) -> std::optional<T> {
            return a.empty() ? std::nullopt : std::optional<T>(a.back());
        });
    }
    std::size_t count() const {
        return read([](const auto& a) { return a.size(); });
    }
    bool isEmpty() const {
        return read([](const auto& a) { return a.empty(); });
    }
    // The predicate runs on the queue inside the read, so writes wait until the search ends. It
    // must not call popLast() on this array, which would wait for the very read it is called from.
    std::optional<T> first(const std::function<bool(const T&)>& where) const {
        return read([&](const auto& a) -> std::optional<T> {
            auto it = std::find_if(a.begin(), a.end(), where);
            return it == a.end() ? std::nullopt : std::optional<T>(*it);
        });
    }
    // Searches from the back, so the predicate sees the elements in reverse order and stops at the
    // first match.
    std::optional<T> last(const std::function<bool(const T&)>& where) const {
        return read([&](const auto& a) -> std::optional<T> {
            auto it = std::find_if(a.rbegin(), a.rend(), where);
            return it == a.rend() ? std::nullopt : std::optional<T>(*it);
        });
    }
    // The index is counted from the front and describes the array only at the time of the read; a
    // later write can shift it.
    std::optional<std::size_t> firstIndex(const std::function<bool(const T&)>& where) const {
        return read([&](const auto& a) -> std::optional<std::size_t> {
            auto it = std::find_if(a.begin(), a.end(), where);
            return it == a.end() ? std::nullopt : std::optional<std::size_t>(std::size_t(it - a.begin()));
        });
    }
    // The result is a new array with its own queue, so changes to either one don't reach the
    // other.
    std::shared_ptr<SynchronizedArray<T>> filter(const std::function<bool(const T&)>& isIncluded) const {
        return std::make_shared<SynchronizedArray<T>>(read([&](const auto& a) {
            std::vector<T> out;
            std::copy_if(a.begin(), a.end(), std::back_inserter(out), isIncluded);
            return out;
        }));
    }
    // Sorts a copy and leaves this array as it is. Elements that compare equal keep their order,
    // and the comparison must be a strict weak ordering, as std::stable_sort requires.
    std::shared_ptr<SynchronizedArray<T>> sorted(const std::function<bool(const T&, const T&)>& by) const {
        return std::make_shared<SynchronizedArray<T>>(read([&](const auto& a) {
            auto out = a;
            std::stable_sort(out.begin(), out.end(), by);
            return out;
        }));
    }
    template <typename F> auto map(F transform) const {
        return read([&](const auto& a) {
            // The decay makes a transform that returns a reference still yield a vector of values.
            std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> out;
            for (const auto& e : a)
                out.push_back(transform(e));
            return out;
        });
    }
    // The transform must return an optional-like type with a value_type. Empty results are
    // skipped: if it returns ten times an even number and nothing for an odd one, [1, 2, 3] gives
    // [20].
    template <typename F> auto compactMap(F transform) const {
        return read([&](const auto& a) {
            std::vector<typename std::decay_t<std::invoke_result_t<F&, const T&>>::value_type> out;
            for (const auto& e : a)
                if (auto v = transform(e))
                    out.push_back(*v);
            return out;
        });
    }
    // Folds from front to back, moving the accumulator through each call. Starting at 10 and
    // adding [1, 2, 3] gives 11, 13 and 16; an empty array gives the initial value.
    template <typename R> R reduce(R initial, const std::function<R(R, const T&)>& next) const {
        return read([&](const auto& a) {
            R acc = std::move(initial);
            for (const auto& e : a)
                acc = next(std::move(acc), e);
            return acc;
        });
    }
    // Like reduce(), but the closure changes one accumulator in place, which suits containers that
    // grow.
    template <typename R> R reduceInto(R initial, const std::function<void(R&, const T&)>& update) const {
        return read([&](const auto& a) {
            R acc = std::move(initial);
            for (const auto& e : a)
                update(acc, e);
            return acc;
        });
    }
    void forEach(const std::function<void(const T&)>& body) const {
        read([&](const auto& a) {
            for (const auto& e : a)
                body(e);
            // The dummy value gives read() something to return.
            return 0;
        });
    }
    bool contains(const std::function<bool(const T&)>& where) const {
        return read([&](const auto& a) { return std::any_of(a.begin(), a.end(), where); });
    }
    // True for an empty array, where contains() is false.
    bool allSatisfy(const std::function<bool(const T&)>& predicate) const {
        return read([&](const auto& a) { return std::all_of(a.begin(), a.end(), predicate); });
    }
    bool contains(const T& element) const requires std::equality_comparable<T> {
        return read([&](const auto& a) { return std::find(a.begin(), a.end(), element) != a.end(); });
    }
    // The index is signed so that a negative one can be turned down before the cast. With three
    // elements, 2 gives the last one, while 3 and -1 give nullopt.
    std::optional<T> operator[](long index) const {
        return read([&](const auto& a) -> std::optional<T> {
            if (index < 0 || std::size_t(index) >= a.size())
                return std::nullopt;
            return a[std::size_t(index)];
        });
    }
    // Needs a T that can be written to a stream. Elements 1, 2 and 3 give "[1, 2, 3]", and an
    // empty array gives "[]".
    std::string description() const {
        return read([](const auto& a) {
            std::ostringstream out;
            out << "[";
            for (std::size_t i = 0; i < a.size(); ++i)
                out << (i ? ", " : "") << a[i];
            out << "]";
            return out.str();
        });
    }

    void append(T element) {
        write([element = std::move(element)](auto& a) { a.push_back(element); });
    }
    // Adds all items in one barrier, so no other write can land between them.
    void append(std::vector<T> contentsOf) {
        write([items = std::move(contentsOf)](auto& a) { a.insert(a.end(), items.begin(), items.end()); });
    }
    void insert(T element, std::size_t at) {
        write([element = std::move(element), at](auto& a) {
            // The position is clamped when the write runs, not when it is queued: 10 in an array
            // of three becomes 3 and appends.
            a.insert(a.begin() + long(std::min(at, a.size())), element);
        });
    }
    // A nullopt value changes nothing; it doesn't remove the element.
    void set(std::size_t index, std::optional<T> value) {
        if (!value)
            return;
        write([index, v = std::move(*value)](auto& a) {
            // Checked inside the barrier, because writes queued earlier may have changed the size
            // since the call.
            if (index < a.size())
                a[index] = v;
        });
    }
    void remove(std::size_t at, std::function<void(T)> completion = {}) {
        write([at, completion = std::move(completion)](auto& a) {
            // An index past the end leaves the array alone, and the completion is then not called.
            if (at >= a.size())
                return;
            T removed = a[at];
            a.erase(a.begin() + long(at));
            Platform::DispatchQueue::main().async([completion, removed] {
                if (completion)
                    completion(removed);
            });
        });
    }
    // Both the removed and the kept elements stay in order. The completion runs on the main queue
    // even if nothing matched, with an empty vector.
    void remove(std::function<bool(const T&)> where, std::function<void(std::vector<T>)> completion = {}) {
        write([where = std::move(where), completion = std::move(completion)](auto& a) {
            std::vector<T> removed, kept;
            for (auto& e : a)
                (where(e) ? removed : kept).push_back(e);
            a = std::move(kept);
            Platform::DispatchQueue::main().async([completion, removed] {
                if (completion)
                    completion(removed);
            });
        });
    }
    void removeAll(std::function<void(std::vector<T>)> completion = {}) {
        write([completion = std::move(completion)](auto& a) {
            std::vector<T> copy = std::move(a);
            // A moved-from vector has no specified content, so it is replaced by an empty one.
            a = std::vector<T>();
            Platform::DispatchQueue::main().async([completion, copy] {
                if (completion)
                    completion(copy);
            });
        });
    }
    SynchronizedArray& operator+=(T element) {
        append(std::move(element));
        return *this;
    }
    SynchronizedArray& operator+=(std::vector<T> elements) {
        append(std::move(elements));
        return *this;
    }
    // Waits for the writes queued before it, then takes the element in a barrier of its own, so
    // two callers can't pop the same one.
    std::optional<T> popLast() {
        return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this]() -> std::optional<T> {
            if (array_.empty())
                return std::nullopt;
            T last = array_.back();
            array_.pop_back();
            return last;
        });
    }

private:
    // Being synchronous, it lets closures capture the caller's locals by reference. The plain auto
    // return type drops references, so nothing pointing into array_ gets out that way.
    template <typename F> auto read(F&& f) const {
        return queue_.sync([&] { return f(array_); });
    }
    // The closure may run after the caller has returned, so it must own what it uses.
    template <typename F> void write(F&& f) {
        // The queue is destroyed first and finishes its queued writes while array_ still exists.
        queue_.async(Platform::DispatchWorkItemFlags::barrier,
                     [this, f = std::forward<F>(f)]() mutable { f(array_); });
    }

    std::vector<T> array_;
    // Must stay declared after array_, since members are destroyed in reverse order.
    Platform::DispatchQueue queue_;
};

} // namespace Core
