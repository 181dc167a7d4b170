/*
 * Turns stored metadata rows into the EXIF, IPTC and combined models of CatalogKit. metaContainer
 * joins the pieces: it settles the general fields between annotation and metadata row, calls
 * exifModel and iptcModel for the detail groups that are present, then lays the settled values
 * over the IPTC result. The helpers in the unnamed namespace keep "no value" apart from "empty
 * value" along the way and split the lists that are stored as comma text. Nothing is shared
 * between calls; each model is built afresh from the arguments.
 */
#include "MediaIO/HighRes/StoredMetadata.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"

namespace MediaIO::StoredMetadata {
namespace {

// Splits at commas and drops empty pieces, so "a,,b," gives "a" and "b", and empty text gives an
// empty list. Spaces are kept: "a, b" gives "a" and " b". There is no escape for a comma inside an
// entry.
std::vector<std::string> commaPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == ',') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no comma after it to push it, so it is added here.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// A stored comma list; absent text leaves the field as it is.
void setList(std::optional<std::vector<std::string>>& field, const std::optional<std::string>& stored) {
    // Stored text that is present but empty still sets the field, to an empty list; only absent
    // text leaves it untouched.
    if (stored)
        field = commaPieces(*stored);
}

// The whole piece must read as a decimal number.
std::optional<double> decimal(const std::string& piece) {
    double value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first character it cannot use, so the end check refuses "70mm". It
    // skips no leading space, so " 70" fails too. It does accept "inf" and "nan", which is why the
    // finite check is needed.
    if (error != std::errc() || end != piece.data() + piece.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads one value from a looked-up row that may be absent. Building the return type through
// std::optional's deduction keeps it flat: a field that is itself optional comes back as it is,
// not as an optional inside another.
template <typename Row, typename F> auto joined(const std::optional<Row>& row, F field) -> decltype(std::optional(field(*row))) {
    if (!row)
        return std::nullopt;
    return field(*row);
}

// Presence decides, not content: an annotation rating of 0, a false favorite or an empty title
// still hides the metadata row's value.
template <typename T>
std::optional<T> preferred(const std::optional<T>& annotationValue, const std::optional<T>& metadataValue) {
    return annotationValue ? annotationValue : metadataValue;
}

} // namespace

CatalogKit::EXIF exifModel(const Persistence::EXIFDetails& details) {
    const auto& record = details.exif;
    CatalogKit::EXIF exif(record.captureDate, record.originalDate, record.digitizedDate);
    exif._captureDateOffset = record.captureDateOffset;
    exif._originalDateOffset = record.originalDateOffset;
    exif._digitizedDateOffset = record.digitizedDateOffset;

    auto& photo = exif.photo;
    photo.make = joined(details.cameraMaker, [](const auto& r) { return r.maker; });
    photo.model = joined(details.cameraModel, [](const auto& r) { return r.model; });
    photo.lens = joined(details.cameraLens, [](const auto& r) { return r.name; });
    if (record.cameraLensInfoString) {
        std::vector<double> numbers;
        for (const auto& piece : commaPieces(*record.cameraLensInfoString))
            if (auto number = decimal(piece))
                numbers.push_back(*number);
        // The four values are taken by position, so they are set together or not at all:
        // "24,70,2.8,4" gives focal lengths 24 to 70 and apertures 2.8 and 4. The count is taken
        // after unreadable pieces are dropped; "24,70,2.8,x" leaves three numbers and sets
        // nothing.
        if (numbers.size() == 4) {
            photo.minFocalLength = numbers[0];
            photo.maxFocalLength = numbers[1];
            photo.minFocalAperture = numbers[2];
            photo.maxFocalAperture = numbers[3];
        }
    }
    photo.serialNumber = record.cameraSerialNumber;
    photo.focalLength = record.focalLength;
    photo.focalLengthIn35mmFilm = record.focalLengthIn35mmFilm;
    photo.software = record.software;
    photo.userComment = record.userComment;

    auto& exposure = exif.exposure;
    exposure.aperture = record.aperture;
    exposure.exposureTime = record.exposureTime;
    exposure.exposureBiasValue = record.exposureBiasValue;
    exposure.brightness = record.brightness;
    exposure.contrast = record.contrast;
    exposure.saturation = record.saturation;
    exposure.sharpness = record.sharpness;
    exposure.ISO = joined(details.iso, [](const auto& r) { return r.value; });
    exposure.exposureMode = record.exposureMode;
    exposure.exposureProgram = record.exposureProgram;
    exposure.meteringMode = record.meteringMode;
    // The names cross here: the record's whiteBalance fills lightSource, and its whiteBalanceMode
    // fills whiteBalance on the next line.
    exposure.lightSource = record.whiteBalance;
    exposure.whiteBalance = record.whiteBalanceMode;

    // The cast does no range check of its own, so only 1 to 8 may reach it. A missing value, 0 or
    // 9 leaves the orientation empty.
    if (record.orientation && *record.orientation >= 1 && *record.orientation <= 8)
        exif.image.orientation = static_cast<CatalogKit::EXIFOrientation>(*record.orientation);
    else
        exif.image.orientation.reset();
    exif.image.pixelWidth = record.pixelWidth;
    exif.image.pixelHeight = record.pixelHeight;

    // Without a GPS row the model keeps this default-built value.
    exif.gps = CatalogKit::ExifGPS();
    if (details.gps)
        exif.gps = CatalogKit::ExifGPS(details.gps->latitude, details.gps->longitude, details.gps->imgDirection,
                                       details.gps->altitude);
    return exif;
}

CatalogKit::IPTC iptcModel(const Persistence::IPTCDetails& details) {
    const auto& r = details.iptc;
    CatalogKit::IPTC iptc;
    auto name = [](const auto& row) { return row.name; };

    // The stored creator becomes a single entry and is not split, so a comma inside it survives,
    // unlike in the fields that go through setList.
    if (r.contactCreator)
        iptc.contact.creator = std::vector<std::string>{*r.contactCreator};
    iptc.contact.jobTitle = r.contactJobTitle;
    iptc.contact.address = r.contactAddress;
    iptc.contact.city = joined(details.contactCity, name);
    iptc.contact.stateProvince = r.contactStateProvince;
    iptc.contact.postalCode = joined(details.contactPostalCode, [](const auto& row) { return row.code; });
    iptc.contact.country = joined(details.contactCountry, name);
    iptc.contact.phone = r.contactPhone;
    iptc.contact.email = r.contactEmail;
    iptc.contact.website = r.contactWebsite;

    iptc.content.headline = r.contentHeadline;
    iptc.content.description = r.contentDescription;
    iptc.content.category = r.contentCategory;
    setList(iptc.content.descriptionWriter, r.contentDescriptionWriter);
    setList(iptc.content.otherCategories, r.contentOtherCategories);
    setList(iptc.content.keywords, r.contentKeywords);
    setList(iptc.content.faces, r.contentFaces);

    iptc.image.dateCreated = r.imageDateCreated;
    setList(iptc.image.intellectualGenre, r.imageIntellectualGenre);
    setList(iptc.image.iptcScene, r.imageScene);
    iptc.image.location = joined(details.imageLocation, name);
    iptc.image.city = joined(details.imageCity, name);
    iptc.image.stateProvince = r.imageStateProvince;
    iptc.image.country = joined(details.imageCountry, name);
    iptc.image.countryIsoCode = r.imageCountryIsoCode;

    iptc.status.title = r.statusTitle;
    iptc.status.jobIdentifier = r.statusJobIdentifier;
    iptc.status.instructions = r.statusInstructions;
    setList(iptc.status.creditLine, r.statusCreditLine);
    iptc.status.source = r.statusSource;

    iptc.copyright.copyright = r.copyright;
    iptc.copyright.usageTerms = r.copyrightUsageTerms;
    iptc.copyright.copyrightInfoUrl = r.copyrightInfoUrl;
    return iptc;
}

CatalogKit::MetaContainer metaContainer(const std::optional<Persistence::MetadataDetails>& details,
                                        const std::optional<Persistence::Annotation>& annotation) {
    CatalogKit::MetaContainer container;
    // Reads one annotation field through its member pointer, giving an empty value of the same
    // type when there is no annotation. That lets preferred treat a missing annotation like one
    // with the field unset.
    auto fromAnnotation = [&](auto member) {
        return annotation ? (*annotation).*member : decltype((*annotation).*member){};
    };
    // Points into details, which outlives it; null means there is no metadata row to fall back on.
    const Persistence::Metadata* row = details ? &details->metadata : nullptr;
    container.title = preferred(fromAnnotation(&Persistence::Annotation::title), row ? row->title : std::nullopt);
    container.description =
        preferred(fromAnnotation(&Persistence::Annotation::caption), row ? row->caption : std::nullopt);
    container.rights = preferred(fromAnnotation(&Persistence::Annotation::rights), row ? row->rights : std::nullopt);
    container.creator = preferred(fromAnnotation(&Persistence::Annotation::creator), row ? row->creator : std::nullopt);
    container.usageTerms =
        preferred(fromAnnotation(&Persistence::Annotation::usageTerms), row ? row->usageTerms : std::nullopt);
    container.rating = preferred(fromAnnotation(&Persistence::Annotation::rating),
                                 row ? std::optional<std::int64_t>(row->rating) : std::nullopt);
    container.favorite = preferred(fromAnnotation(&Persistence::Annotation::favorite),
                                   row ? std::optional<bool>(row->favorite) : std::nullopt);
    if (details && details->exifDetails)
        container.exif = exifModel(*details->exifDetails);
    if (details && details->iptcDetails)
        container.iptc = iptcModel(*details->iptcDetails);
    // Must run after iptcModel, whose result would otherwise replace these values. They may come
    // from the metadata row as well as the annotation: with title "A" in that row, none in the
    // annotation and "B" in the IPTC row, the status title ends as "A". An absent value leaves the
    // IPTC row's own in place, and rights are not carried over.
    if (container.iptc) {
        if (container.creator)
            container.iptc->contact.creator = std::vector<std::string>{*container.creator};
        if (container.usageTerms)
            container.iptc->copyright.usageTerms = container.usageTerms;
        if (container.title)
            container.iptc->status.title = container.title;
        if (container.description)
            container.iptc->content.description = container.description;
    }
    return container;
}

} // namespace MediaIO::StoredMetadata
