#include "CatalogKit/Utils/CatalogMetadataRecords.h"

namespace CatalogKit {

namespace {

std::optional<int> asRating(const std::optional<std::int64_t>& value) {
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

std::optional<std::string> iptcEntry(const std::optional<std::map<std::string, std::string>>& table,
                                     const char* key) {
    if (!table)
        return std::nullopt;
    auto it = table->find(key);
    if (it == table->end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> AperturePhotoMetadata::title() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::ObjectName);
}
std::optional<std::string> AperturePhotoMetadata::caption() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::CaptionAbstract);
}
std::optional<std::string> AperturePhotoMetadata::rights() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::CopyrightNotice);
}
std::optional<std::string> AperturePhotoMetadata::creator() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::Byline);
}
std::optional<std::string> AperturePhotoMetadata::usageTerms() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::RightsUsageTerms);
}
std::optional<int> AperturePhotoMetadata::rating() const { return asRating(starRating); }

std::optional<std::string> ApplePhotosMetadata::rights() const {
    if (mediaProperties && mediaProperties->iptc)
        return mediaProperties->iptc->copyrightNotice;
    return std::nullopt;
}
std::optional<int> ApplePhotosMetadata::rating() const {
    if (mediaProperties && mediaProperties->iptc)
        return asRating(mediaProperties->iptc->starRating);
    return std::nullopt;
}

std::optional<std::string> NewApplePhotosMetadata::title() const {
    if (_title)
        return _title;
    return _editedIPTCAttributes ? _editedIPTCAttributes->ZOBJECTNAME : std::nullopt;
}
std::optional<std::string> NewApplePhotosMetadata::caption() const {
    if (_caption)
        return _caption;
    return _editedIPTCAttributes ? _editedIPTCAttributes->ZCAPTION : std::nullopt;
}

std::optional<int> LightroomPhotoMetadata::rating() const { return asRating(_rating); }

std::optional<std::string> CaptureOnePhotoMetadata::title() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::ObjectName);
}
std::optional<std::string> CaptureOnePhotoMetadata::caption() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::CaptionAbstract);
}
std::optional<std::string> CaptureOnePhotoMetadata::rights() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::CopyrightNotice);
}
std::optional<std::string> CaptureOnePhotoMetadata::creator() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::Byline);
}
std::optional<std::string> CaptureOnePhotoMetadata::usageTerms() const {
    return iptcEntry(iptcStringData, IPTCPropertyKey::RightsUsageTerms);
}
std::optional<int> CaptureOnePhotoMetadata::rating() const { return asRating(starRating); }

std::optional<int> LuminarPhotoMetadata::rating() const { return asRating(starRating); }

std::optional<int> IVPhotoMetadata::rating() const { return asRating(_rating); }

} // namespace CatalogKit
