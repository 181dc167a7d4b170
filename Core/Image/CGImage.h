#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGColor.h"
#include "Core/Image/CGColorSpace.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

enum class Rotation90;
enum class ThumbnailFormat;

// Where the alpha channel lives (the low five bits of the bitmap info).
enum class CGImageAlphaInfo : std::uint32_t {
    none = 0,
    premultipliedLast = 1,
    premultipliedFirst = 2,
    last = 3,
    first = 4,
    noneSkipLast = 5,
    noneSkipFirst = 6,
    only = 7,
};

namespace CGBitmapInfo {
constexpr std::uint32_t alphaInfoMask = 0x1F;
constexpr std::uint32_t floatComponents = 1u << 8;
constexpr std::uint32_t byteOrderMask = 0x7000;
constexpr std::uint32_t byteOrder16Little = 1u << 12;
constexpr std::uint32_t byteOrder32Little = 2u << 12;
constexpr std::uint32_t byteOrder16Big = 3u << 12;
constexpr std::uint32_t byteOrder32Big = 4u << 12;
} // namespace CGBitmapInfo

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

// The file or bytes an image was decoded from, so that scaling can decode
// at a reduced size instead of decoding everything first.
struct DecodeOrigin {
    std::filesystem::path path;
    std::shared_ptr<const Platform::Data> buffer;
    int page = 0;
};

// An immutable decoded bitmap image. Always owned through CGImageRef;
// operations return a new image or the receiver itself, never change it.
// Its pixels are libvips' (Core/Image/CGImagePixels.h, for Core's own code).
class CGImage : public std::enable_shared_from_this<CGImage> {
public:
    struct Storage;

