#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "Platform/Foundation/Data.h"

namespace Core::BinaryData {

enum HexEncodingOptions : long { none = 0, upperCase = 1 };

std::string hexEncodedString(const Platform::Data& data, long options = none);
std::vector<std::string> hexStrings(const Platform::Data& data, const char* format);
// Reads pairs of hexadecimal digits and stops at the first pair that does not parse.
Platform::Data dataFromHexString(const std::string& hexString);
std::vector<Platform::Data> embeddedJPEGs(const Platform::Data& data);
std::vector<Platform::Data> embeddedPNGs(const Platform::Data& data);
std::optional<Platform::Data> lastEmbeddedJPEG(const Platform::Data& data);
std::optional<Platform::Data> lastEmbeddedPNG(const Platform::Data& data);
std::optional<Platform::Data> largestEmbeddedJPEG(const Platform::Data& data);
std::vector<CGSize> embeddedJPEGSizes(const Platform::Data& data);
std::optional<std::string> prettyPrintedJSONString(const Platform::Data& data);

} // namespace Core::BinaryData
