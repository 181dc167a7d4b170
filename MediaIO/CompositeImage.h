#pragma once

#include <future>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGColor.h"
#include "Core/Image/CGImage.h"

namespace MediaIO {

// The grid mosaic built as one work item on the global queue, so a caller
// waits on the future instead of blocking on the drawing. The arguments are
// copied; the future holds exactly what the synchronous mosaic gives, and
// nothing where that fails.
std::future<Core::CGImageRef> createCompositeCGImage(std::vector<Core::CGImageRef> images, Core::CGSize outputSize,
                                                     int gridWidth, int gridHeight, Core::CGColor backgroundColor,
                                                     double cornerRadius);

} // namespace MediaIO
