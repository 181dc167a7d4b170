#include "Platform/XPC/XPCSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/XPC/XPCError.h"

namespace Platform::XPCSocket {
namespace {

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

[[noreturn]] void unavailable(const std::string& what, int error) {
    throw XPCError(XPCError::Code::serviceUnavailable, what + ": " + std::strerror(error));
}

} // namespace

int connectTo(const std::filesystem::path& path) {
    auto address = addressOf(path);
    if (!address)
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenAt(const std::filesystem::path& path) {
    auto address = addressOf(path);
    if (!address)
        throw XPCError(XPCError::Code::serviceUnavailable,
                       "The socket path " + path.string() + " is too long");
    if (int other = connectTo(path); other >= 0) {
        ::close(other);
        throw XPCError(XPCError::Code::serviceUnavailable, "Another process already serves " + path.string());
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        unavailable("Cannot make a socket", errno);
    // The folder is private already; the socket is made private as well.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        int error = errno;
        ::close(fd);
        unavailable("Cannot listen at " + path.string(), error);
    }
    return fd;
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace Platform::XPCSocket
