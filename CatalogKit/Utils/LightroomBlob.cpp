#include "CatalogKit/Utils/LightroomBlob.h"

#include <cstdint>
#include <limits>

#include <zlib.h>

namespace CatalogKit {

std::optional<Platform::Data> encodeLRBlob(const std::string& xmpText) {
    if (xmpText.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const auto length = static_cast<std::uint32_t>(xmpText.size());
    uLongf bound = compressBound(static_cast<uLong>(length));
    Platform::Data out(4 + bound);
    out[0] = static_cast<std::uint8_t>(length >> 24);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    if (compress2(out.data() + 4, &bound, reinterpret_cast<const Bytef*>(xmpText.data()), static_cast<uLong>(length),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(4 + bound);
    return out;
}

} // namespace CatalogKit
