#include "CoreMediaIO/Video/Proxy/V210Scaler.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "CoreMediaIO/Video/Proxy/ProxySettings.h"

namespace CoreMediaIO {
namespace {

std::uint16_t get16(const Texture& t, std::size_t x, std::size_t y, int channel = 0) {
    std::uint16_t v;
    std::memcpy(&v, t.texel(x, y) + channel * 2, 2);
    return v;
}
void set16(Texture& t, std::size_t x, std::size_t y, std::uint16_t v, int channel = 0) {
    std::memcpy(t.texel(x, y) + channel * 2, &v, 2);
}
std::uint16_t expand(std::uint32_t code) { return static_cast<std::uint16_t>((code << 6) | (code >> 4)); }
std::uint32_t reduce(std::uint16_t value) { return value >> 6; }

// Lanczos resampling of one 16-bit plane (a channel of `from` into a channel of `to`).
bool resample(const Texture& from, int fromChannel, Texture& to, int toChannel) {
    const int sw = static_cast<int>(from.width), sh = static_cast<int>(from.height);
    const int dw = static_cast<int>(to.width), dh = static_cast<int>(to.height);
    std::vector<std::uint16_t> src(std::size_t(sw) * sh), dst(std::size_t(dw) * dh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            src[std::size_t(y) * sw + x] = get16(from, x, y, fromChannel);
    SwsContext* context = sws_getContext(sw, sh, AV_PIX_FMT_GRAY16LE, dw, dh, AV_PIX_FMT_GRAY16LE, SWS_LANCZOS,
                                         nullptr, nullptr, nullptr);
    if (!context)
        return false;
    const std::uint8_t* srcPlanes[] = {reinterpret_cast<const std::uint8_t*>(src.data())};
    const int srcStride[] = {sw * 2};
    std::uint8_t* dstPlanes[] = {reinterpret_cast<std::uint8_t*>(dst.data())};
    const int dstStride[] = {dw * 2};
    sws_scale(context, srcPlanes, srcStride, 0, sh, dstPlanes, dstStride);
    sws_freeContext(context);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            set16(to, x, y, dst[std::size_t(y) * dw + x], toChannel);
    return true;
}

} // namespace

bool MetalV210Scaler::unpack(const CVPixelBuffer& source, Texture& luma, Texture& chroma) {
    if (source.pixelFormat != fourCC("v210") || source.planes.empty())
        return false;
    const std::size_t w = source.width, h = source.height;
    if (luma.width != w || luma.height != h || chroma.width != w / 2 || chroma.height != h)
        return false;
    const auto& plane = source.planes[0];
    const std::size_t groups = (w + 5) / 6;
    if (plane.bytesPerRow < groups * 16 || plane.bytes.size() < plane.bytesPerRow * h)
        return false;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t g = 0; g < groups; ++g) {
            std::uint32_t word[4];
            std::memcpy(word, plane.bytes.data() + y * plane.bytesPerRow + g * 16, 16);
            auto code = [&](int i, int shift) { return (word[i] >> shift) & 0x3FF; };
            const std::uint32_t ys[6] = {code(0, 10), code(1, 0), code(1, 20), code(2, 10), code(3, 0), code(3, 20)};
            const std::uint32_t cb[3] = {code(0, 0), code(1, 10), code(2, 20)};
            const std::uint32_t cr[3] = {code(0, 20), code(2, 0), code(3, 10)};
            for (int i = 0; i < 6; ++i)
                if (g * 6 + i < w)
                    set16(luma, g * 6 + i, y, expand(ys[i]));
            for (int i = 0; i < 3; ++i)
                if (g * 3 + i < w / 2) {
                    set16(chroma, g * 3 + i, y, expand(cb[i]), 0);
                    set16(chroma, g * 3 + i, y, expand(cr[i]), 1);
                }
        }
    return true;
}

bool MetalV210Scaler::pack(const Texture& luma, const Texture& chroma, CVPixelBuffer& target) {
    const std::size_t w = target.width, h = target.height;
    if (target.planes.empty() || luma.width != w || luma.height != h || chroma.width != w / 2 || chroma.height != h)
        return false;
    auto& plane = target.planes[0];
    const std::size_t groups = (w + 5) / 6;
    if (plane.bytesPerRow < groups * 16)
        return false;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t g = 0; g < groups; ++g) {
            // The last, partly filled group repeats its last samples.
            auto Y = [&](std::size_t i) { return reduce(get16(luma, std::min(g * 6 + i, w - 1), y)); };
            auto C = [&](std::size_t i, int c) {
                return chroma.width ? reduce(get16(chroma, std::min(g * 3 + i, chroma.width - 1), y, c)) : 512u;
            };
            const std::uint32_t word[4] = {C(0, 0) | (Y(0) << 10) | (C(0, 1) << 20), Y(1) | (C(1, 0) << 10) | (Y(2) << 20),
                                           C(1, 1) | (Y(3) << 10) | (C(2, 0) << 20), Y(4) | (C(2, 1) << 10) | (Y(5) << 20)};
            std::memcpy(plane.bytes.data() + y * plane.bytesPerRow + g * 16, word, 16);
        }
    return true;
}

CVPixelBufferRef MetalV210Scaler::scale(const CVPixelBuffer& source, double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 2 || height < 1 || width > 65536 || height > 65536)
        return nullptr;
    const Sizes target{static_cast<std::size_t>(width), static_cast<std::size_t>(height)};
    if (outputPoolSize != target) {
        outputPoolSize = target;
        ++poolsMade;
    }
    auto output = CVPixelBuffer::make(fourCC("v210"), target.w, target.h);
    if (!output || source.pixelFormat != fourCC("v210") || source.width < 2)
        return nullptr;
    const Sizes sourceSize{source.width, source.height};
    if (interSrcSize != sourceSize || interDstSize != target || interY_src.bytes.empty()) {
        const bool ok = Texture::make(interY_src, TexturePixelFormat::r16Unorm, source.width, source.height) &&
                        Texture::make(interUV_src, TexturePixelFormat::rg16Unorm, source.width / 2, source.height) &&
                        Texture::make(interY_dst, TexturePixelFormat::r16Unorm, target.w, target.h) &&
                        Texture::make(interUV_dst, TexturePixelFormat::rg16Unorm, target.w / 2, target.h);
        if (!ok) {
            interSrcSize = interDstSize = {};
            return nullptr;
        }
        interSrcSize = sourceSize;
        interDstSize = target;
        ++planesMade;
    }
    if (!unpack(source, interY_src, interUV_src))
        return nullptr;
    if (!resample(interY_src, 0, interY_dst, 0) || !resample(interUV_src, 0, interUV_dst, 0) ||
        !resample(interUV_src, 1, interUV_dst, 1))
        return nullptr;
    if (!pack(interY_dst, interUV_dst, *output))
        return nullptr;
    return output;
}

} // namespace CoreMediaIO
