#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGImage.h"
#include "Core/ImageIO/ImageSource.h"
#include "Platform/Foundation/Data.h"

namespace Core {

// The error of the functions that write resized images to files.
class ResizeError : public Platform::QuilloError {
public:
    enum class Code {
        writeError = 0,
        CGImageDestinationCreationError = 1,
        failToResizeImage = 2,
        noError = 3
    };
    explicit ResizeError(Code code);
    Code code() const { return code_; }
    int rawValue() const { return static_cast<int>(code_); }
    bool operator==(const ResizeError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// Stateless image functions; every one may be called from any thread.
namespace ImageUtilities {

using ResizeMethod = CGImage::ResizeMethod;
using NestedResizeError = CGImage::ResizeError;

// Metadata.
std::optional<nlohmann::json> exifDictionary(const std::string& atPath);
std::optional<CGSize> orientedPixelSize(const Platform::Data& of);
std::optional<CGSize> orientedPixelSize(const std::filesystem::path& at);
CGImageRef cgImage(const std::string& atPath);

// The EXIF orientation reduced to a rotation and given back as 1, 3, 6 or 8.
int rotationOnlyOrientation(std::optional<int> exifOrientation);

// Downscaling; never enlarges; throws CGImage::ResizeError.
CGImageRef resizeImage(const std::string& atPath, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize);
CGImageRef resizeImage(const ImageSource& source, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize);
CGImageRef resizeImage(const Platform::Data& data, ResizeMethod method, bool applyOrientation,
                       double maxPixelSize);
CGImageRef thumbnail(const ImageSource& source, bool applyTransform, double maxPixelSize);
CGImageRef thumbnail(const std::string& atPath, bool applyTransform, double maxPixelSize);
CGImageRef thumbnail(const Platform::Data& data, bool applyTransform, double maxPixelSize);
// True when the image drawn into 16 × 16 pixels is black everywhere.
bool isBlack(const CGImageRef& image);

// Writing resized files. `type` is a type identifier such as "public.jpeg".
std::pair<bool, ResizeError> resize(const CGImageRef& image, CGSize size, double maxSize,
                                    const std::filesystem::path& toPath, const std::string& type);
void resize(const CGImageRef& image, CGSize size, double maxSize, const std::filesystem::path& toPath,
            const std::string& type,
            const std::function<void(std::variant<std::filesystem::path, ResizeError>)>& completion);
bool resizeFile(const std::string& atPath, const std::filesystem::path& toPath, const std::string& type,
                double maxSize);
void writeThumbnail(const ImageSource& source, const std::filesystem::path& toPath, const std::string& type,
                    double maxPixelSize,
                    const std::function<void(std::variant<CGImageRef, ResizeError>)>& completion);

// Composition.
CGImageRef roundCorners(const CGImageRef& image, double radius);
CGImageRef gradientImage(const std::vector<CGColor>& colors, const std::vector<double>& locations,
                         double width, double height);

} // namespace ImageUtilities

// A grid mosaic; cells filled row by row from the top left, each image
// cropped to the cell's aspect ratio around its centre.
CGImageRef createCompositeCGImage(const std::vector<CGImageRef>& images, CGSize outputSize, int gridWidth,
                                  int gridHeight, const CGColor& backgroundColor, double cornerRadius);
CGImageRef createCompositeCGImage(const std::function<CGImageRef(int)>& imageProvider, CGSize outputSize,
                                  int gridWidth, int gridHeight, const CGColor& backgroundColor,
                                  double cornerRadius);
// One line of text rendered into an image.
CGImageRef createImageFromText(const std::string& text, const std::string& fontName, double fontSize,
                               std::optional<double> shadowRadius, const CGColor& backgroundColor,
                               std::optional<CGColor> textColor, std::optional<CGColor> shadowColor,
                               std::optional<CGSize> padding);

} // namespace Core
