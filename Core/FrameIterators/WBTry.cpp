/*
 * Holds whatever the try block throws as an exception_ptr, so the catch block can judge it and the
 * finally block can run before it is raised again.
 */
#include "Core/FrameIterators/WBTry.h"

namespace Core {

void WBTry::tryBlock(const std::function<void()>& tryBlock,
                     const std::function<bool(std::exception_ptr)>& catchAndRethrowBlock,
                     const std::function<void()>& finallyBlock) {
    std::exception_ptr raised;
    try {
        tryBlock();
    } catch (...) {
        raised = std::current_exception();
    }
    bool rethrow = false;
    if (raised && catchAndRethrowBlock) {
        try {
            rethrow = catchAndRethrowBlock(raised);
        } catch (...) {
            // An exception from the catch block replaces the first one, yet finallyBlock still
            // runs.
            if (finallyBlock)
                finallyBlock();
            throw;
        }
    }
    if (finallyBlock)
        finallyBlock();
    if (rethrow)
        std::rethrow_exception(raised);
}

} // namespace Core
