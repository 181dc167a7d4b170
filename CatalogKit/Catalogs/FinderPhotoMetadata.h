#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/VideoMetadata.h"

namespace CatalogKit {

// The metadata of an item of a file-system catalog: its EXIF and IPTC groups
// can be replaced, and it knows the image's orientation.
class FSPhotoMetadata : public PhotoFullMetadata {
public:
    virtual void setExif(std::optional<EXIF> exif) = 0;
    virtual void setIptc(std::optional<IPTC> iptc) = 0;
    virtual std::optional<EXIFOrientation> orientation() const = 0;
};

// The descriptive metadata of one file of a folder catalog, a value.
class FinderPhotoMetadata : public FSPhotoMetadata {
public:
    std::optional<std::string> _title;
    std::optional<std::string> _caption;
    std::optional<std::string> _rights;
    // Several creators are one text joined by ", ".
    std::optional<std::string> _creator;
    std::optional<std::string> _usageTerms;
    std::optional<int> _rating;
    std::optional<bool> _favorite;
    // Of the image as a whole; absent in values built from a sidecar.
    std::optional<EXIFOrientation> _orientation;
    std::optional<std::vector<std::string>> parsedHierachicalKeyWords;
    bool changeOrientation = false;
    std::optional<PhotoColorTag> colorTag;
    std::optional<PhotoStatusFlag> flag;
    std::optional<Platform::Date> sideCarCaptureInstant;
    bool sideCarWritesUneditedCaptureDate = false;
    // Seconds east of UTC of the file's capture time, as the sidecar records it.
    std::optional<int> sideCarFileOffset;
    std::optional<EXIF> _exif;
    std::optional<IPTC> _iptc;
    std::optional<VideoMetadata> _video;

    std::optional<std::string> title() const override { return _title; }
    std::optional<std::string> caption() const override { return _caption; }
    std::optional<std::string> rights() const override { return _rights; }
    std::optional<std::string> creator() const override { return _creator; }
    std::optional<std::string> usageTerms() const override { return _usageTerms; }
    std::optional<int> rating() const override { return _rating; }
    std::optional<bool> favorite() const override { return _favorite; }
    std::string description() const override { return _caption.value_or(std::string()); }

    std::shared_ptr<const EXIF> exif() const override {
        return _exif ? std::make_shared<const EXIF>(*_exif) : nullptr;
    }
    std::shared_ptr<const IPTC> iptc() const override {
        return _iptc ? std::make_shared<const IPTC>(*_iptc) : nullptr;
    }
    std::shared_ptr<const VideoMetadata> video() const override {
        return _video ? std::make_shared<const VideoMetadata>(*_video) : nullptr;
    }
    void setExif(std::optional<EXIF> exif) override { _exif = std::move(exif); }
    void setIptc(std::optional<IPTC> iptc) override { _iptc = std::move(iptc); }
    std::optional<EXIFOrientation> orientation() const override { return _orientation; }
};

} // namespace CatalogKit
