#pragma once

#include "Core/Image/CGImagePixels.h"

namespace Core::Drawing {

// A canvas of the format filled with a colour (components in the format's
// colour model, 0..1, alpha last when the format has alpha).
vips::VImage filledCanvas(std::size_t width, std::size_t height, const CGImage::Format& format,
                          const CGColor& color);
// Draws `top` (same format as the canvas) with its top-left at (x, y), blending by alpha.
vips::VImage drawOver(const vips::VImage& canvas, const vips::VImage& top, int x, int y,
                      const CGImage::Format& format);
// Resamples to exactly width × height.
vips::VImage resample(const vips::VImage& pixels, double width, double height);

} // namespace Core::Drawing
