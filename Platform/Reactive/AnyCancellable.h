#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace Platform {

// A subscription's handle. Copies share one subscription, which is cancelled
// by cancel() or when the last copy goes away, so keep it for as long as
// values should arrive:
//
//   subject.sink([&](const Event& e) { handle(e); }).store(cancellables);
class [[nodiscard]] AnyCancellable {
public:
    // Refers to nothing; cancel() does nothing.
    AnyCancellable();
    explicit AnyCancellable(std::function<void()> cancel);

    // Runs the cancel action once; later calls and copies do nothing.
    void cancel() const;

    // Keeps (a copy of) this subscription alive in a collection.
    void store(std::vector<AnyCancellable>& collection) const;
    void store(std::set<AnyCancellable>& collection) const;

    bool operator==(const AnyCancellable& other) const { return state_ == other.state_; }
    bool operator<(const AnyCancellable& other) const { return state_ < other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
