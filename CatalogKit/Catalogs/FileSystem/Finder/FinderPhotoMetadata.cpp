#include "CatalogKit/Catalogs/FileSystem/Finder/FinderPhotoMetadata.h"

#include <cmath>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace {

using Seconds = std::chrono::duration<double>;

std::int64_t wholeSeconds(Platform::Date date) {
    return static_cast<std::int64_t>(std::floor(std::chrono::duration_cast<Seconds>(date.time_since_epoch()).count()));
}

void rejectNegativeRating(FinderPhotoMetadata& metadata) {
    if (metadata.rating && *metadata.rating < 0) {
        metadata.rating = 0;
        if (!metadata.flag || *metadata.flag == PhotoStatusFlag::none)
            metadata.flag = PhotoStatusFlag::rejected;
    }
}

std::optional<std::string> joined(const std::optional<std::vector<std::string>>& parts) {
    if (!parts)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < parts->size(); ++i)
        text += (i ? ", " : "") + (*parts)[i];
    return text;
}

void readGPS(EXIF& exif, const SideCarDefinition& definition, const SideCarVersion& version) {
    using K = SideCarMetadata;
    if (auto combined = definition.value(version, K::GPSCoordinate)) {
        exif.gps = ExifGPS();
        setCoordinatesFromDMS(exif.gps, *combined);
        return;
    }
    auto longitudeText = definition.value(version, K::GPSCoordinateLong);
    auto latitudeText = definition.value(version, K::GPSCoordinateLat);
    if (!longitudeText || !latitudeText)
        return;
    auto latitude = convertCoordinate(latitudeText, ParsedValue::latitude);
    auto longitude = latitude ? convertCoordinate(longitudeText, ParsedValue::longitude) : std::nullopt;
    if (!latitude || !longitude) {
        catalogKitLogger()->error("Metadata | Sidecar | Failed to parse GPS from sidecar Lat:{} Long:{}",
                                  *latitudeText, *longitudeText);
        return;
    }
    exif.gps.setLongitude(longitude->first, longitude->second);
    exif.gps.setLatitude(latitude->first, latitude->second);
}

} // namespace

