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
    if (metadata._rating && *metadata._rating < 0) {
        metadata._rating = 0;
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

FinderPhotoMetadata FinderPhotoMetadatas::fromMetaContainer(MetaContainer container) {
    FinderPhotoMetadata metadata;
    metadata._title = std::move(container.title);
    metadata._caption = std::move(container.description);
    metadata._rights = std::move(container.rights);
    metadata._creator = std::move(container.creator);
    metadata._usageTerms = std::move(container.usageTerms);
    if (container.rating)
        metadata._rating = static_cast<int>(*container.rating);
    metadata._favorite = container.favorite;
    metadata.colorTag = container.colorTag;
    metadata._orientation = container._orientation;
    if (!metadata._orientation && container.exif)
        metadata._orientation = container.exif->image.orientation;
    metadata._exif = std::move(container.exif);
    metadata._iptc = std::move(container.iptc);
    metadata._video = std::move(container.video);
    rejectNegativeRating(metadata);
    return metadata;
}

FinderPhotoMetadata FinderPhotoMetadatas::fromSideCarVersion(const SideCarVersion& version) {
    using K = SideCarMetadata;
    FinderPhotoMetadata metadata;
    metadata._favorite = false;
    if (!version.sideCarDef)
        return metadata;
    const auto& definition = *version.sideCarDef;
    metadata._iptc = iptcFromSideCarVersion(version);
    metadata._title = metadata._iptc->status.title;
    metadata._caption = metadata._iptc->content.description;
    metadata._rights = metadata._iptc->copyright.copyright;
    metadata._creator = joined(metadata._iptc->contact.creator);
    metadata._usageTerms = metadata._iptc->copyright.usageTerms;
    metadata._rating = wholeNumber(definition.value(version, K::Rating));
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
    metadata._exif = std::move(exif);
    metadata.parsedHierachicalKeyWords = definition.keywords(version);
    rejectNegativeRating(metadata);
    return metadata;
}

void FinderPhotoMetadatas::merge(FinderPhotoMetadata& file, const FinderPhotoMetadata& s) {
    if (s._iptc) {
        std::optional<std::vector<std::string>> faces;
        if (file._iptc)
            faces = file._iptc->content.faces;
        file._iptc = s._iptc;
        if (!file._iptc->content.faces && faces) {
            file._iptc->content.faces = faces;
            file._iptc->extended.peopleShown = faces;
        }
    }
    auto take = [](auto& field, const auto& value) {
        if (value)
            field = value;
    };
    take(file._title, s._title);
    take(file._caption, s._caption);
    take(file._rights, s._rights);
    take(file._creator, s._creator);
    take(file._usageTerms, s._usageTerms);
    take(file._rating, s._rating);
    take(file.colorTag, s.colorTag);
    take(file.flag, s.flag);
    if (s._exif) {
        if (auto date = s._exif->captureDate(); date && !isSameCaptureMoment(s, file._exif) && file._exif) {
            file._exif->_originalDateLocal = s._exif->_originalDateLocal ? s._exif->_originalDateLocal : s._exif->_captureDateLocal;
            file._exif->_originalDateOffset =
                s._exif->_originalDateLocal ? s._exif->_originalDateOffset : s._exif->_captureDateOffset;
        }
        if (auto o = s._exif->image.orientation) {
            if (!file._exif) {
                file._orientation = o;
                file.changeOrientation = true;
            } else if (file._exif->image.orientation != o) {
                file._exif->image.orientation = o;
                file._orientation = o;
                file.changeOrientation = true;
            }
        }
        const auto& gps = s._exif->gps;
        if (file._exif && ((gps._longitude && gps._latitude) || gps.altitude))
            file._exif->gps = gps;
    }
    file.parsedHierachicalKeyWords = s.parsedHierachicalKeyWords;
}

bool FinderPhotoMetadatas::isSameCaptureMoment(const FinderPhotoMetadata& s, const std::optional<EXIF>& f) {
    if (!s._exif || !f || !f->_captureDateLocal)
        return false;
    const auto sd = s._exif->_originalDateLocal ? s._exif->_originalDateLocal : s._exif->_captureDateLocal;
    if (!sd)
        return false;
    const auto sideCarOffset = s._exif->_originalDateLocal ? s._exif->_originalDateOffset : s._exif->_captureDateOffset;
    const auto fd = *f->_captureDateLocal;
    if (wholeSeconds(*sd) == wholeSeconds(fd)) {
        if (s.sideCarWritesUneditedCaptureDate || !sideCarOffset)
            return true;
        return f->_captureDateOffset && *f->_captureDateOffset == *sideCarOffset;
    }
    if (!s.sideCarCaptureInstant)
        return false;
    std::vector<std::int64_t> candidates;
    if (s.sideCarFileOffset)
        candidates.push_back(*s.sideCarFileOffset);
    if (f->_captureDateOffset)
        candidates.push_back(*f->_captureDateOffset);
    for (auto offset : candidates)
        if (wholeSeconds(fd - std::chrono::seconds(offset)) == wholeSeconds(*s.sideCarCaptureInstant))
            return true;
    return false;
}

} // namespace CatalogKit