    struct Format {
        std::size_t bitsPerComponent = 8;
        std::uint32_t bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::premultipliedLast);
        CGColorSpaceRef colorSpace;
    };

    // Errors of scaling, rotation and loading.
    class ResizeError : public Platform::QuilloError {
    public:
        enum class Code {
            imageResizingFailed,
            cgContextCreationFailed,
            pngDataCreationFailed,
            noSuchFile,
            imageReadingFailed
        };
        explicit ResizeError(Code code);
        Code code() const { return code_; }
        bool operator==(const ResizeError& o) const { return code_ == o.code_; }

    private:
        Code code_;
    };
    class RotateError : public Platform::QuilloError {
    public:
        enum class Code { cgContextCreationFailed };
        explicit RotateError(Code code = Code::cgContextCreationFailed);
        Code code() const { return code_; }

    private:
        Code code_;
    };
    class ConversionError : public Platform::QuilloError {
    public:
        enum class Code { imageConversionFailed };
        explicit ConversionError(Code code = Code::imageConversionFailed);
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // The resampler choice of scaling.
    enum class ResizeMethod { coreGraphics = 0, imageIO = 1, vImage = 2, adaptative = 3, fastest = 4 };
    static std::optional<ResizeMethod> resizeMethod(int rawValue);
    static const std::vector<ResizeMethod>& allResizeMethods();

    // From bytes laid out as `format` says, rows from the top; bytesPerRow 0 means tightly packed.
    static CGImageRef make(std::size_t width, std::size_t height, Format format, const Platform::Data& bytes,
                           std::size_t bytesPerRow = 0);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bitsPerComponent() const { return format_.bitsPerComponent; }
    std::size_t bitsPerPixel() const;
    std::size_t bytesPerRow() const { return (width_ * bitsPerPixel() + 7) / 8; }
    std::uint32_t bitmapInfo() const { return format_.bitmapInfo; }
    CGImageAlphaInfo alphaInfo() const {
        return static_cast<CGImageAlphaInfo>(format_.bitmapInfo & CGBitmapInfo::alphaInfoMask);
    }
    bool hasAlphaChannel() const;
    const CGColorSpaceRef& colorSpace() const { return format_.colorSpace; }
    const Format& format() const { return format_; }
    const Storage& storage() const { return *storage_; }
    const std::shared_ptr<const DecodeOrigin>& origin() const { return origin_; }
    // The stored bytes in this image's own layout (premultiplied when the format says so).
    Platform::Data bytes() const;

    // Size helpers.
    CGSize size() const { return {double(width_), double(height_)}; }
    double maxDimension() const { return double(std::max(width_, height_)); }
    double minDimension() const { return double(std::min(width_, height_)); }

    // Resizing.
    CGImageRef resized(CGSize to, ResizeMethod method) const;
    CGImageRef resized(double longestDimension, ResizeMethod method,
                       std::optional<int> applyOrientation) const;
    CGImageRef resized(double longestDimension, ResizeMethod method, Rotation90 rotation) const;
    CGImageRef resizedWithCoreGraphics(CGSize to) const;
    CGImageRef resizedWithImageIO(CGSize to) const;
    CGImageRef scaled(CGSize toFit) const;
    CGImageRef resizeWithPadding(CGSize to, const CGColor& paddingColor) const;
    std::string sizeDescription() const;

    // Orientation and rotation.
    CGImageRef byFixingOrientation(std::optional<int> orientation) const;
    CGImageRef rotated(Rotation90 by) const;
    CGImageRef imageRotatedBy(double radiant, CGPoint center) const;
    CGImageRef imageRotatedByDegrees(double degrees, CGPoint center) const;

    // Encoding and writing.
    std::optional<Platform::Data> jpegAsData(double quality) const;
    std::optional<Platform::Data> pngAsData() const;
    std::optional<Platform::Data> tiffAsData() const;
    std::optional<Platform::Data> data(const std::string& ofType) const;
    bool writeImage(const std::filesystem::path& to, const std::string& format, bool createPath,
                    std::optional<double> withCompressionQuality, bool convertToArgb) const;
    bool write(const std::filesystem::path& to, ThumbnailFormat format, double quality) const;
    static void writeURLOnDiskIfNeeded(const std::filesystem::path& url);

    // Pixel formats and arrays.
    static CGImageRef fastARGBImage(const CGImageRef& from);
    static CGImageRef fastARGBImage(const CGImageRef& from, const CGColorSpaceRef& colorspace);
    std::vector<std::uint8_t> RGBA8888toGrayscaleAsUInt() const;
    std::vector<double> RGBA8888toGrayscaleAsDouble() const;
    std::vector<double> luminanceValues() const;
    std::vector<double> averageRGBValues() const;
    std::vector<std::uint8_t> displayP3RGBABytes() const;
    std::vector<std::uint8_t> grayscaleBytes() const;
    // A bitmap holding the image drawn as 8-bit ARGB, alpha premultiplied first, rows of width × 4.
    struct BitmapBuffer {
        std::size_t width = 0, height = 0, bytesPerRow = 0;
        std::uint32_t bitmapInfo = 0;
        Platform::Data bytes;
    };
    std::optional<BitmapBuffer> argbBitmapContext() const;
    // The image's stored bytes, unconverted, tagged with a four-character pixel-format code.
    struct PixelBuffer {
        std::size_t width = 0, height = 0, bytesPerRow = 0;
        std::uint32_t pixelFormat = 0;
        Platform::Data bytes;
    };
    std::optional<PixelBuffer> pixelBuffer(std::uint32_t pixelFormat) const;
    // Four 256-bin histograms (R, G, B and the skipped fourth byte) of the image drawn as 8-bit RGBX.
    std::optional<std::array<std::vector<std::uint32_t>, 4>> histogram() const;

    // Compositing and masking.
    CGImageRef composite(const CGImageRef& overlay, CGPoint at) const;
    CGImageRef compositeAndScale(const CGImageRef& with, CGPoint at, CGRect safeArea) const;
    CGImageRef masking(CGRect with, const CGColor& maskColor, std::optional<CGColor> cornerColor,
                       double cornerLineWidth) const;
    CGImageRef maskingAndPlaceHolder(const CGColor& maskColor, const std::string& placeholderText) const;
    CGImageRef roundedImage(double cornerRadius) const;
    static CGImageRef placeholderImage(CGSize ofSize, const std::string& text,
                                       const CGColor& backgroundColor);

    CGImage(std::shared_ptr<const Storage> storage, Format format, std::shared_ptr<const DecodeOrigin> origin,
            std::size_t w, std::size_t h);

private:
    std::shared_ptr<const Storage> storage_;
    Format format_;
    std::shared_ptr<const DecodeOrigin> origin_;
    std::size_t width_ = 0, height_ = 0;
};

// Starts libvips once for the process.
void ensureVips();

} // namespace Core
