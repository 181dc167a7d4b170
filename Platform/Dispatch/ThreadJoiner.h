#pragma once

#include <memory>
#include <thread>
#include <vector>

namespace Platform::detail {

// Joins threads whose owner went away on one of those very threads (a
// completion handler dropped the last reference): a thread cannot join
// itself. The dispatch runtime owns them from then on, joins them as soon as
// they finish and keeps `keepAlive` until then; shutdownDispatch() joins
// whatever is left.
void joinLater(std::vector<std::thread> threads, std::shared_ptr<void> keepAlive = nullptr);
void joinLater(std::thread thread);

// Joins `thread` now, or hands it to joinLater when called on that thread.
void joinOrHandOff(std::thread& thread);

} // namespace Platform::detail
