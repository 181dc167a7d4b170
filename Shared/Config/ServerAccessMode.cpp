/*
 * Converts the access settings to and from JSON objects whose single member is named after the
 * case, with the remote setup mode nested under "mode". Reading first checks the shape through one
 * shared helper, then matches the name, so a wrong shape or an unknown name throws a type_error.
 */
#include "Shared/Config/ServerAccessMode.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Shared {
namespace {
const nlohmann::json& onlyMember(const nlohmann::json& j, std::string& name) {
    if (!j.is_object() || j.size() != 1)
        throw nlohmann::json::type_error::create(302, "expected one case", &j);
    // The returned reference points into `j`, so the payload can be used only while `j` lives; the
    // name is a copy.
    name = j.begin().key();
    return j.begin().value();
}
} // namespace

void to_json(nlohmann::json& j, RemoteSetupMode m) {
    const char* name = m == RemoteSetupMode::Auto     ? "Auto"
                       : m == RemoteSetupMode::Manual ? "Manual"
                                                      : "Relay";
    j = nlohmann::json::object({{name, nlohmann::json::object()}});
}

void from_json(const nlohmann::json& j, RemoteSetupMode& m) {
    std::string name;
    onlyMember(j, name);
    if (name == "Auto")
        m = RemoteSetupMode::Auto;
    else if (name == "Manual")
        m = RemoteSetupMode::Manual;
    else if (name == "Relay")
        m = RemoteSetupMode::Relay;
    else
        throw nlohmann::json::type_error::create(302, "unknown RemoteSetupMode " + name, &j);
}

void to_json(nlohmann::json& j, const ServerAccessMode& m) {
    // Remote with Manual becomes {"Remote":{"mode":{"Manual":{}}}}. Local writes no mode, which
    // equality ignores for it too.
    if (m.kind == ServerAccessMode::Kind::Local)
        j = nlohmann::json::object({{"Local", nlohmann::json::object()}});
    else
        j = nlohmann::json::object({{"Remote", nlohmann::json::object({{"mode", m.mode}})}});
}

void from_json(const nlohmann::json& j, ServerAccessMode& m) {
    std::string name;
    const auto& payload = onlyMember(j, name);
    if (name == "Local") {
        m = ServerAccessMode::Local();
    } else if (name == "Remote") {
        m = ServerAccessMode::Remote(payload.at("mode").get<RemoteSetupMode>());
    } else {
        throw nlohmann::json::type_error::create(302, "unknown ServerAccessMode " + name, &j);
    }
}

} // namespace Shared
