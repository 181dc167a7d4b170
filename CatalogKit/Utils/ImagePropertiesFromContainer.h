#pragma once

#include <nlohmann/json_fwd.hpp>

namespace CatalogKit {

class MetaContainer;

// The nested image-properties dictionary attached to an image written with
// the container's metadata, keyed by the platform's property key texts
// ("{TIFF}", "{Exif}", "{ExifAux}", "{GPS}", "{IPTC}", ...). Absent sources
// leave their entries out. Never fails.
nlohmann::json imageProperties(const MetaContainer& container, bool includeIPTC, bool includeGPS);

} // namespace CatalogKit
