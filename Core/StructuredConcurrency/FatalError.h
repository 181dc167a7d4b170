#pragma once

#include <string_view>

namespace Core {

// Stops the process for a programming error, writing `message` to standard error.
[[noreturn]] void fatalError(std::string_view message);

} // namespace Core
