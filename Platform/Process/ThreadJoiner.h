#pragma once

#include <thread>

namespace Platform::detail {

// Joins threads whose owner went away on that very thread (a completion
// handler dropped the last reference). The joiner owns them from then on and
// joins them as soon as they finish; it is itself joined at exit.
void joinLater(std::thread thread);

// Joins `thread` now, or hands it to joinLater when called on that thread.
void joinOrHandOff(std::thread& thread);

} // namespace Platform::detail
