#pragma once

// Core's own drawing of mosaic cells, over libvips.
#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGImagePixels.h"

namespace Core::ImageUtilities {

// Draws `image` cropped to the aspect of `rect` into `canvas` (8-bit RGBA,
// top-left origin), as a mosaic cell is drawn.
void drawAspectFill(const CGImageRef& image, vips::VImage& canvas, CGRect rect);

} // namespace Core::ImageUtilities
