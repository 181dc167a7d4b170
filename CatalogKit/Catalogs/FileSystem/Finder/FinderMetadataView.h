#pragma once

#include <memory>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderPhotoMetadata.h"

namespace CatalogKit {

// A metadata value as the catalog model reads it; holds its own copy.
class FinderPhotoMetadataView : public PhotoFullMetadata {
public:
    // None without a value.
    static std::shared_ptr<const FinderPhotoMetadataView> make(const std::optional<FinderPhotoMetadata>& metadata);
    explicit FinderPhotoMetadataView(FinderPhotoMetadata metadata);

    const FinderPhotoMetadata& value() const { return metadata_; }
    std::optional<std::string> title() const override { return metadata_.title; }
    std::optional<std::string> caption() const override { return metadata_.caption; }
    std::optional<std::string> rights() const override { return metadata_.rights; }
    std::optional<std::string> creator() const override { return metadata_.creator; }
    std::optional<std::string> usageTerms() const override { return metadata_.usageTerms; }
    std::optional<int> rating() const override { return metadata_.rating; }
    std::optional<bool> favorite() const override { return metadata_.favorite; }
    std::string description() const override { return metadata_.description(); }
    std::shared_ptr<const EXIF> exif() const override { return exif_; }
    std::shared_ptr<const IPTC> iptc() const override { return iptc_; }
    std::shared_ptr<const VideoMetadata> video() const override { return video_; }

private:
    FinderPhotoMetadata metadata_;
    std::shared_ptr<const EXIF> exif_;
    std::shared_ptr<const IPTC> iptc_;
    std::shared_ptr<const VideoMetadata> video_;
};

} // namespace CatalogKit
