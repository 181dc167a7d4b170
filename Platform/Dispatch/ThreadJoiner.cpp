/*
 * Joins a thread directly, or passes it to the dispatch runtime when the caller is that very
 * thread.
 */
#include "Platform/Dispatch/ThreadJoiner.h"

#include "Platform/Dispatch/DispatchRuntime.h"

namespace Platform::detail {

void joinLater(std::vector<std::thread> threads, std::shared_ptr<void> keepAlive) {
    DispatchRuntime::instance().adopt(std::move(keepAlive), std::move(threads));
}

void joinLater(std::thread thread) {
    std::vector<std::thread> threads;
    threads.push_back(std::move(thread));
    joinLater(std::move(threads));
}

void joinOrHandOff(std::thread& thread) {
    // Both branches below leave the object unjoinable, so a second call does nothing.
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        joinLater(std::move(thread));
    else
        thread.join();
}

} // namespace Platform::detail
