#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace Platform::XPCSocket {

// A connected stream socket to `path`, or -1 when nothing listens there.
int connectTo(const std::filesystem::path& path);
// A listening socket bound at `path` (mode 0600). A stale socket file that
// nobody answers is replaced; one that answers is left alone and this
// throws XPCError(serviceUnavailable), as does any other failure.
int listenAt(const std::filesystem::path& path);
// The user id of the process at the other end.
std::optional<uid_t> peerUser(int fd);

} // namespace Platform::XPCSocket
