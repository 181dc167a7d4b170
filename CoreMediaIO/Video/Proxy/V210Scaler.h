#pragma once

#include <memory>

#include "CoreMediaIO/Utils/Extensions/Texture.h"
#include "CoreMediaIO/Video/CoreVideoExtensions/CVPixelBuffer.h"

namespace CoreMediaIO {

// Resizes 'v210' frames (10-bit 4:2:2, six pixels in four little-endian
// words) without leaving 4:2:2: unpacks into a 16-bit luma plane and a
// two-channel chroma plane of half width, resamples both with a Lanczos
// filter and packs the result. Serves one caller at a time.
class MetalV210Scaler {
public:
    MetalV210Scaler() = default;
    // A new 'v210' buffer of exactly width × height, none when a step fails.
    CVPixelBufferRef scale(const CVPixelBuffer& source, double width, double height);

    // The planes, for tests: unpacked source luma (R16) and chroma (RG16).
    static bool unpack(const CVPixelBuffer& source, Texture& luma, Texture& chroma);
    static bool pack(const Texture& luma, const Texture& chroma, CVPixelBuffer& target);

    // What was made for which size (remade only when a size changes).
    struct Sizes {
        std::size_t w = 0, h = 0;
        bool operator==(const Sizes&) const = default;
    };
    Sizes interSrcSize, interDstSize, outputPoolSize;
    int planesMade = 0, poolsMade = 0;

private:
    Texture interY_src, interUV_src, interY_dst, interUV_dst;
};

} // namespace CoreMediaIO
