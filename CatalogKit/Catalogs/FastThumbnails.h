#pragma once

#include <optional>
#include <string>

#include "CatalogKit/Catalogs/ThumbnailHelper.h"

namespace CatalogKit {

// Quick first thumbnails within a range of long sides, from whatever decodes
// fastest. Every result has fidelity `high`. The path-, preview- and
// image-based forms never throw; no value means nothing usable was found.
std::optional<VersionThumbnail> fastThumbnail(const std::string& fromPath, double minimumLongDimension,
                                              std::optional<double> maximumLongDimension,
                                              std::optional<int> orientation);
// The JPEG thumbnail embedded in a camera RAW or TIFF file, at most 256 pixels.
std::optional<VersionThumbnail> fastEmbeddedThumbnail(const std::string& fromPath, double minimumLongDimension,
                                                      std::optional<int> orientation);
std::optional<VersionThumbnail> fastThumbnail(const VersionPreview* forPreview, double minimumLongDimension,
                                              std::optional<double> maximumLongDimension);
std::optional<VersionThumbnail> fastThumbnail(const Core::CGImageRef& forImage, double minimumLongDimension,
                                              std::optional<double> maximumLongDimension,
                                              std::optional<int> orientation);
// Throws ThumbnailHelperError: failedToGenerateSize, cannotAccessPreview.
VersionThumbnail fastThumbnail(const VersionDefinition& forVersion, CatalogHelper* helper,
                               std::optional<Core::ThumbnailsSize> minimumSize,
                               std::optional<Core::ThumbnailsSize> maximumSize);
// Through the first unedited (or adjustment-free, or previewed) version; errors are logged.
std::optional<VersionThumbnail> fastFallbackThumbnail(const MasterDefinition& forMaster, CatalogHelper* helper,
                                                      std::optional<Core::ThumbnailsSize> minimumSize,
                                                      std::optional<Core::ThumbnailsSize> maximumSize);
// Throws ThumbnailHelperError.
VersionThumbnail fastThumbnail(const MasterDefinition& forMaster, CatalogHelper* helper,
                               std::optional<Core::ThumbnailsSize> minimumSize,
                               std::optional<Core::ThumbnailsSize> maximumSize);
std::optional<VersionThumbnail> fastEmbeddedFirstThumbnail(const std::string& fromPath, double minimumLongDimension,
                                                           std::optional<double> maximumLongDimension,
                                                           std::optional<int> orientation);

} // namespace CatalogKit
