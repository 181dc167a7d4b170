#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Core/ColorProfiles/CoreColorProfile.h"

namespace CatalogKit {
struct VersionPreview;
}
namespace Persistence {
struct PathDetails;
struct Representation;
enum class EditOriginSoftware;
enum class SourceType;
} // namespace Persistence
namespace Platform {
class Logger;
}

namespace MediaIO {

struct HighResRepresentation;

// Which image orientation (1-8, none for "apply none") a catalog's preview
// is shown with, by the catalog kind, the user's rotation and the master's
// EXIF orientation. Pure apart from one debug line; any thread.
class RotationHelper {
public:
    RotationHelper();
    explicit RotationHelper(std::shared_ptr<Platform::Logger> logger) : logger_(std::move(logger)) {}

    std::optional<int> computeCGOrientationFor(bool isFullSizePreview, const std::optional<std::string>& previewPath,
                                               std::optional<std::int64_t> representationUserRotation,
                                               std::optional<std::int64_t> masterExifOrientation,
                                               const std::optional<std::filesystem::path>& masterAbsoluteUrl,
                                               std::optional<Persistence::EditOriginSoftware> editOrigin,
                                               Persistence::SourceType sourceType) const;

    // A catalog preview of a representation whose master is at `masterPathDetails`.
    static std::optional<int> computeCGOrientationFor(const CatalogKit::VersionPreview& preview,
                                                      const Persistence::PathDetails& masterPathDetails,
                                                      const Persistence::Representation& representation,
                                                      Persistence::SourceType sourceType);

    // A high-resolution record; none, without a log line, when its source
    // type is absent or no known kind.
    std::optional<int> computeCGOrientationFor(const HighResRepresentation& representation, bool isFullSizePreview,
                                               const std::optional<std::string>& previewPath) const;

    // The user's rotation combined with the mirroring of the EXIF orientation.
    static int combined(std::int64_t userRotation, std::optional<std::int64_t> exifOrientation);

private:
    std::shared_ptr<Platform::Logger> logger_;
};

// The profile (and gamma) to assign to a preview that ON1 wrote for an
// adjusted folder image; none otherwise.
std::optional<std::pair<Core::CoreColorProfile, std::optional<double>>>
previewProfileCorrection(const Persistence::Representation& representation, Persistence::SourceType sourceType);

} // namespace MediaIO
