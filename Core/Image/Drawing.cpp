/*
 * Builds and combines libvips canvases whose band count, number type and interpretation follow a
 * CGImage::Format. A canvas comes from filledCanvas, layers go onto it through drawOver, and
 * resample brings a layer to its target size first where needed. No state is kept: each function
 * returns an image and leaves its inputs as they were.
 */
#include "Core/Image/Drawing.h"

#include <cmath>

#include "Core/Image/PixelLayout.h"

namespace Core::Drawing {

vips::VImage filledCanvas(std::size_t width, std::size_t height, const CGImage::Format& format,
                          const CGColor& color) {
    std::size_t colours = format.colorSpace ? format.colorSpace->numberOfComponents() : 3;
    bool alpha = PixelLayout::hasAlphaChannel(
        static_cast<CGImageAlphaInfo>(format.bitmapInfo & CGBitmapInfo::alphaInfoMask));
    double maxV = PixelLayout::maxValue(format);
    std::vector<double> in = color.components;
    // The last component is taken as alpha whatever the target format, so {0.5, 1} is a grey of
    // 0.5 at full opacity. An empty colour gives opaque black.
    double a = in.empty() ? 1.0 : in.back();
    std::vector<double> c(in.begin(), in.end() - (in.empty() ? 0 : 1));
    std::vector<double> values;
    for (std::size_t i = 0; i < colours; ++i) {
        double v = c.empty() ? 0 : c.size() == 1 ? c[0] : i < c.size() ? c[i] : 0;
        // A colour of three or more components on a one-channel canvas becomes its luminance: pure
        // red gives 0.2126, or about 54 of 255.
        if (colours == 1 && c.size() >= 3)
            v = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        // Without alpha in the target the colour is drawn over black.
        values.push_back(std::clamp(alpha ? v : v * a, 0.0, 1.0) * maxV);
    }
    if (alpha)
        values.push_back(std::clamp(a, 0.0, 1.0) * maxV);
    auto canvas = vips::VImage::black(int(width), int(height),
                                      vips::VImage::option()->set("bands", int(values.size())));
    canvas = (canvas + values).cast(PixelLayout::vipsFormat(format));
    return canvas.copy(vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format)));
}

vips::VImage drawOver(const vips::VImage& canvas, const vips::VImage& top, int x, int y,
                      const CGImage::Format& format) {
    bool alpha = PixelLayout::hasAlphaChannel(
        static_cast<CGImageAlphaInfo>(format.bitmapInfo & CGBitmapInfo::alphaInfoMask));
    if (!alpha)
        return canvas.insert(top, x, y);
    auto interpretation =
        vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format));
    // Embedding pads with zeros, so the area around `top` has zero alpha and leaves the canvas
    // visible there.
    auto placed = top.embed(x, y, canvas.width(), canvas.height()).copy(interpretation);
    auto base =
        canvas.copy(vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format)));
    auto blended = base.composite2(
        placed, VIPS_BLEND_MODE_OVER,
        vips::VImage::option()->set("compositing_space", PixelLayout::interpretationOf(format)));
    return blended.cast(PixelLayout::vipsFormat(format))
        .copy(vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format)));
}

vips::VImage resample(const vips::VImage& pixels, double width, double height) {
    // Fractions are cut off, so 100.9 becomes 100, and a side never drops below one pixel.
    int w = std::max(1, int(width)), h = std::max(1, int(height));
    if (pixels.width() == w && pixels.height() == h)
        return pixels;
    auto out = pixels.resize(double(w) / pixels.width(), vips::VImage::option()
                                                             ->set("vscale", double(h) / pixels.height())
                                                             ->set("kernel", VIPS_KERNEL_LANCZOS3));
    // Rounding inside resize can miss the size by a pixel; a missing row or column repeats the
    // edge.
    if (out.width() != w || out.height() != h)
        out = out.embed(0, 0, w, h, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY)).crop(0, 0, w, h);
    return out.cast(pixels.format());
}

} // namespace Core::Drawing
