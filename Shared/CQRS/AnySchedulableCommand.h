#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"

namespace Shared {

// A schedulable command of any type, written as {"type": <qualified name>,
// "payload": <the command's own JSON>} and read back through a process-wide
// registry of decoders keyed by that name.
//
// Every module registers, at start-up, each schedulable command type that a
// stored workflow may hold (AnySchedulableCommand::registerType<C>()); an
// envelope of an unregistered type fails to decode (encoding is unaffected).
class AnySchedulableCommand {
public:
    using CommandPtr = std::shared_ptr<const SchedulableCommand>;
    using Decoder = std::function<CommandPtr(const Platform::JSON& container, const std::string& key)>;

    AnySchedulableCommand() = default;
    explicit AnySchedulableCommand(CommandPtr base) : base(std::move(base)) {}
    template <typename C>
    requires std::derived_from<C, SchedulableCommand>
    explicit AnySchedulableCommand(const C& command) : base(std::make_shared<const C>(command)) {}

    // The wrapped command (never null once decoded or wrapped).
    CommandPtr base;

    // Stores a decoder for C under C's qualified name, replacing an earlier one.
    template <typename C>
    requires std::derived_from<C, SchedulableCommand> && QualifiedlyNamed<C>
    static void registerType() {
        registerDecoder(std::string(C::qualifiedTypeName),
                        [](const Platform::JSON& container, const std::string& key) -> CommandPtr {
                            return std::make_shared<const C>(container.at(key).template get<C>());
                        });
    }
    static void registerDecoder(const std::string& typeName, Decoder decoder);
    static bool hasDecoder(const std::string& typeName);
    // For tests: forget every registration.
    static void removeAllDecodersForTesting();

    // Decoding an envelope (what from_json calls).
    static AnySchedulableCommand decode(const Platform::JSON& json);
};

void to_json(Platform::JSON& j, const AnySchedulableCommand& command);
// Unknown type: DecodingError(dataCorrupted) "No registered decoder for
// SchedulableCommand type <name>"; payload errors pass through unchanged.
void from_json(const Platform::JSON& j, AnySchedulableCommand& command);

} // namespace Shared
