#pragma once

#include <string_view>

#include "Shared/DDD/Event.h"

namespace Shared {

// The base of a concrete event type. Derived declares
//   static constexpr std::string_view qualifiedTypeName = "QuilloShared.SomethingSucceededEvent";
// and to_json/from_json for its fields (mixins' fields included):
//
//   struct SomethingFailedEvent final : EventType<SomethingFailedEvent, Event, FailureEvent> { ... };
//
// Base is Event or one of its refinements (ArchivableFileEvent, ...);
// Mixins are the capability types FailureEvent and SessionEvent.
template <typename Derived, typename Base = Event, typename... Mixins>
class EventType : public Base, public Mixins... {
public:
    std::string_view eventTypeName() const override { return Derived::qualifiedTypeName; }
    Platform::JSON toJSON() const override { return Platform::JSON(static_cast<const Derived&>(*this)); }
};

} // namespace Shared
