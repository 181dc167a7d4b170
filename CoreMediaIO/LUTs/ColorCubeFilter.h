#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Image/CGImage.h"

namespace CoreMediaIO {

// A 3D colour lookup applied on the CPU with trilinear interpolation. The
// table holds dimension³ RGBA float entries, red varying fastest, then green,
// then blue (the .cube order). It works in the colour space of its input.
class ColorCubeFilter {
public:
    // None unless the table has exactly dimension³ entries and 2 ≤ dimension ≤ 256.
    static std::shared_ptr<ColorCubeFilter> colorCubeFilter(std::vector<float> cubeData, int cubeDimension);

    int cubeDimension() const { return dimension_; }
    const std::vector<float>& cubeData() const { return data_; }
    std::size_t entryCount() const { return data_.size() / 4; }

    void setInputImage(Core::CGImageRef image) { input_ = std::move(image); }
    // The looked-up image (8-bit RGBA, alpha kept), none without an input.
    Core::CGImageRef outputImage() const;

    // One colour (components 0–1, clamped) looked up in the table.
    std::array<float, 3> lookUp(float r, float g, float b) const;

private:
    ColorCubeFilter(std::vector<float> data, int dimension) : data_(std::move(data)), dimension_(dimension) {}
    std::vector<float> data_;
    int dimension_ = 0;
    Core::CGImageRef input_;
};

// Applies `lookUp` to every pixel of an 8-bit image; none when the image has no pixels.
Core::CGImageRef applyColorLookup(const Core::CGImageRef& image,
                                  const std::function<std::array<float, 3>(float, float, float)>& lookUp);

} // namespace CoreMediaIO
