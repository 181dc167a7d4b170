#include "Shared/CQRS/AnySchedulableCommand.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace Shared {
namespace {

struct DecoderRegistry {
    std::shared_mutex mutex;
    std::map<std::string, AnySchedulableCommand::Decoder, std::less<>> decoders;
};

DecoderRegistry& registry() {
    static DecoderRegistry r;
    return r;
}

} // namespace

void AnySchedulableCommand::registerDecoder(const std::string& typeName, Decoder decoder) {
    auto& r = registry();
    std::unique_lock guard(r.mutex);
    r.decoders[typeName] = std::move(decoder);
}

bool AnySchedulableCommand::hasDecoder(const std::string& typeName) {
    auto& r = registry();
    std::shared_lock guard(r.mutex);
    return r.decoders.count(typeName) != 0;
}

void AnySchedulableCommand::removeAllDecodersForTesting() {
    auto& r = registry();
    std::unique_lock guard(r.mutex);
    r.decoders.clear();
}

AnySchedulableCommand AnySchedulableCommand::decode(const Platform::JSON& json) {
    auto typeName = json.at("type").get<std::string>();
    Decoder decoder;
    {
        auto& r = registry();
        std::shared_lock guard(r.mutex);
        auto it = r.decoders.find(typeName);
        if (it != r.decoders.end())
            decoder = it->second;
    }
    if (!decoder)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "No registered decoder for SchedulableCommand type " + typeName);
    return AnySchedulableCommand(decoder(json, "payload"));
}

void to_json(Platform::JSON& j, const AnySchedulableCommand& command) {
    if (!command.base)
        throw Platform::EncodingError("AnySchedulableCommand holds no command");
    j = Platform::JSON::object();
    j["type"] = std::string(command.base->commandTypeName());
    j["payload"] = command.base->toJSON();
}

void from_json(const Platform::JSON& j, AnySchedulableCommand& command) {
    command = AnySchedulableCommand::decode(j);
}

} // namespace Shared
