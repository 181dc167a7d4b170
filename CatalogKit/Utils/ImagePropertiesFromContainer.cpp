#include "CatalogKit/Utils/ImagePropertiesFromContainer.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

using nlohmann::json;

namespace {

// The shortest text that reads back as the same real, with a fraction digit.
std::string realText(double value) {
    auto text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Local wall-clock dates are kept as if they were UTC.
std::string exifDateText(Platform::Date date) {
    return Platform::DateText::format(date, "yyyy:MM:dd HH:mm:ss", Platform::TimeZone::utc());
}

std::string iptcDateText(Platform::Date date) {
    return Platform::DateText::format(date, "yyyyMMdd'T'HHmmss'+0000'", Platform::TimeZone::utc());
}

template <typename T> void put(json& dictionary, const char* key, const std::optional<T>& value) {
    if (value)
        dictionary[key] = *value;
}

template <typename E> std::optional<std::int64_t> code(const std::optional<E>& value) {
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<std::string> realText(const std::optional<double>& value) {
    if (!value)
        return std::nullopt;
    return realText(*value);
}

} // namespace

json imageProperties(const MetaContainer& container, bool includeIPTC, bool includeGPS) {
    const EXIF* exif = container.exif ? &*container.exif : nullptr;
    const IPTC* iptc = container.iptc ? &*container.iptc : nullptr;
    json tiff = json::object(), exifDictionary = json::object(), aux = json::object(), gps = json::object(),
         contact = json::object(), iptcDictionary = json::object();

    json lensSpecification = json::array();
    if (exif) {
        const auto& photo = exif->photo;
        const auto& exposure = exif->exposure;
        put(tiff, "Make", photo.make);
        put(tiff, "Model", photo.model);
        put(tiff, "Software", photo.software);
        if (exif->_captureDateLocal) {
            tiff["DateTime"] = exifDateText(*exif->_captureDateLocal);
            exifDictionary["DateTimeOriginal"] = exifDateText(*exif->_captureDateLocal);
        }
        if (exif->_captureDateOffset)
            exifDictionary["OffsetTimeOriginal"] = offsetText(*exif->_captureDateOffset);
        put(exifDictionary, "FNumber", exposure.aperture);
        put(exifDictionary, "ExposureTime", exposure.exposureTime);
        if (exposure.ISO)
            exifDictionary["ISOSpeedRatings"] = json::array({*exposure.ISO});
        if (photo.colorSpace)
            exifDictionary["ColorSpace"] = std::to_string(static_cast<std::int64_t>(*photo.colorSpace));
        put(exifDictionary, "PixelXDimension", exif->image.pixelWidth);
        put(exifDictionary, "PixelYDimension", exif->image.pixelHeight);
        put(exifDictionary, "Contrast", realText(exposure.contrast));
        put(exifDictionary, "Sharpness", realText(exposure.sharpness));
        put(exifDictionary, "BrightnessValue", exposure.brightness);
        put(exifDictionary, "Saturation", realText(exposure.saturation));
        put(exifDictionary, "WhiteBalance", code(exposure.whiteBalance));
        put(exifDictionary, "ExposureMode", code(exposure.exposureMode));
        put(exifDictionary, "ExposureProgram", code(exposure.exposureProgram));
        put(exifDictionary, "LightSource", code(exposure.lightSource));
        put(exifDictionary, "MeteringMode", code(exposure.meteringMode));
        put(exifDictionary, "ExposureBiasValue", exposure.exposureBiasValue);
        if (exposure.aperture && *exposure.aperture > 0)
            exifDictionary["ApertureValue"] = 2 * std::log2(*exposure.aperture);
        put(exifDictionary, "MaxApertureValue", exposure.maxApertureValue);
        put(exifDictionary, "FileSource", code(photo.fileSource));
        put(exifDictionary, "FocalLenIn35mmFilm", photo.focalLengthIn35mmFilm);
        put(exifDictionary, "FocalLength", photo.focalLength);
        put(exifDictionary, "SceneType", code(photo.sceneType));
        put(exifDictionary, "SceneCaptureType", code(photo.sceneCaptureType));
        put(exifDictionary, "BodySerialNumber", photo.serialNumber);
        put(exifDictionary, "SubjectDistRange", code(photo.subjectDistanceRange));
        put(exifDictionary, "UserComment", photo.userComment);
        exifDictionary["Flash"] = exif->flash.tagValue();
        for (const auto& value : {photo.minFocalLength, photo.maxFocalLength, photo.minFocalAperture,
                                  photo.maxFocalAperture})
            if (value)
                lensSpecification.push_back(*value);
        put(aux, "LensModel", photo.lens);

        const auto& g = exif->gps;
        put(gps, "Latitude", realText(g._latitude));
        if (g._latitudeRef)
            gps["LatitudeRef"] = *g._latitudeRef == ExifLatitudeRef::S ? "S" : "N";
        put(gps, "Longitude", realText(g._longitude));
        if (g._longitudeRef)
            gps["LongitudeRef"] = *g._longitudeRef == ExifLongitudeRef::W ? "W" : "E";
        put(gps, "Altitude", realText(g.altitude));
        put(gps, "ImgDirection", realText(g._imgDirection));
        if (g._imgDirectionRef)
            gps["ImgDirectionRef"] = *g._imgDirectionRef == ExifImgDirectionRef::M ? "M" : "T";
    }
    exifDictionary["LensSpecification"] = lensSpecification;
    if (iptc && iptc->contact.creator)
        tiff["Artist"] = joined(*iptc->contact.creator);
    put(tiff, "ImageDescription", container.description);
    put(tiff, "Copyright", container.rights);

    put(iptcDictionary, "StarRating", container.rating);
    if (iptc) {
        const auto& c = iptc->contact;
        put(contact, "CiAdrExtadr", c.address);
        put(contact, "CiAdrCity", c.city);
        put(contact, "CiAdrRegion", c.stateProvince);
        put(contact, "CiAdrPcode", c.postalCode);
        put(contact, "CiAdrCtry", c.country);
        put(contact, "CiTelWork", c.phone);
        put(contact, "CiEmailWork", c.email);
        put(contact, "CiUrlWork", c.website);
        if (iptc->image.dateCreated)
            iptcDictionary["DateCreated"] = iptcDateText(*iptc->image.dateCreated);
        if (c.creator)
            iptcDictionary["Byline"] = joined(*c.creator);
        put(iptcDictionary, "ObjectName", iptc->status.title);
        put(iptcDictionary, "CopyrightNotice", iptc->copyright.copyright);
        put(iptcDictionary, "Caption/Abstract", iptc->content.description);
        put(iptcDictionary, "RightsUsageTerms", iptc->copyright.usageTerms);
        put(iptcDictionary, "SupplementalCategory", iptc->content.otherCategories);
        put(iptcDictionary, "SubjectReference", iptc->content.subjectCode);
        put(iptcDictionary, "Scene", iptc->image.iptcScene);
        put(iptcDictionary, "BylineTitle", c.jobTitle);
        put(iptcDictionary, "Writer/Editor", iptc->content.descriptionWriter);
        put(iptcDictionary, "Category", iptc->content.category);
        put(iptcDictionary, "Headline", iptc->content.headline);
        put(iptcDictionary, "OriginalTransmissionReference", iptc->status.jobIdentifier);
        put(iptcDictionary, "SpecialInstructions", iptc->status.instructions);
        put(iptcDictionary, "Credit", iptc->status.creditLine);
        put(iptcDictionary, "Source", iptc->status.source);
        put(iptcDictionary, "City", iptc->image.city);
        put(iptcDictionary, "Province/State", iptc->image.stateProvince);
        put(iptcDictionary, "Country/PrimaryLocationName", iptc->image.country);
        put(iptcDictionary, "ObjectAttributeReference", iptc->image.intellectualGenre);
        put(iptcDictionary, "SubLocation", iptc->image.location);
        put(iptcDictionary, "Keywords", iptc->content.keywords);
        put(iptcDictionary, "PersonInImage", iptc->content.faces);
        put(iptcDictionary, "Country/PrimaryLocationCode", iptc->image.countryIsoCode);
    }
    iptcDictionary["CreatorContactInfo"] = contact;

    json properties = json::object();
    properties["{TIFF}"] = tiff;
    properties["{Exif}"] = exifDictionary;
    properties["{ExifAux}"] = aux;
    if (includeGPS && !gps.empty())
        properties["{GPS}"] = gps;
    if (includeIPTC)
        properties["{IPTC}"] = iptcDictionary;
    return properties;
}

} // namespace CatalogKit
