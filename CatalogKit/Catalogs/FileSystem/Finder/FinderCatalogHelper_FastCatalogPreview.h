#pragma once

#include <cstdint>
#include <filesystem>

#include "Core/Image/CGImage.h"
#include "Core/StructuredConcurrency/AsyncStream.h"

namespace CatalogKit {

// Small images straight from the files under a folder, before anything is
// loaded: at most `limit`, each at most 200 pixels on its longer side. The
// walk runs on a pool thread, one file at a time, and stops as soon as the
// stream's consumer drops it.
Core::AsyncStream<Core::CGImageRef> fetchPreviewImages(const std::filesystem::path& rootFolder, std::int64_t limit);

} // namespace CatalogKit
