#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/JSON.h"
#include "Shared/DDD/TypeNames.h"

namespace Shared {

// A unit of durable work, stored as a message and run later by a worker.
// Concrete commands are value types derived through CommandType<>, with an
// explicit `qualifiedTypeName` and to_json/from_json for their coding keys;
// the JSON is the message's input and the name is the message's name.
class Command {
public:
    virtual ~Command() = default;
    // The stable "Quillo<Module>.<Type>" name of the concrete type.
    virtual std::string_view commandTypeName() const = 0;
    virtual Platform::JSON toJSON() const = 0;
};

// A read request, answered at once by its handler; never queued.
class Query {
public:
    virtual ~Query() = default;
};

// The unique identity of a value; commands keep a UUID text in `uuid`,
// which becomes the uuid of their message.
class UniqueIdentifiable {
public:
    virtual ~UniqueIdentifiable() = default;
    std::string uuid;

protected:
    UniqueIdentifiable() = default;
    explicit UniqueIdentifiable(std::string uuid) : uuid(std::move(uuid)) {}
};

// For commands that belong to a session: the scheduler then takes the
// message's session from the command instead of from its argument.
class HasSessionUuid {
public:
    virtual ~HasSessionUuid() = default;
    std::string sessionUuid;

protected:
    HasSessionUuid() = default;
    explicit HasSessionUuid(std::string sessionUuid) : sessionUuid(std::move(sessionUuid)) {}
};

// A command that may go into a workflow and into the command envelope.
class SchedulableCommand : public Command, public UniqueIdentifiable {
public:
    // The domain object the command works on (the message's entityUuid);
    // none when it concerns no single object.
    virtual std::optional<std::string> entityUuid() const = 0;

protected:
    SchedulableCommand() = default;
    explicit SchedulableCommand(std::string uuid) : UniqueIdentifiable(std::move(uuid)) {}
};

// Adopted by failure events that concern one media file.
class IsMasterFileRelated {
public:
    virtual ~IsMasterFileRelated() = default;
    virtual std::optional<std::string> masterFilePath() const = 0;
};

// The base of a concrete command type:
//
//   struct ProcessCatalogCommand final : CommandType<ProcessCatalogCommand, SchedulableCommand> {
//       static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ProcessCatalogCommand";
//       ...
//   };
template <typename Derived, typename Base = Command, typename... Mixins>
class CommandType : public Base, public Mixins... {
public:
    using Base::Base;
    std::string_view commandTypeName() const override { return Derived::qualifiedTypeName; }
    Platform::JSON toJSON() const override { return Platform::JSON(static_cast<const Derived&>(*this)); }
};

} // namespace Shared
