#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

// Small readers over file bytes. The big-endian readers expect the caller to have checked the length.
bool hasBytes(const Platform::Data& data, std::string_view ascii, std::size_t at);
// Four bytes as ASCII text; nothing when they are not all there or not ASCII.
std::optional<std::string> asciiText(const Platform::Data& data, std::size_t at);
std::uint32_t bigEndianUInt32(const Platform::Data& data, std::size_t at);
std::uint64_t bigEndianUInt64(const Platform::Data& data, std::size_t at);

} // namespace CoreMediaIO
