#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::XPCFraming {

// A frame is a 4-byte big-endian length followed by that many bytes of JSON.
inline constexpr std::size_t maximumMessageSize = 64u << 20;

// The next frame's body; none at a clean end of stream between frames.
// Throws XPCError(malformedMessage) for an oversized or cut frame and
// XPCError(connectionInterrupted) when the socket fails.
std::optional<std::string> readFrame(int fd);
// Writes one whole frame; throws XPCError(connectionInterrupted) when the
// peer is gone and XPCError(malformedMessage) for an oversized body.
void writeFrame(int fd, std::string_view body);

} // namespace Platform::XPCFraming
