#pragma once

#include <future>
#include <optional>

#include "Core/ColorProfiles/CoreColorProfile.h"
#include "Core/Image/CGImage.h"
#include "Core/ImageIO/ImageSource.h"

namespace Core::ImageUtilities {

// Takes the image's pixel values as being in `profile` and matches them to
// the working space (sRGB), then applies the gamma (a power per component)
// when one is given. Throws CoreColorSyncError.
CGImageRef assignProfile(const CGImageRef& image, const CoreColorProfile& profile,
                         std::optional<double> gamma);
// The same on a global-queue task.
std::future<CGImageRef> assignProfileAsync(CGImageRef image, CoreColorProfile profile,
                                           std::optional<double> gamma);

// The source's first image (through its cache), unchanged when its embedded
// profile already is `profile`, else assigned. None when nothing decodes.
CGImageRef assignProfileIfDifferrent(const ImageSource& source, const CoreColorProfile& profile,
                                     std::optional<double> gamma);
std::future<CGImageRef> assignProfileIfDifferrentAsync(ImageSource source, CoreColorProfile profile,
                                                       std::optional<double> gamma);

// Converts the pixels from one profile to the other (perceptual intent).
// Throws CoreColorSyncError.
CGImageRef convert(const CGImageRef& image, const CoreColorProfile& from, const CoreColorProfile& to);

} // namespace Core::ImageUtilities
