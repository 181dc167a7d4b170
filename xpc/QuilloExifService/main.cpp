// QuilloExifService: reads image metadata with exiv2 for the application,
// in a process of its own. Started on demand with `--socket <path>`; serves
// peers of the same user until its standard input closes.
#include <string>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCListener.h"
#include "xpc/QuilloExifService/QuilloExifService.h"

int main(int argc, char** argv) {
    std::string socket;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--socket")
            socket = argv[i + 1];
    if (socket.empty())
        return 2;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return Platform::XPCListener::serveUntilStandardInputCloses(socket, &QuilloExifService::handle);
}
