#pragma once

#include <exception>
#include <functional>

#include "Platform/Foundation/NSError.h"

namespace Core {

// Runs the closure and turns whatever it raises into Platform::NSError("Try", 1) with the
// raised exception (an std::exception_ptr) under "exception".
void tryCatchingException(const std::function<void()>& body);

} // namespace Core
