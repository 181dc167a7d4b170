#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/VideoMetadata.h"

namespace CatalogKit {

class MetaContainer;
struct SideCarVersion;

// The descriptive metadata of one image or video of a folder catalog, read
// from the file itself or from one version a sidecar records. A plain value.
struct FinderPhotoMetadata {
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    // Several creators joined by ", ".
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<int> rating;
    std::optional<bool> favorite;
    // Of the image as a whole; absent in values read from a sidecar.
    std::optional<EXIFOrientation> orientation;
    // Keyword paths read from a sidecar.
    std::optional<std::vector<std::string>> parsedHierachicalKeyWords;
    bool changeOrientation = false;
    std::optional<PhotoColorTag> colorTag;
    std::optional<PhotoStatusFlag> flag;
    std::optional<Platform::Date> sideCarCaptureInstant;
    bool sideCarWritesUneditedCaptureDate = false;
    std::optional<int> sideCarFileOffset;
    std::optional<EXIF> exif;
    std::optional<IPTC> iptc;
    std::optional<VideoMetadata> video;

    static FinderPhotoMetadata fromMetaContainer(MetaContainer container);
    static FinderPhotoMetadata fromSideCarVersion(const SideCarVersion& version);

    // Lays a value read from a sidecar over this one read from the file.
    void merge(const FinderPhotoMetadata& sideCar);
    // Asked of a sidecar value: its capture date names the moment the file's EXIF holds.
    bool isSameCaptureMoment(const std::optional<EXIF>& fileExif) const;

    std::string description() const { return caption.value_or(""); }
};

// "+3" and "-1" read; "3.0", " 3" and "" do not.
std::optional<int> wholeNumber(const std::optional<std::string>& text);

} // namespace CatalogKit
