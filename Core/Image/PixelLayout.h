#pragma once

#include <optional>

#include "Core/Image/CGImagePixels.h"

namespace Core::PixelLayout {

bool hasAlphaChannel(CGImageAlphaInfo info);
bool isPremultiplied(CGImageAlphaInfo info);
// Components stored per pixel, padding included.
std::size_t storedComponents(const CGImage::Format& format);
bool isValid(const CGImage::Format& format);
std::size_t vipsBands(const CGImage::Format& format);
VipsBandFormat vipsFormat(const CGImage::Format& format);
// The largest component value (255, 65535 or 1.0).
double maxValue(const CGImage::Format& format);
VipsInterpretation interpretationOf(const CGImage::Format& format);

std::optional<vips::VImage> fromBytes(std::size_t width, std::size_t height, const CGImage::Format& format,
                                      const Platform::Data& bytes, std::size_t bytesPerRow);
Platform::Data toBytes(const vips::VImage& pixels, const CGImage::Format& format);

// Colour-converts pixels (colour bands then an optional alpha band) between
// two spaces with the perceptual intent; nullopt when no transform exists.
std::optional<vips::VImage> convertColors(const vips::VImage& pixels, const CGColorSpace& from,
                                          const CGColorSpace& to);

// Brings pixels stored in `from` into the layout of `to`: colour space, depth
// and alpha (an alpha the target lacks is composited over black, as drawing
// into a context without alpha does).
std::optional<vips::VImage> conform(const vips::VImage& pixels, const CGImage::Format& from,
                                    const CGImage::Format& to);

} // namespace Core::PixelLayout
