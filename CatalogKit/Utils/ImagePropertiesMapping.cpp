// The EXIF and IPTC groups of the platform's image-property dictionaries.
#include <cmath>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"

namespace CatalogKit {

namespace {

const nlohmann::json& null() {
    static const nlohmann::json value;
    return value;
}

const nlohmann::json& at(const nlohmann::json& dictionary, const char* key) {
    if (!dictionary.is_object())
        return null();
    auto it = dictionary.find(key);
    return it == dictionary.end() ? null() : *it;
}

std::optional<std::string> text(const nlohmann::json& dictionary, const char* key) {
    return readText(at(dictionary, key));
}

std::optional<std::int64_t> integer(const nlohmann::json& dictionary, const char* key) {
    return readInteger(at(dictionary, key));
}

std::optional<double> number(const nlohmann::json& dictionary, const char* key) {
    return readNumber(at(dictionary, key));
}

// A number value; a text is no float here.
std::optional<double> floating(const nlohmann::json& dictionary, const char* key) {
    const auto& value = at(dictionary, key);
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

template <typename E> std::optional<E> coded(const nlohmann::json& dictionary, const char* key,
                                             std::optional<E> (*make)(std::int64_t)) {
    auto value = integer(dictionary, key);
    return value ? make(*value) : std::nullopt;
}

std::optional<std::vector<std::string>> textList(const nlohmann::json& dictionary, const char* key) {
    const auto& value = at(dictionary, key);
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::string>> splitList(const nlohmann::json& dictionary, const char* key) {
    return stringList(at(dictionary, key), ",", true);
}

double roundHalfAway(double value) { return std::round(value); }

} // namespace

EXIF::EXIF(const nlohmann::json& E, const nlohmann::json& T, const nlohmann::json& A, const nlohmann::json& G,
           std::optional<Platform::Date> fallbackDigitizedDate)
    : EXIF(std::nullopt, std::nullopt, std::nullopt) {
    if (auto code = integer(T, "Orientation"))
        image.orientation = EXIFOrientations::fromRawValue(*code);
    if (auto code = integer(E, "ColorSpace"))
        photo.colorSpace = EXIFColorSpaces::fromRawValue(*code);
    image.pixelWidth = integer(E, "PixelXDimension");
    image.pixelHeight = integer(E, "PixelYDimension");

    if (auto original = text(E, "DateTimeOriginal")) {
        auto reading = readExifDate(original, text(E, "SubsecTimeOriginal"), text(E, "OffsetTimeOriginal"));
        _originalDateLocal = _captureDateLocal = reading.date;
        _originalDateOffset = _captureDateOffset = reading.offset;
    }
    if (auto digitized = text(E, "DateTimeDigitized")) {
        auto reading = readExifDate(digitized, text(E, "SubsecTimeDigitized"), text(E, "OffsetTimeDigitized"));
        _digitizedDateLocal = reading.date;
        _digitizedDateOffset = reading.offset;
    }
    if (!_captureDateLocal)
        if (auto tiffDate = text(T, "DateTime")) {
            auto reading = readExifDate(tiffDate, text(E, "SubsecTime"), text(E, "OffsetTime"));
            if (_digitizedDateLocal && reading.date && *_digitizedDateLocal < *reading.date) {
                _captureDateLocal = _digitizedDateLocal;
                _captureDateOffset = _digitizedDateOffset;
            } else {
                _captureDateLocal = reading.date;
                _captureDateOffset = reading.offset;
            }
        }
    if (!_digitizedDateLocal)
        _digitizedDateLocal = fallbackDigitizedDate;

    exposure.contrast = number(E, "Contrast");
    exposure.saturation = number(E, "Saturation");
    exposure.sharpness = number(E, "Sharpness");
    exposure.whiteBalance = coded(E, "WhiteBalance", &EXIFWhiteBalances::fromRawValue);
    exposure.exposureMode = coded(E, "ExposureMode", &EXIFExposureModes::fromRawValue);
    exposure.exposureProgram = coded(E, "ExposureProgram", &EXIFExposurePrograms::fromRawValue);
    exposure.lightSource = coded(E, "LightSource", &EXIFLightSources::fromRawValue);
    exposure.meteringMode = coded(E, "MeteringMode", &EXIFMeteringModes::fromRawValue);
    exposure.exposureTime = number(E, "ExposureTime");
    if (!exposure.exposureTime)
        if (auto v = number(E, "ShutterSpeedValue")) {
            const double t = std::pow(2.0, -*v);
            exposure.exposureTime = t < 1 ? 1.0 / roundHalfAway(1.0 / t) : roundHalfAway(t);
        }
    exposure.brightness = number(E, "BrightnessValue");
    exposure.exposureBiasValue = number(E, "ExposureBiasValue");
    exposure.aperture = number(E, "FNumber");
    if (!exposure.aperture)
        if (auto v = number(E, "ApertureValue"))
            exposure.aperture = std::pow(2.0, *v / 2);
    exposure.maxApertureValue = number(E, "MaxApertureValue");
    photo.fileSource = coded(E, "FileSource", &EXIFFileSources::fromRawValue);
    photo.focalLengthIn35mmFilm = integer(E, "FocalLenIn35mmFilm");
    photo.focalLength = number(E, "FocalLength");
    photo.lens = text(E, "LensModel");
    if (!photo.lens)
        photo.lens = text(A, "LensModel");
    photo.make = text(T, "Make");
    photo.model = text(T, "Model");
    photo.sceneType = coded(E, "SceneType", &EXIFSceneTypes::fromRawValue);
    photo.sceneCaptureType = coded(E, "SceneCaptureType", &EXIFSceneCaptureTypes::fromRawValue);
    photo.serialNumber = text(E, "BodySerialNumber");
    photo.software = text(T, "Software");
    photo.subjectDistanceRange = coded(E, "SubjectDistRange", &EXIFSubjectDistanceRanges::fromRawValue);
    photo.userComment = text(E, "UserComment");
    if (auto tag = integer(E, "Flash"))
        flash = ExifFlash(*tag);
    if (auto iso = readIntegerList(at(E, "ISOSpeedRatings")); iso && iso->size() == 1)
        exposure.ISO = iso->front();
    if (auto lens = readNumberList(at(E, "LensSpecification"))) {
        if (lens->size() >= 2) {
            photo.minFocalLength = (*lens)[0];
            photo.maxFocalLength = (*lens)[1];
        }
        if (lens->size() >= 4) {
            photo.minFocalAperture = (*lens)[2];
            photo.maxFocalAperture = (*lens)[3];
        }
    }
    gps.setLatitude(floating(G, "Latitude"), text(G, "LatitudeRef"));
    gps.setLongitude(floating(G, "Longitude"), text(G, "LongitudeRef"));
    gps.altitude = floating(G, "Altitude");
    if (auto direction = floating(G, "ImgDirection")) {
        gps.setImgDirection(direction);
        if (gps._imgDirection)
            gps._imgDirectionRef = ExifImgDirectionRef::T;
    }
}

IPTC::IPTC(const nlohmann::json& I, const nlohmann::json& T) {
    contact.creator = splitList(I, "Byline");
    if (!contact.creator)
        contact.creator = splitList(T, "Artist");
    status.title = text(I, "ObjectName");
    copyright.copyright = text(I, "CopyrightNotice");
    content.description = text(I, "Caption/Abstract");
    copyright.usageTerms = text(I, "RightsUsageTerms");
    content.otherCategories = textList(I, "SupplementalCategory");
    content.subjectCode = splitList(I, "SubjectReference");
    image.iptcScene = splitList(I, "Scene");
    contact.jobTitle = readFirstText(at(I, "BylineTitle"));
    content.descriptionWriter = splitList(I, "Writer/Editor");
    content.category = text(I, "Category");
    content.headline = text(I, "Headline");
    content.keywords = textList(I, "Keywords");
    content.faces = textList(I, "PersonInImage");
    extended.peopleShown = content.faces;
    status.jobIdentifier = text(I, "OriginalTransmissionReference");
    status.instructions = text(I, "SpecialInstructions");
    status.creditLine = splitList(I, "Credit");
    status.source = text(I, "Source");
    image.city = text(I, "City");
    image.stateProvince = text(I, "Province/State");
    image.country = text(I, "Country/PrimaryLocationName");
    image.intellectualGenre = splitList(I, "ObjectAttributeReference");
    image.location = text(I, "SubLocation");
    image.countryIsoCode = text(I, "Country/PrimaryLocationCode");
    const auto dateText = text(I, "DateCreated"), timeText = text(I, "TimeCreated");
    if (dateText && timeText)
        image.dateCreated = iptcDateTimeFormatter().date(*dateText + "T" + *timeText);
    if (auto tiffDate = text(T, "DateTime"))
        image.dateCreated = exifDateFormatter().date(*tiffDate);
    const auto& info = at(I, "CreatorContactInfo");
    bool allTexts = info.is_object();
    if (allTexts)
        for (const auto& [key, value] : info.items())
            allTexts = allTexts && value.is_string();
    if (allTexts) {
        contact.address = text(info, "CiAdrExtadr");
        contact.city = text(info, "CiAdrCity");
        contact.stateProvince = text(info, "CiAdrRegion");
        contact.postalCode = text(info, "CiAdrPcode");
        contact.country = text(info, "CiAdrCtry");
        contact.phone = text(info, "CiTelWork");
        contact.email = text(info, "CiEmailWork");
        contact.website = text(info, "CiUrlWork");
    }
}

} // namespace CatalogKit
