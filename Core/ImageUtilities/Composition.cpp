/*
 * Draws two kinds of picture over libvips: a grid of images on a background, and a line of text
 * with an optional blurred shadow. Both start from solid(), an 8-bit RGBA canvas, and each drawing
 * step replaces that canvas with a new image laid over the earlier ones, so the order of steps
 * decides what covers what. The finished canvas is wrapped with canvasFormat(), whose layout has
 * to match the four bands solid() makes. Bad sizes and libvips errors end in a null image.
 */
#include <algorithm>
#include <cmath>

#include <vips/vips8>

#include "Core/Image/CGColorSpace.h"
#include "Core/Image/Drawing.h"
#include "Core/ImageUtilities/AspectFill.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

namespace {

CGImage::Format canvasFormat() {
    CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::last);
    format.colorSpace = CGColorSpace::named(CGColorSpace::deviceRGB);
    return format;
}

// The number of components selects the model: two are grey and alpha, three are RGB and one is
// grey, both opaque, and none gives opaque black. With more than four, the rest are ignored.
std::array<double, 4> rgba(const CGColor& color) {
    const auto& c = color.components;
    if (c.size() >= 4)
        return {c[0], c[1], c[2], c[3]};
    if (c.size() == 2)
        return {c[0], c[0], c[0], c[1]};
    if (c.size() == 3)
        return {c[0], c[1], c[2], 1.0};
    if (c.size() == 1)
        return {c[0], c[0], c[0], 1.0};
    return {0, 0, 0, 1};
}

vips::VImage solid(int width, int height, const std::array<double, 4>& c) {
    std::vector<double> values{c[0] * 255, c[1] * 255, c[2] * 255, c[3] * 255};
    // Components outside 0..1 are cut off here: 1.2 becomes 306 and is clamped to 255 before the
    // cast to bytes.
    for (auto& v : values)
        v = std::clamp(v, 0.0, 255.0);
    return (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4)) + values)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Blends `color` through the 0..255 coverage `mask` onto the canvas at (x, y).
vips::VImage paintMask(const vips::VImage& canvas, const vips::VImage& mask, int x, int y,
                       const std::array<double, 4>& color) {
    auto layer = solid(canvas.width(), canvas.height(), {color[0], color[1], color[2], 0});
    // Without the expand option insert() keeps the canvas size, so parts of the mask beyond an
    // edge, even at negative x or y, are cut off.
    auto coverage = vips::VImage::black(canvas.width(), canvas.height()).insert(mask, x, y);
    // Coverage and colour alpha multiply to one weight. Full coverage at alpha 0.5 gives a = 0.5,
    // so black over opaque white becomes 127.5 before the cast, and the alpha stays 0.5 * 255 +
    // 255 * 0.5 = 255.
    auto a = coverage.cast(VIPS_FORMAT_FLOAT) / 255.0 * color[3];
    auto rgbTop = layer.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT);
    auto rgbUnder = canvas.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT);
    auto rgb = rgbTop * a + rgbUnder * (1 - a);
    auto outA = a * 255 + canvas.extract_band(3).cast(VIPS_FORMAT_FLOAT) * (1 - a);
    return rgb.bandjoin({outA}).cast(VIPS_FORMAT_UCHAR);
}

CGImageRef composite(const std::function<CGImageRef(int)>& imageAt, int count, CGSize outputSize,
                     int gridWidth, int gridHeight, const CGColor& backgroundColor, double cornerRadius) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(outputSize.width > 0) || !(outputSize.height > 0)) {
        coreLogger()->logMessage(Platform::LogLevel::error,
                                 "createCompositeCGImage Can't create a composit image with a 0 size");
        return nullptr;
    }
    if (gridWidth < 1 || gridHeight < 1) {
        coreLogger()->logMessage(Platform::LogLevel::error, "createCompositeCGImage grid size invalid");
        return nullptr;
    }
    const int W = static_cast<int>(outputSize.width), H = static_cast<int>(outputSize.height);
    // A size such as 0.5 passes the first test but truncates to zero pixels.
    if (W < 1 || H < 1)
        return nullptr;
    try {
        ensureVips();
        auto canvas = solid(W, H, rgba(backgroundColor));
        // Cell sizes stay fractional: 100 pixels in 3 columns give 33.33 each, and
        // drawAspectFill() floors the edges, so the first cell ends at 33 where the second begins.
        const double cw = outputSize.width / gridWidth, ch = outputSize.height / gridHeight;
        for (int i = 0; i < count; ++i) {
            // A null image leaves background in its cell. Exceptions from the provider other than
            // VError pass through to the caller.
            auto image = imageAt(i);
            if (!image)
                continue;
            const int column = i % gridWidth, row = i / gridWidth;
            // Row 0 at the top; cells past the grid fall outside the canvas.
            ImageUtilities::drawAspectFill(image, canvas, CGRect(cw * column, ch * row, cw, ch));
        }
        auto result = imageWithPixels(canvas, canvasFormat());
        // roundCorners() returns null when the radius exceeds half the shorter side, and the whole
        // composite is then null as well.
        if (cornerRadius > 0)
            return ImageUtilities::roundCorners(result, cornerRadius);
        return result;
    } catch (const vips::VError&) {
        return nullptr;
    }
}

} // namespace

