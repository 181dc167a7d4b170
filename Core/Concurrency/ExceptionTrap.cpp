/*
 * Runs a closure through WBTry, keeps the exception its handler receives and throws the wrapping
 * NSError after tryBlock has returned.
 */
#include "Core/Concurrency/ExceptionTrap.h"

#include "Core/FrameIterators/WBTry.h"

namespace Core {

void tryCatchingException(const std::function<void()>& body) {
    std::exception_ptr caught;
    WBTry::tryBlock(body, [&](std::exception_ptr e) {
        caught = e;
        return false;
    });
    if (caught)
        throw Platform::NSError("Try", 1, {{"exception", std::any(caught)}});
}

} // namespace Core
