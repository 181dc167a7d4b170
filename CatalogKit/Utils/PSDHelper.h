#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/Image/CGImage.h"

namespace CatalogKit {

// The merged image of a Photoshop document.
class PSDImage {
public:
    double width = 0;
    double height = 0;
    int bitsPerChannel = 0;
    bool hasAlpha = false;

    Core::CGSize size() const { return {width, height}; }
    double longDimension() const { return std::max(width, height); }
    void setImage(Core::CGImageRef image) { image_ = std::move(image); }
    const Core::CGImageRef& unsafeImage() const { return image_; }
    // An image that stays valid without this object; null without image.
    Core::CGImageRef createSafeImage() const { return image_; }

private:
    Core::CGImageRef image_;
};

// Reads the flat preview of a Photoshop document: RGB documents of 8 or 16
// bits per channel give their merged image; 32-bit documents give their size
// only; other modes and depths give nothing. Every offset and length the file
// names is checked against its size before anything is read.
class PSDHelper {
public:
    explicit PSDHelper(std::optional<std::string> filePath) : filePath(std::move(filePath)) {}

    std::optional<std::string> filePath;

    std::shared_ptr<PSDImage> previewImage() const;
};

} // namespace CatalogKit
