/*
 * Turns image sources into resized images, thumbnails and encoded files, and draws rounded
 * corners, mosaic cells and gradients. Resizing takes one of two routes: methods that draw go
 * through resizeFromSource(), the others through thumbnail(), which tries an embedded preview
 * before the full image. Work on existing pixels first goes through rgba8(), which brings them to
 * four 8-bit bands. Failures are reported in two ways: the resizeImage() and thumbnail() overloads
 * throw CGImage::ResizeError, while functions such as roundCorners() and resize() return null or
 * an error value.
 */
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Core/ImageUtilities/AspectFill.h"

#include <algorithm>
#include <cmath>

#include <vips/vips8>

#include "Core/Image/CGColorSpace.h"
#include "Core/Image/CGImagePixels.h"
#include "Core/ImageEncoding/ImageEncoder.h"
#include "Core/ImageIO/CGImageSource.h"
#include "Core/ImageIO/ImageProperties.h"

namespace Core {

namespace fs = std::filesystem;

namespace {
const char* describe(ResizeError::Code code) {
    switch (code) {
    case ResizeError::Code::writeError:
        return "The image file could not be written.";
    case ResizeError::Code::CGImageDestinationCreationError:
        return "No image writer could be created.";
    case ResizeError::Code::failToResizeImage:
        return "The image could not be resized.";
    case ResizeError::Code::noError:
        return "No error.";
    }
    return "";
}

using NestedError = CGImage::ResizeError;

// The layout promised here, R, G, B, A bytes with alpha last and not premultiplied, has to match
// what rgba8() and gradientImage() produce.
CGImage::Format rgbaFormat() {
    CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::last);
    format.colorSpace = CGColorSpace::named(CGColorSpace::deviceRGB);
    return format;
}
} // namespace

ResizeError::ResizeError(Code code) : QuilloError(describe(code)), code_(code) {}

