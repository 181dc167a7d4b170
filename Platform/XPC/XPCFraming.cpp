#include "Platform/XPC/XPCFraming.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/XPC/XPCError.h"

namespace Platform::XPCFraming {
namespace {

// Reads exactly `size` bytes; false at end of stream before the first byte.
bool readExactly(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, into + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw XPCError(XPCError::Code::connectionInterrupted,
                           std::string("read failed: ") + std::strerror(errno));
        if (n == 0) {
            if (done == 0)
                return false;
            throw XPCError(XPCError::Code::malformedMessage, "the stream ended inside a message");
        }
        done += std::size_t(n);
    }
    return true;
}

void writeAll(int fd, const char* from, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(fd, from + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw XPCError(XPCError::Code::connectionInterrupted,
                           std::string("write failed: ") + std::strerror(errno));
        done += std::size_t(n);
    }
}

} // namespace

std::optional<std::string> readFrame(int fd) {
    unsigned char header[4];
    if (!readExactly(fd, reinterpret_cast<char*>(header), sizeof header))
        return std::nullopt;
    const std::uint32_t size = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                               std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]);
    if (size > maximumMessageSize)
        throw XPCError(XPCError::Code::malformedMessage,
                       "a message of " + std::to_string(size) + " bytes is too large");
    std::string body(size, '\0');
    if (size > 0 && !readExactly(fd, body.data(), size))
        throw XPCError(XPCError::Code::malformedMessage, "the stream ended inside a message");
    return body;
}

void writeFrame(int fd, std::string_view body) {
    if (body.size() > maximumMessageSize)
        throw XPCError(XPCError::Code::malformedMessage,
                       "a message of " + std::to_string(body.size()) + " bytes is too large");
    const auto size = std::uint32_t(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame += char(size >> 24);
    frame += char(size >> 16 & 0xff);
    frame += char(size >> 8 & 0xff);
    frame += char(size & 0xff);
    frame += body;
    writeAll(fd, frame.data(), frame.size());
}

} // namespace Platform::XPCFraming
