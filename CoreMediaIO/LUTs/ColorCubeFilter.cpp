#include "CoreMediaIO/LUTs/ColorCubeFilter.h"

#include <algorithm>
#include <cmath>

namespace CoreMediaIO {

constexpr int kMaximumCubeDimension = 256;

std::shared_ptr<ColorCubeFilter> ColorCubeFilter::colorCubeFilter(std::vector<float> cubeData, int cubeDimension) {
    if (cubeDimension < 2 || cubeDimension > kMaximumCubeDimension)
        return nullptr;
    const std::size_t n = static_cast<std::size_t>(cubeDimension);
    if (cubeData.size() != n * n * n * 4)
        return nullptr;
    return std::shared_ptr<ColorCubeFilter>(new ColorCubeFilter(std::move(cubeData), cubeDimension));
}

std::array<float, 3> ColorCubeFilter::lookUp(float r, float g, float b) const {
    const int n = dimension_;
    auto position = [n](float c, int& i0, float& t) {
        c = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
        const float x = c * float(n - 1);
        i0 = std::min(int(x), n - 2);
        t = x - float(i0);
    };
    int r0, g0, b0;
    float tr, tg, tb;
    position(r, r0, tr);
    position(g, g0, tg);
    position(b, b0, tb);
    auto at = [&](int ri, int gi, int bi, int k) {
        return data_[(std::size_t(ri) + std::size_t(gi) * n + std::size_t(bi) * n * n) * 4 + k];
    };
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const float c00 = at(r0, g0, b0, k) * (1 - tr) + at(r0 + 1, g0, b0, k) * tr;
        const float c10 = at(r0, g0 + 1, b0, k) * (1 - tr) + at(r0 + 1, g0 + 1, b0, k) * tr;
        const float c01 = at(r0, g0, b0 + 1, k) * (1 - tr) + at(r0 + 1, g0, b0 + 1, k) * tr;
        const float c11 = at(r0, g0 + 1, b0 + 1, k) * (1 - tr) + at(r0 + 1, g0 + 1, b0 + 1, k) * tr;
        const float c0 = c00 * (1 - tg) + c10 * tg;
        const float c1 = c01 * (1 - tg) + c11 * tg;
        out[k] = c0 * (1 - tb) + c1 * tb;
    }
    return out;
}

Core::CGImageRef applyColorLookup(const Core::CGImageRef& image,
                                  const std::function<std::array<float, 3>(float, float, float)>& lookUp) {
    if (!image)
        return nullptr;
    auto bitmap = image->argbBitmapContext();
    if (!bitmap)
        return nullptr;
    Platform::Data out(bitmap->width * bitmap->height * 4);
    auto toByte = [](float v) {
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    };
    for (std::size_t y = 0; y < bitmap->height; ++y) {
        const std::uint8_t* row = bitmap->bytes.data() + y * bitmap->bytesPerRow;
        for (std::size_t x = 0; x < bitmap->width; ++x) {
            const std::uint8_t* p = row + x * 4; // A, R, G, B premultiplied
            const float a = p[0] / 255.0f;
            auto unpremultiply = [a](std::uint8_t c) { return a > 0 ? std::min(1.0f, c / 255.0f / a) : 0.0f; };
            auto rgb = lookUp(unpremultiply(p[1]), unpremultiply(p[2]), unpremultiply(p[3]));
            std::uint8_t* o = out.data() + (y * bitmap->width + x) * 4;
            o[0] = toByte(rgb[0]);
            o[1] = toByte(rgb[1]);
            o[2] = toByte(rgb[2]);
            o[3] = p[0];
        }
    }
    Core::CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::last);
    format.colorSpace = image->colorSpace() ? image->colorSpace()
                                            : Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    return Core::CGImage::make(bitmap->width, bitmap->height, format, out);
}

Core::CGImageRef ColorCubeFilter::outputImage() const {
    if (!input_)
        return nullptr;
    return applyColorLookup(input_, [this](float r, float g, float b) { return lookUp(r, g, b); });
}

} // namespace CoreMediaIO
