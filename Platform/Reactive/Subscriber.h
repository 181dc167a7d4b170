#pragma once

#include "Platform/Reactive/Completion.h"

namespace Platform {

// Receives a publisher's values and, at most once, its completion. Operators
// and sinks are subscribers; most code uses sink() instead of writing one.
template <typename T> class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void receive(const T& value) = 0;
    virtual void receive(const Completion& completion) = 0;
};

} // namespace Platform
