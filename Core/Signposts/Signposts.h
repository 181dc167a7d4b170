#pragma once

#include <any>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

// A log for performance markers (subsystem and category). Without a profiler
// on this system the markers go to an optional recorder and nowhere else.
class SignpostLog {
public:
    SignpostLog(std::string subsystem, std::string category)
        : subsystem(std::move(subsystem)), category(std::move(category)) {}
    std::string subsystem;
    std::string category;
};

using SignpostIdentifier = std::uint64_t;
// The identifier of intervals that never overlap themselves.
inline constexpr SignpostIdentifier exclusiveSignpostID = 0xEEEEB0B5B2B2EEEEull;

enum class SignpostKind { event, begin, end };

// A signpost identifier held in type-erased form.
class _OSSignpostID {
public:
    // Derived from the object: distinct objects give distinct identifiers.
    _OSSignpostID(const SignpostLog& log, const void* object);
    // Fresh and unique within the process.
    explicit _OSSignpostID(const SignpostLog& log);
    // The identifier; a holder without one is a programming error.
    SignpostIdentifier identifier() const;

    std::any _signpostID;
};

// One emitted marker, as a recorder sees it.
struct SignpostRecord {
    SignpostKind kind;
    std::string subsystem;
    std::string name;
    SignpostIdentifier identifier;
    std::string format; // "%{public}s" when a message is attached, empty otherwise
    std::string message;
};

namespace Signposts {
// Receives every marker; none by default. For tests and trace files.
void setRecorder(std::function<void(const SignpostRecord&)> recorder);
void emit(SignpostKind kind, const SignpostLog& log, const char* name, SignpostIdentifier id,
          const std::string* message);
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Signposts

#define CORE_SIGNPOST_FAMILY(fn, kind)                                                                       \
    inline void fn(const SignpostLog& log, const char* name) {                                               \
        Signposts::emit(kind, log, name, exclusiveSignpostID, nullptr);                                      \
    }                                                                                                        \
    inline void fn(const SignpostLog& log, const char* name, const _OSSignpostID& id) {                      \
        Signposts::emit(kind, log, name, id.identifier(), nullptr);                                          \
    }                                                                                                        \
    inline void fn(const SignpostLog& log, const char* name, const _OSSignpostID& id,                        \
                   const std::string& message) {                                                             \
        Signposts::emit(kind, log, name, id.identifier(), &message);                                         \
    }                                                                                                        \
    template <typename... Args>                                                                              \
    requires(sizeof...(Args) > 0) void fn(const SignpostLog& log, const char* name, const _OSSignpostID& id, \
                                          const char* format, Args... args) {                                \
        const std::string message = Signposts::format(format, args...);                                      \
        Signposts::emit(kind, log, name, id.identifier(), &message);                                         \
    }

CORE_SIGNPOST_FAMILY(signpostEvent, SignpostKind::event)
CORE_SIGNPOST_FAMILY(signpostBegin, SignpostKind::begin)
CORE_SIGNPOST_FAMILY(signpostEnd, SignpostKind::end)
#undef CORE_SIGNPOST_FAMILY

} // namespace Core
