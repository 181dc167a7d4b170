#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

namespace CatalogKit {

// The compressed form of an XMP text as Lightroom catalogs store it: the
// length of its UTF-8 bytes (4 bytes, big-endian), then their zlib stream.
// None when compression fails or the text is too long for the length field.
std::optional<Platform::Data> encodeLRBlob(const std::string& xmpText);

} // namespace CatalogKit
