#pragma once

// The libvips side of CGImage, for Core's own sources and tests; public
// headers never include it, so that libvips' GLib headers stay out of them.
#include <memory>
#include <optional>

#include <vips/vips8>

#include "Core/Image/CGImage.h"

namespace Core {

struct CGImage::Storage {
    vips::VImage pixels;
};

// Pixels as libvips holds them: colour bands, then alpha when the format has
// one, never premultiplied. Null when the pixels do not fit the format.
CGImageRef imageWithPixels(vips::VImage pixels, CGImage::Format format,
                           std::shared_ptr<const DecodeOrigin> origin = nullptr);

inline const vips::VImage& pixelsOf(const CGImage& image) {
    return image.storage().pixels;
}

// The image decoded again from its origin straight at w x h (shrink-on-load),
// in memory; nullopt when it has no origin, would not be smaller, or the
// decode would not give the same pixel layout.
std::optional<vips::VImage> shrunkFromOrigin(const CGImage& image, int w, int h);

} // namespace Core
