#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreMediaIO/LUTs/ColorCubeFilter.h"
#include "CoreMediaIO/LUTs/LUTHierarchyNode.h"
#include "CoreMediaIO/LUTs/LUTSource.h"
#include "CoreMediaIO/Utils/Extensions/Texture.h"

namespace CoreMediaIO {

// A .cube LUT file, a leaf of the LUT tree. Shared between the tree and its
// users; its parse cache is guarded, so several threads may ask at once.
class LUTFile : public LUTHierarchyNode {
public:
    explicit LUTFile(const std::filesystem::path& url);

    const std::string id;
    std::optional<LUTSource> source;

    // A new colour-cube filter with the file's table, none when the file cannot
    // be read or is not a 3D cube. Parses once; a failure is not retried.
    std::shared_ptr<ColorCubeFilter> ciFilter();
    // The table as a size³ RGBA8 3D texture (texel k at x = k mod size,
    // y = (k div size) mod size, z = k div size²); parses on every call.
    std::optional<Texture> cubeTexture() const;

    // Cache state, for tests: 0 not parsed, -1 failed, else the size.
    float cubeDimensionState() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<float>> _cubeData;
    float _cubeDimension = 0;
};

} // namespace CoreMediaIO
