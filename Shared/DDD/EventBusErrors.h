/*
 * Defines the error that ends a wait for an event when its time runs out.
 */
#pragma once

#include "Platform/Foundation/QuilloError.h"

namespace Shared {

class EventBusErrors : public Platform::QuilloError {
public:
    enum class Code { timeOut };
    explicit EventBusErrors(Code code = Code::timeOut) : QuilloError("timeOut"), code_(code) {}
    static EventBusErrors timeOut() { return EventBusErrors(Code::timeOut); }
    Code code() const { return code_; }
    // Only the codes count, so two separately made time-outs are equal.
    friend bool operator==(const EventBusErrors& a, const EventBusErrors& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

} // namespace Shared
