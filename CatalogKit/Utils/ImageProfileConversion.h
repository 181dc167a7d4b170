#pragma once

#include "Core/ColorProfiles/CoreColorProfile.h"
#include "Core/Image/CGImage.h"

namespace CatalogKit {

// The image in `profile`: unchanged when the profile it carries already has
// that profile's display name, else its pixels converted from the profile it
// carries (sRGB when it carries none). Throws CoreColorSyncError when either
// profile is unknown or the conversion fails.
Core::CGImageRef imageConverted(const Core::CGImageRef& image, const Core::CoreColorProfile& profile);

} // namespace CatalogKit
