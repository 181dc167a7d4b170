#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DOPParser.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"

namespace CatalogKit {

// The stacks of sidecar versions: edits of another application, switched on,
// that the system does not interpret beyond the master's RAW flag, a plain
// crop and the orientation.
class SideCarImageAdjustmentStack : public EmptyImageAdjustmentStack {
public:
    explicit SideCarImageAdjustmentStack(std::string name);
    std::string description() const override { return name_; }
    std::string debugDescription() const override { return name_; }
    bool hasNativeAdjustments() const override { return true; }
    bool hasEnabledNativeAdjustments() const override { return true; }

private:
    std::string name_;
};

class DxoImageAdjustmentStack : public SideCarImageAdjustmentStack {
public:
    DxoImageAdjustmentStack(const DOPParser::Content& overrides, const std::optional<std::string>& masterPath);
};

class On1ImageAdjustmentStack : public SideCarImageAdjustmentStack {
public:
    explicit On1ImageAdjustmentStack(const std::optional<std::string>& masterPath);
};

class XmpImageAdjustmentStack : public SideCarImageAdjustmentStack {
public:
    XmpImageAdjustmentStack(std::optional<EXIFOrientation> orientation, const std::optional<std::string>& masterPath);
};

// DNG, RAW and EIP masters.
bool sideCarMasterIsRaw(const std::optional<std::string>& masterPath);
// A crop to another size, a straighten, a flip or a turn.
bool changesGeometry(const ImageAdjustmentStack& stack);

} // namespace CatalogKit
