#pragma once

#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/VersionThumbnail.h"
#include "Core/ColorProfiles/CoreColorProfile.h"

namespace CatalogKit {

class ThumbnailHelperError : public Platform::QuilloError {
public:
    enum class Code {
        invalidPath,
        missingPath,
        invalidData,
        failedToBuildAnything,
        failedToGenerateSize,
        cannotResolveVersion,
        cannotAccessPreview,
        versionIsNotLoaded
    };
    explicit ThumbnailHelperError(Code code, std::optional<std::string> path = std::nullopt);
    Code code() const { return code_; }
    const std::optional<std::string>& path() const { return path_; }

private:
    Code code_;
    std::optional<std::string> path_;
};

// A candidate preview file that a reader lists for a version.
struct QualifiedPath {
    enum class FileType { image, pyramid, dngMasterPreview };
    std::optional<std::string> path;
    FileType fileType = FileType::image;
    PreviewQuality quality = PreviewQuality::unknown;
    VersionThumbnail::Origin origin = VersionThumbnail::Origin::Kind::master;
};

// Builds thumbnails of masters and versions from the catalog's previews or
// the master files. Stateless; any thread.
class ThumbnailHelper {
public:
    using ResizeMethod = Core::CGImage::ResizeMethod;
    virtual ~ThumbnailHelper() = default;

    // The quality of preview asked for a size.
    static PreviewQuality quality(Core::ThumbnailsSize size);

    virtual VersionThumbnail thumbnail(const MasterDefinition& master, Core::ThumbnailsSize size,
                                       CatalogHelper* helper, ResizeMethod method) const;
    virtual VersionThumbnail thumbnail(const VersionDefinition& version, Core::ThumbnailsSize size,
                                       CatalogHelper* helper, ResizeMethod method) const;
    virtual VersionThumbnail thumbnail(const std::string& forPath, std::optional<int> orientation,
                                       Core::ThumbnailsSize size, ResizeMethod method,
                                       VersionThumbnail::Fidelity fidelity, VersionThumbnail::Origin origin) const;
    virtual VersionThumbnail thumbnail(const Platform::Data& fromData, std::optional<int> orientation,
                                       Core::ThumbnailsSize size, ResizeMethod method,
                                       VersionThumbnail::Fidelity fidelity, VersionThumbnail::Origin origin,
                                       const std::optional<Core::CoreColorProfile>& profile) const;
    // `rotation`: none, 90, 180 or 270 degrees.
    virtual VersionThumbnail thumbnail(const Core::CGImageRef& fromImage, std::optional<int> rotation,
                                       Core::ThumbnailsSize size, VersionThumbnail::Origin origin,
                                       ResizeMethod method) const;
};

} // namespace CatalogKit
