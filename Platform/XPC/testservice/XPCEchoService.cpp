// A small service for the connection tests: echoes, reports its process id,
// fails or ends on request.
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCListener.h"

int main(int argc, char** argv) {
    std::string socket;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--socket")
            socket = argv[i + 1];
    if (socket.empty())
        return 2;
    return Platform::XPCListener::serveUntilStandardInputCloses(socket, [](const nlohmann::json& message) {
        const auto op = message.value("op", std::string());
        if (op == "echo")
            return nlohmann::json{{"value", message.value("value", nlohmann::json())}};
        if (op == "pid")
            return nlohmann::json{{"pid", ::getpid()}};
        if (op == "exit")
            ::_exit(3);
        if (op == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(message.value("ms", 0)));
            return nlohmann::json::object();
        }
        throw std::runtime_error("unknown operation " + op);
    });
}