CGImageRef createCompositeCGImage(const std::vector<CGImageRef>& images, CGSize outputSize, int gridWidth,
                                  int gridHeight, const CGColor& backgroundColor, double cornerRadius) {
    return composite([&](int i) { return images[static_cast<std::size_t>(i)]; },
                     static_cast<int>(images.size()), outputSize, gridWidth, gridHeight, backgroundColor,
                     cornerRadius);
}

CGImageRef createCompositeCGImage(const std::function<CGImageRef(int)>& imageProvider, CGSize outputSize,
                                  int gridWidth, int gridHeight, const CGColor& backgroundColor,
                                  double cornerRadius) {
    // An invalid grid counts as no cells, and composite() rejects it before the provider is
    // called.
    const int cells = gridWidth > 0 && gridHeight > 0 ? gridWidth * gridHeight : 0;
    return composite(imageProvider, cells, outputSize, gridWidth, gridHeight, backgroundColor, cornerRadius);
}

CGImageRef createImageFromText(const std::string& text, const std::string& fontName, double fontSize,
                               std::optional<double> shadowRadius, const CGColor& backgroundColor,
                               std::optional<CGColor> textColor, std::optional<CGColor> shadowColor,
                               std::optional<CGSize> padding) {
    try {
        ensureVips();
        // One line laid out at 72 dpi, so points are pixels.
        auto escaped = std::string();
        // libvips reads the string as Pango markup, so these characters must be escaped to appear
        // as text; newlines turn into spaces to keep one line.
        for (char c : text) {
            if (c == '&')
                escaped += "&amp;";
            else if (c == '<')
                escaped += "&lt;";
            else if (c == '>')
                escaped += "&gt;";
            else if (c == '\n')
                escaped += ' ';
            else
                escaped += c;
        }
        const std::string font = fontName + " " + std::to_string(static_cast<int>(std::lround(fontSize)));
        vips::VImage mask;
        // Empty text gets a one-pixel-wide mask of zero coverage, so the result is just background
        // of the font's height plus padding.
        if (escaped.empty()) {
            mask = vips::VImage::black(1, std::max(1, static_cast<int>(std::lround(fontSize))));
        } else {
            mask = vips::VImage::text(escaped.c_str(),
                                      vips::VImage::option()->set("font", font.c_str())->set("dpi", 72));
        }
        const double pw = padding ? padding->width : 0, ph = padding ? padding->height : 0;
        const double canvasW = std::max(0.0, mask.width() + 2 * pw),
                     canvasH = std::max(0.0, mask.height() + 2 * ph);
        const int W = static_cast<int>(canvasW), H = static_cast<int>(canvasH);
        if (W < 1 || H < 1) {
            coreLogger()->logMessage(Platform::LogLevel::error, "Failed to generate the placeholder image");
            return nullptr;
        }
        auto canvas = solid(W, H, rgba(backgroundColor));
        const auto ink = textColor ? rgba(*textColor) : std::array<double, 4>{0, 0, 0, 1};
        const int x = static_cast<int>(pw), y = static_cast<int>(ph);
        if (shadowRadius && *shadowRadius > 0) {
            const double r = *shadowRadius;
            const auto shade = shadowColor ? rgba(*shadowColor) : std::array<double, 4>{0, 0, 0, 0.5};
            // The mask gets a border of twice the radius so the blur can fade out. With r = 4 the
            // text sits at (8, 8) inside the blurred image, which is placed at x - 4, so the
            // shadow lands 4 pixels to the right of the text.
            auto blurred =
                mask.embed(int(r * 2), int(r * 2), mask.width() + int(r * 4), mask.height() + int(r * 4))
                    .gaussblur(std::max(0.1, r / 2))
                    .cast(VIPS_FORMAT_UCHAR);
            // Offset (r, -r) with the origin at the bottom: right and down here.
            canvas = paintMask(canvas, blurred, x + int(r) - int(r * 2), y + int(r) - int(r * 2), shade);
        }
        canvas = paintMask(canvas, mask, x, y, ink);
        return imageWithPixels(canvas, canvasFormat());
    } catch (const vips::VError&) {
        coreLogger()->logMessage(Platform::LogLevel::error, "Failed to generate the placeholder image");
        return nullptr;
    }
}

} // namespace Core