std::optional<int> wholeNumber(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    std::size_t start = (text->front() == '+' || text->front() == '-') ? 1 : 0;
    if (start == text->size())
        return std::nullopt;
    for (std::size_t i = start; i < text->size(); ++i)
        if ((*text)[i] < '0' || (*text)[i] > '9')
            return std::nullopt;
    try {
        return std::stoi(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

FinderPhotoMetadata FinderPhotoMetadata::fromMetaContainer(MetaContainer container) {
    FinderPhotoMetadata metadata;
    metadata.title = std::move(container.title);
    metadata.caption = std::move(container.description);
    metadata.rights = std::move(container.rights);
    metadata.creator = std::move(container.creator);
    metadata.usageTerms = std::move(container.usageTerms);
    if (container.rating)
        metadata.rating = static_cast<int>(*container.rating);
    metadata.favorite = container.favorite;
    metadata.colorTag = container.colorTag;
    metadata.orientation = container._orientation;
    if (!metadata.orientation && container.exif)
        metadata.orientation = container.exif->image.orientation;
    metadata.exif = std::move(container.exif);
    metadata.iptc = std::move(container.iptc);
    metadata.video = std::move(container.video);
    rejectNegativeRating(metadata);
    return metadata;
}

FinderPhotoMetadata FinderPhotoMetadata::fromSideCarVersion(const SideCarVersion& version) {
    using K = SideCarMetadata;
    FinderPhotoMetadata metadata;
    metadata.favorite = false;
    if (!version.sideCarDef)
        return metadata;
    const auto& definition = *version.sideCarDef;
    metadata.iptc = iptcFromSideCarVersion(version);
    metadata.title = metadata.iptc->status.title;
    metadata.caption = metadata.iptc->content.description;
    metadata.rights = metadata.iptc->copyright.copyright;
    metadata.creator = joined(metadata.iptc->contact.creator);
    metadata.usageTerms = metadata.iptc->copyright.usageTerms;
    metadata.rating = wholeNumber(definition.value(version, K::Rating));
    metadata.colorTag = PhotoColorTags::fromColorName(definition.value(version, K::Label));
    metadata.flag = definition.flag(version);

    EXIF exif(definition.captureDate(version), std::nullopt, std::nullopt);
    if (auto offset = definition.captureDateOffset(version))
        exif._captureDateOffset = *offset;
    metadata.sideCarCaptureInstant = definition.captureDateUTC(version);
    metadata.sideCarWritesUneditedCaptureDate = definition.isApplicationSpecific();
    metadata.sideCarFileOffset = definition.captureDateShift(version);
    readGPS(exif, definition, version);
    if (auto code = wholeNumber(definition.value(version, K::Orientation)); code && *code >= 1 && *code <= 8)
        exif.image.orientation = EXIFOrientations::fromRawValue(*code);
    if (auto tool = definition.value(version, K::CreatorTool))
        exif.photo.software = *tool;
    metadata.exif = std::move(exif);
    metadata.parsedHierachicalKeyWords = definition.keywords(version);
    rejectNegativeRating(metadata);
    return metadata;
}

void FinderPhotoMetadata::merge(const FinderPhotoMetadata& s) {
    if (s.iptc) {
        std::optional<std::vector<std::string>> faces;
        if (iptc)
            faces = iptc->content.faces;
        iptc = s.iptc;
        if (!iptc->content.faces && faces) {
            iptc->content.faces = faces;
            iptc->extended.peopleShown = faces;
        }
    }
    auto take = [](auto& field, const auto& value) {
        if (value)
            field = value;
    };
    take(title, s.title);
    take(caption, s.caption);
    take(rights, s.rights);
    take(creator, s.creator);
    take(usageTerms, s.usageTerms);
    take(rating, s.rating);
    take(colorTag, s.colorTag);
    take(flag, s.flag);
    if (s.exif) {
        if (auto date = s.exif->captureDate(); date && !s.isSameCaptureMoment(exif) && exif) {
            exif->_originalDateLocal = s.exif->_originalDateLocal ? s.exif->_originalDateLocal : s.exif->_captureDateLocal;
            exif->_originalDateOffset =
                s.exif->_originalDateLocal ? s.exif->_originalDateOffset : s.exif->_captureDateOffset;
        }
        if (auto o = s.exif->image.orientation) {
            if (!exif) {
                orientation = o;
                changeOrientation = true;
            } else if (exif->image.orientation != o) {
                exif->image.orientation = o;
                orientation = o;
                changeOrientation = true;
            }
        }
        const auto& gps = s.exif->gps;
        if (exif && ((gps._longitude && gps._latitude) || gps.altitude))
            exif->gps = gps;
    }
    parsedHierachicalKeyWords = s.parsedHierachicalKeyWords;
}

bool FinderPhotoMetadata::isSameCaptureMoment(const std::optional<EXIF>& f) const {
    if (!exif || !f || !f->_captureDateLocal)
        return false;
    const auto sd = exif->_originalDateLocal ? exif->_originalDateLocal : exif->_captureDateLocal;
    if (!sd)
        return false;
    const auto sideCarOffset = exif->_originalDateLocal ? exif->_originalDateOffset : exif->_captureDateOffset;
    const auto fd = *f->_captureDateLocal;
    if (wholeSeconds(*sd) == wholeSeconds(fd)) {
        if (sideCarWritesUneditedCaptureDate || !sideCarOffset)
            return true;
        return f->_captureDateOffset && *f->_captureDateOffset == *sideCarOffset;
    }
    if (!sideCarCaptureInstant)
        return false;
    std::vector<std::int64_t> candidates;
    if (sideCarFileOffset)
        candidates.push_back(*sideCarFileOffset);
    if (f->_captureDateOffset)
        candidates.push_back(*f->_captureDateOffset);
    for (auto offset : candidates)
        if (wholeSeconds(fd - std::chrono::seconds(offset)) == wholeSeconds(*sideCarCaptureInstant))
            return true;
    return false;
}

} // namespace CatalogKit