namespace ImageUtilities {

namespace {

// The image's pixels as 8-bit RGBA (not premultiplied); grey is expanded.
std::optional<vips::VImage> rgba8(const CGImage& image) {
    try {
        vips::VImage px = pixelsOf(image);
        const bool alpha = image.hasAlphaChannel();
        // The bands besides alpha decide the case below: a single one is grey and is tripled,
        // while two, or none at all, are refused.
        const int colour = px.bands() - (alpha ? 1 : 0);
        // Dividing by 257 maps the 16-bit range exactly onto bytes: 65535 / 257 = 255.
        // Floating-point samples are taken as 0..1.
        if (px.format() == VIPS_FORMAT_USHORT)
            px = (px / 257.0).cast(VIPS_FORMAT_UCHAR);
        else if (px.format() == VIPS_FORMAT_FLOAT || px.format() == VIPS_FORMAT_DOUBLE)
            px = (px * 255.0).cast(VIPS_FORMAT_UCHAR);
        else if (px.format() != VIPS_FORMAT_UCHAR)
            px = px.cast(VIPS_FORMAT_UCHAR);
        vips::VImage rgb;
        if (colour == 1) {
            auto grey = px.extract_band(0);
            rgb = grey.bandjoin({grey, grey});
        } else if (colour >= 3) {
            rgb = px.extract_band(0, vips::VImage::option()->set("n", 3));
        } else {
            return std::nullopt;
        }
        vips::VImage a =
            alpha ? px.extract_band(colour) : (rgb.extract_band(0) * 0 + 255).cast(VIPS_FORMAT_UCHAR);
        return rgb.bandjoin({a}).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

CGImageRef fromRGBA(const vips::VImage& px) {
    return imageWithPixels(px.cast(VIPS_FORMAT_UCHAR), rgbaFormat());
}

// The two axes scale independently, so the result has the requested size but the proportions are
// the caller's concern: 400x200 to 100x100 uses factors 0.25 and 0.5.
vips::VImage resampleTo(const vips::VImage& px, int width, int height) {
    return px.resize(double(width) / px.width(), vips::VImage::option()
                                                     ->set("vscale", double(height) / px.height())
                                                     ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

CGImageRef resizeFromSource(const ImageSource& source, ResizeMethod method, bool applyOrientation,
                            double maxPixelSize) {
    auto image = source.image(0);
    if (!image)
        throw NestedError(NestedError::Code::imageReadingFailed);
    // Orientation 1 leaves the pixels as stored; it also applies when the source has no
    // properties.
    int orientation = 1;
    if (applyOrientation)
        if (auto properties = source.properties(0))
            orientation = rotationOnlyOrientation(properties->orientation());
    auto resized = image->resized(maxPixelSize, method, std::optional<int>(orientation));
    if (!resized)
        throw NestedError(NestedError::Code::imageResizingFailed);
    return resized;
}

// The one place that splits the methods: a method not named here is sent to thumbnail() by the
// resizeImage() overloads.
bool usesDrawing(ResizeMethod method) {
    return method == ResizeMethod::coreGraphics || method == ResizeMethod::vImage ||
           method == ResizeMethod::adaptative;
}

CGImageRef thumbnailAttempt(const ImageSource& source, bool transform, double maxPixelSize,
                            bool fromFullImage) {
    // With fromFullImage false, only a thumbnail embedded in the file can come back; with true,
    // one is made from the full image even if an embedded one exists. The size is truncated, so
    // 200.9 asks for 200.
    nlohmann::json options = {
        {ImageSourceOptionKey::ShouldAllowFloat, true},
        {ImageSourceOptionKey::CreateThumbnailWithTransform, transform},
        {ImageSourceOptionKey::CreateThumbnailFromImageIfAbsent, fromFullImage},
        {ImageSourceOptionKey::CreateThumbnailFromImageAlways, fromFullImage},
        {ImageSourceOptionKey::ThumbnailMaxPixelSize, static_cast<std::int64_t>(maxPixelSize)},
        {"kCGImageSourceShouldCacheImmediately", true}};
    return source.cgImageSource()->createThumbnail(0, &options);
}

bool writeEncoded(const CGImageRef& image, const fs::path& toPath, const std::string& type,
                  ResizeError::Code* failure) {
    // Encoding finishes in memory before the path is touched, so an image that cannot be encoded
    // leaves an existing file alone. *failure is set only when false is returned.
    auto bytes = ImageEncoder::encode(*image, type, nlohmann::json::object());
    if (!bytes) {
        *failure = ResizeError::Code::CGImageDestinationCreationError;
        return false;
    }
    if (!ImageEncoder::writeAtomically(toPath, *bytes)) {
        *failure = ResizeError::Code::writeError;
        return false;
    }
    return true;
}

} // namespace

int rotationOnlyOrientation(std::optional<int> exif) {
    if (!exif)
        return 1;
    // Mirroring is dropped and only a turn is kept, so 4 becomes 3, 5 becomes 6 and 7 becomes 8;
    // 2, a plain mirror, and unknown values become 1.
    switch (*exif) {
    case 3:
    case 4:
        return 3;
    case 5:
    case 6:
        return 6;
    case 7:
    case 8:
        return 8;
    default:
        return 1;
    }
}

std::optional<nlohmann::json> exifDictionary(const std::string& atPath) {
    std::error_code ec;
    if (!fs::exists(atPath, ec))
        return std::nullopt;
    auto source = ImageSource::make(fs::path(atPath));
    if (!source)
        return std::nullopt;
    auto properties = source->properties(0);
    if (!properties)
        return std::nullopt;
    auto exif = properties->exif();
    if (!exif)
        return std::nullopt;
    return exif->rawValue;
}

namespace {
std::optional<CGSize> orientedSize(const std::optional<ImageSource>& source) {
    if (!source)
        return std::nullopt;
    auto properties = source->properties(0);
    if (!properties)
        return std::nullopt;
    auto size = properties->orientedPixelSize();
    if (!size)
        return std::nullopt;
    return CGSize{size->width, size->height};
}
} // namespace

std::optional<CGSize> orientedPixelSize(const Platform::Data& of) {
    return orientedSize(ImageSource::make(of));
}
std::optional<CGSize> orientedPixelSize(const fs::path& at) {
    return orientedSize(ImageSource::make(at));
}

CGImageRef cgImage(const std::string& atPath) {
    auto source = ImageSource::make(fs::path(atPath));
    return source ? source->image(0) : nullptr;
}

CGImageRef resizeImage(const std::string& atPath, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize) {
    // PDF files go to thumbnail() whatever the method, and the extension is lowered so that .PDF
    // counts too. tolower() is undefined for most negative values, hence the unsigned char.
    std::string ext = fs::path(atPath).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".pdf" || !usesDrawing(method))
        return thumbnail(atPath, applyOrientation, maxPixelSize);
    auto source = ImageSource::make(fs::path(atPath));
    // A source that cannot be opened is reported as noSuchFile here, but as imageReadingFailed by
    // the thumbnail route, so a caller that tells errors apart must expect both.
    if (!source)
        throw NestedError(NestedError::Code::noSuchFile);
    return resizeFromSource(*source, method, applyOrientation, maxPixelSize);
}

CGImageRef resizeImage(const ImageSource& source, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize) {
    if (!usesDrawing(method))
        return thumbnail(source, applyOrientation, maxPixelSize);
    return resizeFromSource(source, method, applyOrientation, maxPixelSize);
}

CGImageRef resizeImage(const Platform::Data& data, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize) {
    if (!usesDrawing(method))
        return thumbnail(data, applyOrientation, maxPixelSize);
    auto source = ImageSource::make(data);
    if (!source)
        throw NestedError(NestedError::Code::noSuchFile);
    return resizeFromSource(*source, method, applyOrientation, maxPixelSize);
}

CGImageRef thumbnail(const ImageSource& source, bool applyTransform, double maxPixelSize) {
    // An embedded thumbnail first; the full image when it is missing, too small or black.
    auto result = thumbnailAttempt(source, applyTransform, maxPixelSize, false);
    // One pixel short is accepted: for 200, a longest side of 199 passes and 198 does not. The
    // second attempt is taken at whatever size it has, so an image smaller than the limit still
    // gives a thumbnail.
    if (!result || result->maxDimension() < maxPixelSize - 1 || isBlack(result))
        result = thumbnailAttempt(source, applyTransform, maxPixelSize, true);
    if (!result)
        throw NestedError(NestedError::Code::imageResizingFailed);
    return result;
}

CGImageRef thumbnail(const std::string& atPath, bool applyTransform, double maxPixelSize) {
    auto source = ImageSource::make(fs::path(atPath));
    if (!source)
        throw NestedError(NestedError::Code::imageReadingFailed);
    return thumbnail(*source, applyTransform, maxPixelSize);
}

CGImageRef thumbnail(const Platform::Data& data, bool applyTransform, double maxPixelSize) {
    auto source = ImageSource::make(data);
    if (!source)
        throw NestedError(NestedError::Code::imageReadingFailed);
    return thumbnail(*source, applyTransform, maxPixelSize);
}

bool isBlack(const CGImageRef& image) {
    if (!image)
        return false;
    auto px = rgba8(*image);
    if (!px)
        return false;
    try {
        auto small = resampleTo(*px, 16, 16);
        // Drawn into a context without alpha: colour times coverage.
        auto alpha = small.extract_band(3) / 255.0;
        auto drawn = small.extract_band(0, vips::VImage::option()->set("n", 3)) * alpha;
        // The scale is 0..255, so every band of every sample has to be below 0.5. A fully
        // transparent image counts as black as well, since its colour is multiplied by zero.
        return drawn.max() < 0.5;
    } catch (const vips::VError&) {
        return false;
    }
}

std::pair<bool, ResizeError> resize(const CGImageRef& image, CGSize size, double maxSize,
                                    const fs::path& toPath, const std::string& type) {
    const double W = size.width, H = size.height;
    double newWidth, newHeight;
    // The longer side becomes maxSize and the other follows in proportion: 4000x3000 with 1000
    // gives 1000x750. A square takes the second branch with the same result.
    if (H < W) {
        newWidth = maxSize;
        newHeight = H * maxSize / W;
    } else {
        newWidth = W * maxSize / H;
        newHeight = maxSize;
    }
    // Truncation can leave a very thin image without pixels: 4000x3 at 1000 gives a height of
    // 0.75, hence 0, and fails as failToResizeImage.
    const auto w = static_cast<std::int64_t>(newWidth), h = static_cast<std::int64_t>(newHeight);
    CGImageRef scaled;
    if (image && w > 0 && h > 0) {
        if (auto px = rgba8(*image)) {
            try {
                scaled = fromRGBA(resampleTo(*px, int(w), int(h)));
            } catch (const vips::VError&) {
                // No scaled image: reported as failToResizeImage below.
            }
        }
    }
    if (!scaled)
        return {false, ResizeError(ResizeError::Code::failToResizeImage)};
    ResizeError::Code failure = ResizeError::Code::noError;
    if (!writeEncoded(scaled, toPath, type, &failure))
        return {false, ResizeError(failure)};
    return {true, ResizeError(ResizeError::Code::noError)};
}

void resize(const CGImageRef& image, CGSize size, double maxSize, const fs::path& toPath,
            const std::string& type,
            const std::function<void(std::variant<fs::path, ResizeError>)>& completion) {
    // The work is done before this function returns, and completion runs on the calling thread.
    // The file is written even without a completion.
    auto [written, error] = resize(image, size, maxSize, toPath, type);
    if (!completion)
        return;
    if (written)
        completion(toPath);
    else
        completion(error);
}

bool resizeFile(const std::string& atPath, const fs::path& toPath, const std::string& type, double maxSize) {
    auto image = cgImage(atPath);
    if (!image)
        return false;
    auto size = orientedPixelSize(fs::path(atPath));
    if (!size)
        return false;
    return resize(image, *size, maxSize, toPath, type).first;
}

void writeThumbnail(const ImageSource& source, const fs::path& toPath, const std::string& type,
                    double maxPixelSize,
                    const std::function<void(std::variant<CGImageRef, ResizeError>)>& completion) {
    // Made from the full image with its transform applied, so an embedded thumbnail, which may be
    // smaller, is not used.
    auto image = thumbnailAttempt(source, true, maxPixelSize, true);
    ResizeError::Code failure = ResizeError::Code::noError;
    const bool ok = image && writeEncoded(image, toPath, type, &failure);
    if (!completion)
        return;
    if (ok)
        completion(image);
    else
        completion(ResizeError(ResizeError::Code::CGImageDestinationCreationError));
}

CGImageRef roundCorners(const CGImageRef& image, double radius) {
    // Corners with a radius above half the shorter side would overlap, so they are refused.
    if (!image || 2 * radius > image->minDimension())
        return nullptr;
    auto px = rgba8(*image);
    if (!px)
        return nullptr;
    try {
        const double w = px->width(), h = px->height();
        // Inside when the pixel centre is within `radius` of the inner rectangle.
        auto xy = vips::VImage::xyz(px->width(), px->height()).cast(VIPS_FORMAT_FLOAT) + 0.5;
        auto x = xy.extract_band(0), y = xy.extract_band(1);
        // (cx, cy) is the nearest point of the inner rectangle, found by clamping the pixel
        // centre. For 100x100 and radius 10, pixel (2, 2) has its centre at 2.5, so d2 = 2 * 7.5 *
        // 7.5 = 112.5 > 100 and it is cut; pixel (3, 3) gives 84.5 and stays.
        auto cx = (x < radius).ifthenelse(radius, x);
        cx = (cx > w - radius).ifthenelse(w - radius, cx);
        auto cy = (y < radius).ifthenelse(radius, y);
        cy = (cy > h - radius).ifthenelse(h - radius, cy);
        auto d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        auto mask = (d2 <= radius * radius).ifthenelse(255, 0);
        // The mask scales the existing alpha rather than replacing it, so transparent pixels stay
        // transparent.
        auto alpha = (px->extract_band(3).cast(VIPS_FORMAT_FLOAT) * mask / 255.0).cast(VIPS_FORMAT_UCHAR);
        auto rgb = px->extract_band(0, vips::VImage::option()->set("n", 3));
        return fromRGBA(rgb.bandjoin({alpha}));
    } catch (const vips::VError&) {
        return nullptr;
    }
}

void drawAspectFill(const CGImageRef& image, vips::VImage& canvas, CGRect rect) {
    if (!image)
        return;
    auto px = rgba8(*image);
    if (!px)
        return;
    // Flooring both edges, instead of the width, makes neighbouring cells meet without gap or
    // overlap; the width may differ by a pixel from cell to cell.
    const int x0 = static_cast<int>(std::floor(rect.origin.x)),
              y0 = static_cast<int>(std::floor(rect.origin.y));
    const int x1 = static_cast<int>(std::floor(rect.origin.x + rect.size.width));
    const int y1 = static_cast<int>(std::floor(rect.origin.y + rect.size.height));
    const int cellW = x1 - x0, cellH = y1 - y0;
    if (cellW <= 0 || cellH <= 0)
        return;
    try {
        // The largest centred crop with the cell's aspect ratio.
        const double iw = px->width(), ih = px->height();
        const double cellRatio = rect.size.width / rect.size.height;
        // For a 400x200 image in a square cell the ratio is 1: a full-width crop would need 400
        // rows, so the height is held at 200 and the width becomes 200, taken from column 100.
        double cropW = iw, cropH = iw / cellRatio;
        if (cropH > ih) {
            cropH = ih;
            cropW = ih * cellRatio;
        }
        const int cw = std::max(1, static_cast<int>(std::lround(cropW))),
                  ch = std::max(1, static_cast<int>(std::lround(cropH)));
        const int left = static_cast<int>((iw - cw) / 2), top = static_cast<int>((ih - ch) / 2);
        auto crop = px->extract_area(left, top, cw, ch);
        auto cell = resampleTo(crop, cellW, cellH);
        // Clip to the canvas.
        const int cx0 = std::max(0, x0), cy0 = std::max(0, y0);
        const int cx1 = std::min(canvas.width(), x1), cy1 = std::min(canvas.height(), y1);
        // A cell wholly outside the canvas draws nothing; composite() relies on this for images
        // past the last row.
        if (cx1 <= cx0 || cy1 <= cy0)
            return;
        // Coordinates become relative to the cell: one starting at x0 = -10 loses its first 10
        // columns.
        cell = cell.extract_area(cx0 - x0, cy0 - y0, cx1 - cx0, cy1 - cy0);
        auto under = canvas.extract_area(cx0, cy0, cx1 - cx0, cy1 - cy0);
        // Source-over blending by the cell's alpha.
        auto a = cell.extract_band(3).cast(VIPS_FORMAT_FLOAT) / 255.0;
        auto rgb =
            cell.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT) * a +
            under.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT) * (1 - a);
        auto outA = cell.extract_band(3).cast(VIPS_FORMAT_FLOAT) +
                    under.extract_band(3).cast(VIPS_FORMAT_FLOAT) * (1 - a);
        auto blended = rgb.bandjoin({outA}).cast(VIPS_FORMAT_UCHAR);
        // libvips operations return new images instead of changing their input, so the caller's
        // reference is pointed at a new image that contains the cell.
        canvas = canvas.insert(blended, cx0, cy0);
    } catch (const vips::VError&) {
        // A cell that cannot be blended is left out; the rest of the canvas is drawn.
    }
}

namespace {
std::array<double, 4> rgbaOf(const CGColor& color) {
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
} // namespace

CGImageRef gradientImage(const std::vector<CGColor>& colors, const std::vector<double>& locations,
                         double width, double height) {
    // At least three colours are required, with one location for each. The locations should
    // ascend, because the range test and the segment search below depend on it.
    if (colors.size() < 3 || locations.size() != colors.size())
        return nullptr;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w == 0 || h == 0)
        return nullptr;
    Platform::Data bytes(w * h * 4, 0);
    // With 4 rows, row 0 has t = 3.5 / 4 = 0.875 and row 3 has t = 0.125, so the first colour lies
    // at the bottom of the picture.
    for (std::size_t row = 0; row < h; ++row) {
        // Drawn from (0, 0) to (0, height) with the origin at the bottom.
        const double t = (double(h - 1 - row) + 0.5) / double(h);
        // Rows before the first or after the last location keep the zero bytes the buffer began
        // with and stay transparent.
        if (t < locations.front() || t > locations.back())
            continue;
        std::size_t k = 0;
        // Finds the segment that holds t, stopping at the last one so that k + 1 stays in range.
        // With locations 0, 0.5 and 1, t = 0.875 gives k = 1 and f = 0.375 / 0.5 = 0.75.
        while (k + 1 < locations.size() - 1 && t > locations[k + 1])
            ++k;
        const double span = locations[k + 1] - locations[k];
        // Two equal locations make an empty segment; f = 0 avoids the division by zero.
        const double f = span > 0 ? std::clamp((t - locations[k]) / span, 0.0, 1.0) : 0.0;
        const auto a = rgbaOf(colors[k]), b = rgbaOf(colors[k + 1]);
        std::uint8_t px[4];
        for (int i = 0; i < 4; ++i)
            px[i] =
                static_cast<std::uint8_t>(std::lround(std::clamp(a[i] + (b[i] - a[i]) * f, 0.0, 1.0) * 255));
        // Colour depends only on the row, so one pixel is computed and copied across.
        for (std::size_t col = 0; col < w; ++col)
            std::copy(px, px + 4, bytes.begin() + static_cast<std::ptrdiff_t>((row * w + col) * 4));
    }
    return CGImage::make(w, h, rgbaFormat(), bytes);
}

} // namespace ImageUtilities

} // namespace Core
