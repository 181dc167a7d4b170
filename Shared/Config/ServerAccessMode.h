#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Shared {

// How the remote access of the built-in server is set up.
enum class RemoteSetupMode { Auto, Manual, Relay };

// Whether the server is reached from the internet or the local network only.
struct ServerAccessMode {
    enum class Kind { Remote, Local };
    Kind kind = Kind::Remote;
    RemoteSetupMode mode = RemoteSetupMode::Auto; // meaningful for Remote

    static ServerAccessMode Remote(RemoteSetupMode m) { return {Kind::Remote, m}; }
    static ServerAccessMode Local() { return {Kind::Local, RemoteSetupMode::Auto}; }
    friend bool operator==(const ServerAccessMode& a, const ServerAccessMode& b) {
        return a.kind == b.kind && (a.kind == Kind::Local || a.mode == b.mode);
    }
};

// Enumerations encode as an object with one member named after the case.
void to_json(nlohmann::json& j, RemoteSetupMode m);
void from_json(const nlohmann::json& j, RemoteSetupMode& m);
void to_json(nlohmann::json& j, const ServerAccessMode& m);
void from_json(const nlohmann::json& j, ServerAccessMode& m);

} // namespace Shared
