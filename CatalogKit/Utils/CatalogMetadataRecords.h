#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "Platform/Foundation/Data.h"

namespace CatalogKit {

struct CatalogKeyword;
using CatalogKeywords = std::shared_ptr<const std::vector<CatalogKeyword>>;
using FaceNames = std::optional<std::vector<std::string>>;

// What the metadata loading reads of each catalog's own record of an item.
// The catalog readers own the records (and may hold more in them).

struct AperturePhotoMetadata {
    std::optional<std::map<std::string, std::string>> iptcStringData;
    std::optional<std::int64_t> starRating;
};

struct ApplePhotosIPTC {
    std::optional<std::string> copyrightNotice;
    std::optional<std::int64_t> starRating;
};
struct ApplePhotosMediaProperties {
    std::optional<ApplePhotosIPTC> iptc;
};
struct ApplePhotosMetadata {
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<ApplePhotosMediaProperties> mediaProperties;
    std::optional<bool> favorite;
};

struct ZEDITEDIPTCATTRIBUTES {
    std::optional<std::string> ZOBJECTNAME;
    std::optional<std::string> ZCAPTION;
};
struct NewApplePhotosMetadata {
    std::optional<std::string> _title;
    std::optional<std::string> _caption;
    std::optional<ZEDITEDIPTCATTRIBUTES> _editedIPTCAttributes;
    std::optional<bool> favorite;
};

struct LightroomPhotoMetadata {
    std::optional<std::string> _caption;
    std::optional<std::string> _creator;
    std::optional<std::string> _copyright;
    std::optional<std::int64_t> _rating;
    std::optional<Platform::Data> _xmp;
};

struct CaptureOnePhotoMetadata {
    std::optional<std::map<std::string, std::string>> iptcStringData;
    std::optional<std::int64_t> starRating;
};

struct LuminarPhotoMetadata {
    std::optional<std::int64_t> starRating;
    std::optional<bool> favorite;
};

struct IVPhotoMetadata {
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<std::int64_t> rating;
    std::optional<IPTC> iptc;
    std::optional<EXIF> exif;
};

// The catalogs' builders of the IPTC and EXIF groups from their records.
// Each catalog's module installs its own when the application starts; until
// then a builder gives an empty group (and an update changes nothing).
struct CatalogMetadataBuilders {
    std::function<IPTC(const AperturePhotoMetadata&, const CatalogKeywords&, const FaceNames&)> iptcFromAperture;
    std::function<EXIF(const AperturePhotoMetadata&)> exifFromAperture;
    std::function<IPTC(const std::optional<ApplePhotosMediaProperties>&, const CatalogKeywords&, const FaceNames&)>
        iptcFromApplePhotos;
    std::function<EXIF(const std::optional<ApplePhotosMediaProperties>&)> exifFromApplePhotos;
    std::function<IPTC(const NewApplePhotosMetadata&, const CatalogKeywords&, const FaceNames&)>
        iptcFromNewApplePhotos;
    std::function<EXIF(const NewApplePhotosMetadata&)> exifFromNewApplePhotos;
    std::function<void(IPTC&, const LightroomPhotoMetadata&, const CatalogKeywords&, const FaceNames&)>
        updateIPTCFromLightroom;
    std::function<void(EXIF&, const LightroomPhotoMetadata&)> updateEXIFFromLightroom;
    std::function<IPTC(const CaptureOnePhotoMetadata&, const CatalogKeywords&, const FaceNames&)> iptcFromCaptureOne;
    std::function<EXIF(const CaptureOnePhotoMetadata&)> exifFromCaptureOne;
    std::function<IPTC(const LuminarPhotoMetadata&, const CatalogKeywords&, const FaceNames&)> iptcFromLuminar;
    std::function<EXIF(const LuminarPhotoMetadata&)> exifFromLuminar;

    // Filled once at start-up, read afterwards.
    static CatalogMetadataBuilders& shared();
};

// The platform's IPTC key texts of the catalog records' string data.
namespace IPTCPropertyKey {
inline constexpr const char* ObjectName = "ObjectName";
inline constexpr const char* CaptionAbstract = "Caption/Abstract";
inline constexpr const char* CopyrightNotice = "CopyrightNotice";
inline constexpr const char* RightsUsageTerms = "RightsUsageTerms";
inline constexpr const char* Byline = "Byline";
inline constexpr const char* StarRating = "StarRating";
inline constexpr const char* ImageOrientation = "ImageOrientation";
} // namespace IPTCPropertyKey

} // namespace CatalogKit
