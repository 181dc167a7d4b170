#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"

#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {

bool sideCarMasterIsRaw(const std::optional<std::string>& masterPath) {
    if (!masterPath)
        return false;
    const auto type = ImageTypes::fromFileExtension(MetaUtilities::lowercased(MetaUtilities::pathExtension(*masterPath)));
    return type == ImageType::DNG || type == ImageType::RAW || type == ImageType::EIP;
}

bool changesGeometry(const ImageAdjustmentStack& stack) {
    if (auto crop = stack.cropAdjustment(); crop && !(crop->newSize == crop->originalSize))
        return true;
    auto straighten = stack.straightenAdjustment();
    auto flip = stack.flipAdjustment();
    return (straighten && straighten->isEnabled()) || (flip && flip->isEnabled()) || stack.isRotated();
}

SideCarImageAdjustmentStack::SideCarImageAdjustmentStack(std::string name)
    : EmptyImageAdjustmentStack(AdjustmentSize{0, 0}, false, false, false, 0, 0), name_(std::move(name)) {}

DxoImageAdjustmentStack::DxoImageAdjustmentStack(const DOPParser::Content& overrides,
                                                 const std::optional<std::string>& masterPath)
    : SideCarImageAdjustmentStack("DxoImageAdjustmentStack") {
    setOriginalImageIsRaw(sideCarMasterIsRaw(masterPath));
    auto rect = overrides.child("CropRect");
    if (!rect)
        return;
    std::vector<double> numbers;
    for (const auto& element : rect->elements())
        if (auto number = element.numberValue())
            numbers.push_back(*number);
        else
            return;
    if (numbers.size() != 4)
        return;
    setCropAdjustment(CropAdjustment(CatalogType::dxo(), true, true, AdjustmentSize{1, 1},
                                     AdjustmentSize{numbers[2], numbers[3]}, AdjustmentPoint{numbers[0], numbers[1]}, 0));
}

On1ImageAdjustmentStack::On1ImageAdjustmentStack(const std::optional<std::string>& masterPath)
    : SideCarImageAdjustmentStack("On1ImageAdjustmentStack") {
    setOriginalImageIsRaw(sideCarMasterIsRaw(masterPath));
    setHasNonSupportedAdjustments(true);
}

XmpImageAdjustmentStack::XmpImageAdjustmentStack(std::optional<EXIFOrientation> orientation,
                                                 const std::optional<std::string>& masterPath)
    : SideCarImageAdjustmentStack("XMPImageAdjustmentStack") {
    setOriginalImageIsRaw(sideCarMasterIsRaw(masterPath));
    if (!orientation)
        return;
    using O = EXIFOrientation;
    std::int64_t rotation = 0;
    FlipType flip = FlipType::noFlip;
    switch (*orientation) {
    case O::TopLeft: break;
    case O::TopRight: flip = FlipType::FlipHorizontal; break;
    case O::BottomRight: rotation = 180; break;
    case O::BottomLeft: rotation = 180; flip = FlipType::FlipHorizontal; break;
    case O::LeftTop: rotation = 90; flip = FlipType::FlipHorizontal; break;
    case O::RightTop: rotation = 90; break;
    case O::RightBottom: rotation = 270; flip = FlipType::FlipHorizontal; break;
    case O::LeftBottom: rotation = 270; break;
    }
    setCombinedRotation(rotation);
    setFlipAdjustment(FlipAdjustment(CatalogType::fileSystem(), false, flip));
}

} // namespace CatalogKit
