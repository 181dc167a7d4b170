#include "CatalogKit/Conversion/MigrationMLModels.h"

#include <memory>

#include <libraw/libraw.h>

namespace CatalogKit {

std::optional<XYZWhitePoint> cameraCorrectedWhitePoint(const std::string& rawFilePath,
                                                       const std::optional<XYZWhitePoint>& whitePoint) {
    if (!whitePoint)
        return std::nullopt;
    // LibRaw's processor is large; keep it off the stack.
    auto processor = std::make_unique<LibRaw>();
    if (processor->open_file(rawFilePath.c_str()) != LIBRAW_SUCCESS)
        return std::nullopt;
    const auto& data = processor->imgdata;
    float matrix[3][3];
    bool found = false;
    if (data.idata.dng_version != 0) {
        // The file's first DNG colour matrix, else its second.
        for (int illuminant : {0, 1}) {
            const auto& m = data.color.dng_color[illuminant].colormatrix;
            bool nonZero = false;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    nonZero = nonZero || m[r][c] != 0;
            if (nonZero) {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        matrix[r][c] = m[r][c];
                found = true;
                break;
            }
        }
    } else {
        const auto& m = data.color.cam_xyz;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                matrix[r][c] = m[r][c];
                found = found || m[r][c] != 0;
            }
    }
    if (!found)
        return std::nullopt;
    const float v[3] = {static_cast<float>(whitePoint->x), static_cast<float>(whitePoint->y),
                        static_cast<float>(whitePoint->z)};
    auto dot = [&](int row) { return matrix[row][0] * v[0] + matrix[row][1] * v[1] + matrix[row][2] * v[2]; };
    return XYZWhitePoint{1.0f / dot(2), 1.0f / dot(1), 1.0f / dot(0), 1};
}

} // namespace CatalogKit
