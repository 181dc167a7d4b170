#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "Core/Image/CGColor.h"
#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Foundation/Data.h"

namespace CatalogKit {

// One thumbnail of a master or version, with where it came from and how
// faithfully it shows the (possibly edited) version.
class VersionThumbnail {
public:
    enum class Fidelity : std::int64_t { unknown = 0, uneditedOriginal = 1, high = 2, highButSmaller = 3 };

    class Origin {
    public:
        enum class Kind { preview, master, file, embeddedPreview, dngMasterPreview, oneOnemasterPreview };
        static Origin preview(PreviewQuality quality) { return Origin(Kind::preview, quality); }
        Origin(Kind kind) : kind_(kind) {} // NOLINT: the cases without payload read like values

        Kind kind() const { return kind_; }
        // The carried quality for a preview, the implied one otherwise.
        PreviewQuality quality() const;
        // The integer the media records keep: 0-4, or 99 + the quality's position.
        std::int64_t code() const;
        static Origin fromCode(std::int64_t code);
        std::string shortName() const;
        std::string localizedDescription() const;
        friend bool operator==(const Origin& a, const Origin& b) {
            return a.kind_ == b.kind_ && (a.kind_ != Kind::preview || a.quality_ == b.quality_);
        }

    private:
        Origin(Kind kind, PreviewQuality quality) : kind_(kind), quality_(quality) {}
        Kind kind_;
        PreviewQuality quality_ = PreviewQuality::unknown;
    };

    VersionThumbnail(Core::CGImageRef image, Fidelity fidelity, Origin origin);
    VersionThumbnail(std::filesystem::path imageURL, Fidelity fidelity, Origin origin);

    // The held image, else the image of the file, else the kit's "NoThumbnail" image.
    Core::CGImageRef image() const;
    const Core::CGImageRef& heldImage() const { return _image; }
    const std::optional<std::filesystem::path>& imageURL() const { return _imageURL; }

    // Encodes the image into the destination, or copies its file there; the
    // bytes written, none on failure (logged). A copy is always a real file:
    // a link into the user's originals would let a later write of the cache
    // change the original, so `createSymLink` makes a copy too.
    std::optional<Platform::Data> writeOrCopy(const std::filesystem::path& to, Core::ThumbnailFormat format,
                                              double compressionQuality, bool createSymLink) const;
    // Enlarges a held image whose long side is below the target.
    void upscale(double toLongDimension);
    // Replaces the image by itself with the mask drawn on it; blocks while it draws.
    void masked(Core::CGRect with, const Core::CGColor& maskColor, std::optional<Core::CGColor> cornerColor,
                double cornerLineWidth);
    // Removes the item at the path, a dangling link included; failures are logged.
    static void removeIfExists(const std::filesystem::path& at);

    Fidelity fidelity;
    Origin origin;

private:
    Core::CGImageRef _image;
    std::optional<std::filesystem::path> _imageURL;
};

std::string localizedDescription(VersionThumbnail::Fidelity fidelity);

} // namespace CatalogKit
