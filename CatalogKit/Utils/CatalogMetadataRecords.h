#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "Platform/Foundation/Data.h"

namespace CatalogKit {

struct CatalogKeyword;
using CatalogKeywords = std::shared_ptr<const std::vector<CatalogKeyword>>;
using FaceNames = std::optional<std::vector<std::string>>;

// What the metadata loading reads of each catalog's own record of an item.
// The catalog readers own the records (and may hold more in them); each is
// the item's PhotoMetadata.

// The entry of an IPTC string table, none without table or entry.
std::optional<std::string> iptcEntry(const std::optional<std::map<std::string, std::string>>& table,
                                     const char* key);

struct AperturePhotoMetadata : PhotoMetadata {
    std::optional<std::map<std::string, std::string>> iptcStringData;
    std::optional<std::int64_t> starRating;

    std::optional<std::string> title() const override;
    std::optional<std::string> caption() const override;
    std::optional<std::string> rights() const override;
    std::optional<std::string> creator() const override;
    std::optional<std::string> usageTerms() const override;
    std::optional<int> rating() const override;
};

struct ApplePhotosIPTC {
    std::optional<std::string> copyrightNotice;
    std::optional<std::int64_t> starRating;
};
struct ApplePhotosMediaProperties {
    std::optional<ApplePhotosIPTC> iptc;
};
struct ApplePhotosMetadata : PhotoMetadata {
    std::optional<std::string> _title;
    std::optional<std::string> _caption;
    std::optional<std::string> _creator;
    std::optional<std::string> _usageTerms;
    std::optional<ApplePhotosMediaProperties> mediaProperties;
    std::optional<bool> _favorite;

    std::optional<std::string> title() const override { return _title; }
    std::optional<std::string> caption() const override { return _caption; }
    std::optional<std::string> rights() const override;
    std::optional<std::string> creator() const override { return _creator; }
    std::optional<std::string> usageTerms() const override { return _usageTerms; }
    std::optional<int> rating() const override;
    std::optional<bool> favorite() const override { return _favorite; }
};

struct ZEDITEDIPTCATTRIBUTES {
    std::optional<std::string> ZOBJECTNAME;
    std::optional<std::string> ZCAPTION;
};
struct NewApplePhotosMetadata : PhotoMetadata {
    std::optional<std::string> _title;
    std::optional<std::string> _caption;
    std::optional<ZEDITEDIPTCATTRIBUTES> _editedIPTCAttributes;
    std::optional<bool> _favorite;

    std::optional<std::string> title() const override;
    std::optional<std::string> caption() const override;
    std::optional<bool> favorite() const override { return _favorite; }
};

struct LightroomPhotoMetadata : PhotoMetadata {
    std::optional<std::string> _caption;
    std::optional<std::string> _creator;
    std::optional<std::string> _copyright;
    std::optional<std::int64_t> _rating;
    std::optional<Platform::Data> _xmp;

    std::optional<std::string> caption() const override { return _caption; }
    std::optional<std::string> rights() const override { return _copyright; }
    std::optional<std::string> creator() const override { return _creator; }
    std::optional<int> rating() const override;
};

struct CaptureOnePhotoMetadata : PhotoMetadata {
    std::optional<std::map<std::string, std::string>> iptcStringData;
    std::optional<std::int64_t> starRating;

    std::optional<std::string> title() const override;
    std::optional<std::string> caption() const override;
    std::optional<std::string> rights() const override;
    std::optional<std::string> creator() const override;
    std::optional<std::string> usageTerms() const override;
    std::optional<int> rating() const override;
};

struct LuminarPhotoMetadata : PhotoMetadata {
    std::optional<std::int64_t> starRating;
    std::optional<bool> _favorite;

    std::optional<int> rating() const override;
    std::optional<bool> favorite() const override { return _favorite; }
};

struct IVPhotoMetadata : PhotoMetadata {
    std::optional<std::string> _title;
    std::optional<std::string> _caption;
    std::optional<std::string> _rights;
    std::optional<std::string> _creator;
    std::optional<std::string> _usageTerms;
    std::optional<std::int64_t> _rating;
    std::optional<IPTC> iptc;
    std::optional<EXIF> exif;

    std::optional<std::string> title() const override { return _title; }
    std::optional<std::string> caption() const override { return _caption; }
    std::optional<std::string> rights() const override { return _rights; }
    std::optional<std::string> creator() const override { return _creator; }
    std::optional<std::string> usageTerms() const override { return _usageTerms; }
    std::optional<int> rating() const override;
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
