#pragma once

#include <exception>
#include <functional>

namespace Core {

// Runs a block that may raise, letting the caller observe or swallow what it
// raised, with an optional block that runs in every case.
class WBTry {
public:
    WBTry() = delete;

    // catchAndRethrow receives the raised exception; returning true raises it
    // again (after finally has run). Without a catch block it is swallowed.
    static void tryBlock(const std::function<void()>& tryBlock,
                         const std::function<bool(std::exception_ptr)>& catchAndRethrowBlock = {},
                         const std::function<void()>& finallyBlock = {});
};

} // namespace Core
