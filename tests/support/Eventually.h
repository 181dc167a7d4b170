#pragma once

// Waits for work on other threads to show an effect: polls `condition` until it
// holds or `limit` passes. Only for effects that do happen; a test that checks
// that nothing happened waits on a barrier or an injected clock instead.

#include <chrono>
#include <thread>

namespace QuilloTest {

// The limit is generous so that a loaded or sanitized build does not fail a
// test that is merely slow; a passing test returns as soon as it can.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace QuilloTest
