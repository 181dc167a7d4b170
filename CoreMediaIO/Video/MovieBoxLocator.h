#pragma once

#include <cstdint>
#include <istream>
#include <optional>

#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

// Finds the top-level "moov" box of a QuickTime or MPEG-4 file with bounded reads, so that
// very large files and slow volumes stay cheap. Every size is checked against the file.
namespace MovieBoxLocator {

inline constexpr int maximumTopLevelBoxes = 256;
inline constexpr std::uint64_t tailScanLength = 262144;
inline constexpr std::uint64_t maximumPayloadLength = 4194304;

// The payload of the movie box (cut to 4 MiB), empty when it has none within the file, or
// nothing when it cannot be found or read. `header` holds the caller's first read of the file.
std::optional<Platform::Data> movieBoxPayload(std::istream& handle, const Platform::Data& header,
                                              std::uint64_t fileSize);
// The fallback: a backward scan of the file's last 256 KiB.
std::optional<Platform::Data> movieBoxPayloadFromTail(std::istream& handle, std::uint64_t fileSize);
// True when "hev1" or "hvc1" occurs at any offset.
bool containsHEVCSampleEntry(const Platform::Data& data);

} // namespace MovieBoxLocator
} // namespace CoreMediaIO
