/*
 * Hands performance markers to one process-wide recorder and drops them while none is set. The
 * signpost functions of the header resolve an identifier, format a message if there is one, and
 * end in emit(). The recorder is shared by all threads, so it is read and replaced under
 * recorderMutex.
 */
#include "Core/Signposts/Signposts.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "Core/StructuredConcurrency/FatalError.h"

namespace Core {

namespace {
std::mutex recorderMutex;
std::function<void(const SignpostRecord&)>& recorder() {
    // Built at first use, so a recorder can be set even during static initialization.
    static std::function<void(const SignpostRecord&)> r;
    return r;
}
std::atomic<SignpostIdentifier> nextIdentifier{1};
} // namespace

_OSSignpostID::_OSSignpostID(const SignpostLog&, const void* object)
    : _signpostID(static_cast<SignpostIdentifier>(reinterpret_cast<std::uintptr_t>(object))) {}

_OSSignpostID::_OSSignpostID(const SignpostLog&) : _signpostID(nextIdentifier.fetch_add(1)) {}

SignpostIdentifier _OSSignpostID::identifier() const {
    const auto* id = std::any_cast<SignpostIdentifier>(&_signpostID);
    if (!id)
        fatalError("The signpost holder holds no signpost identifier");
    return *id;
}

namespace Signposts {

void setRecorder(std::function<void(const SignpostRecord&)> r) {
    std::lock_guard lock(recorderMutex);
    recorder() = std::move(r);
}

void emit(SignpostKind kind, const SignpostLog& log, const char* name, SignpostIdentifier id,
          const std::string* message) {
    std::function<void(const SignpostRecord&)> r;
    {
        // Only the copy is made under the lock. The call happens outside it, so a recorder may
        // itself emit markers or call setRecorder() without deadlocking.
        std::lock_guard lock(recorderMutex);
        r = recorder();
    }
    if (!r)
        return;
    r(SignpostRecord{kind, log.subsystem, name, id, message ? "%{public}s" : "", message ? *message : ""});
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass uses up its argument list, so the writing pass needs its own.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator vsnprintf writes; it is cut off again below.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

} // namespace Signposts

} // namespace Core
