/*
 * Reports a fatal message, then aborts.
 */
#include "Core/StructuredConcurrency/FatalError.h"

#include <cstdio>
#include <cstdlib>

namespace Core {

void fatalError(std::string_view message) {
    // The precision bounds the read, as a string_view may lack a terminator.
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace Core
