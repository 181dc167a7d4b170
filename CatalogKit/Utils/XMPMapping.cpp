// The EXIF and IPTC groups that an XMP packet gives, and the completion of
// EXIF fields from the platform's image-property dictionaries.
#include <cmath>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

using TavikXMPKit::XMPFile;
using Path = std::vector<std::string>;

std::optional<std::int64_t> integer(const std::optional<std::string>& text) { return readInteger(text); }
std::optional<double> number(const std::optional<std::string>& text) {
    return text ? readFloat(*text) : std::nullopt;
}
std::optional<double> rational(const std::optional<std::string>& text) { return MetaUtilities::rationalValue(text); }

template <typename E> std::optional<E> coded(const std::optional<std::string>& text,
                                             std::optional<E> (*make)(std::int64_t)) {
    auto value = integer(text);
    return value ? make(*value) : std::nullopt;
}

bool boolean(const std::optional<std::string>& text) {
    return text && MetaUtilities::lowercased(*text) == "true";
}

std::optional<std::vector<std::string>> list(const std::vector<std::string>& items) {
    if (items.empty())
        return std::nullopt;
    return items;
}

std::optional<std::vector<std::string>> commaList(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::vector<std::string> parts{std::string()};
    for (char c : *text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    for (auto& part : parts) {
        std::size_t begin = 0, end = part.size();
        while (begin < end && (part[begin] == ' ' || part[begin] == '\t'))
            ++begin;
        while (end > begin && (part[end - 1] == ' ' || part[end - 1] == '\t'))
            --end;
        part = part.substr(begin, end - begin);
    }
    return parts;
}

void readPosition(const XMPFile& xmp, EXIF::ExifGPS& gps) {
    const auto latitudeText = xmp.value(std::string("exif:GPSLatitude"));
    if (!latitudeText)
        return;
    if (auto latitude = convertCoordinate(latitudeText, ParsedValue::latitude)) {
        if (const auto longitudeText = xmp.value(std::string("exif:GPSLongitude"))) {
            if (auto longitude = convertCoordinate(longitudeText, ParsedValue::longitude)) {
                gps.setLatitude(latitude->first, latitude->second);
                gps.setLongitude(longitude->first, longitude->second);
                return;
            }
        }
    }
    // Decimal fallback on the raw texts.
    const auto longitudeText = xmp.value(std::string("exif:GPSLongitude"));
    if (!longitudeText)
        return;
    if (auto latitude = readFloat(*latitudeText)) {
        gps._latitude = std::fabs(*latitude);
        gps._latitudeRef = *latitude < 0 ? ExifLatitudeRef::S : ExifLatitudeRef::N;
    }
    if (auto longitude = readFloat(*longitudeText)) {
        gps._longitude = std::fabs(*longitude);
        gps._longitudeRef = *longitude < 0 ? ExifLongitudeRef::W : ExifLongitudeRef::E;
    }
}

} // namespace

EXIF::EXIF(const XMPFile& xmp) : EXIF(std::nullopt, std::nullopt, std::nullopt) {
    auto value = [&](const char* key) { return xmp.value(std::string(key)); };
    version = value("exif:ExifVersion");
    if (auto code = integer(value("tiff:Orientation")))
        image.orientation = EXIFOrientations::fromRawValue(*code);
    else
        image.orientation = EXIFOrientation::TopLeft;
    image.pixelWidth = integer(value("tiff:ImageWidth"));
    image.pixelHeight = integer(value("tiff:ImageLength"));
    if (!image.pixelWidth)
        image.pixelWidth = integer(value("exif:PixelXDimension"));
    if (!image.pixelHeight)
        image.pixelHeight = integer(value("exif:PixelYDimension"));
    if (auto capture = readCaptureDate(xmp)) {
        _captureDateLocal = _originalDateLocal = capture->date;
        _captureDateOffset = _originalDateOffset = capture->offset;
    }
    auto digitizedText = value("exif:DateTimeDigitized");
    if (!digitizedText)
        digitizedText = value("xmp:CreateDate");
    if (digitizedText)
        if (auto digitized = MetaUtilities::dateAndOffset(*digitizedText)) {
            _digitizedDateLocal = digitized->date;
            _digitizedDateOffset = digitized->offset;
        }
    exposure.contrast = number(value("exif:Contrast"));
    exposure.saturation = number(value("exif:Saturation"));
    exposure.sharpness = number(value("exif:Sharpness"));
    exposure.whiteBalance = coded(value("exif:WhiteBalance"), &EXIFWhiteBalances::fromRawValue);
    exposure.exposureMode = coded(value("exif:ExposureMode"), &EXIFExposureModes::fromRawValue);
    exposure.exposureProgram = coded(value("exif:ExposureProgram"), &EXIFExposurePrograms::fromRawValue);
    exposure.lightSource = coded(value("exif:LightSource"), &EXIFLightSources::fromRawValue);
    exposure.meteringMode = coded(value("exif:MeteringMode"), &EXIFMeteringModes::fromRawValue);
    const auto exposureText = value("exif:ExposureTime");
    exposure.exposureTime = number(exposureText);
    if (!exposure.exposureTime)
        exposure.exposureTime = rational(exposureText);
    exposure.brightness = rational(value("exif:BrightnessValue"));
    exposure.exposureBiasValue = rational(value("exif:ExposureBiasValue"));
    exposure.aperture = rational(value("exif:FNumber"));
    if (!exposure.aperture)
        if (auto apex = rational(value("exif:ApertureValue")))
            exposure.aperture = std::exp(*apex * std::log(2.0) * 0.5);
    exposure.maxApertureValue = rational(value("exif:MaxApertureValue"));
    photo.fileSource = coded(value("exif:FileSource"), &EXIFFileSources::fromRawValue);
    photo.colorSpace = coded(value("exif:ColorSpace"), &EXIFColorSpaces::fromRawValue);
    photo.focalLengthIn35mmFilm = integer(value("exif:FocalLengthIn35mmFilm"));
    const auto focalText = value("exif:FocalLength");
    if (auto r = rational(focalText)) {
        if (*r > 1 && *r < 100000)
            photo.focalLength = r;
    } else {
        photo.focalLength = number(focalText);
    }
    photo.lens = value("aux:Lens");
    photo.make = value("tiff:Make");
    photo.setLensInfo(value("aux:LensInfo"));
    photo.model = value("tiff:Model");
    photo.sceneType = coded(value("exif:SceneType"), &EXIFSceneTypes::fromRawValue);
    photo.sceneCaptureType = coded(value("exif:SceneCaptureType"), &EXIFSceneCaptureTypes::fromRawValue);
    photo.serialNumber = value("aux:SerialNumber");
    photo.software = value("xmp:CreatorTool");
    photo.subjectDistanceRange =
        coded(value("exif:SubjectDistanceRange"), &EXIFSubjectDistanceRanges::fromRawValue);
    photo.sensingMethod = coded(value("exif:SensingMethod"), &EXIFSensingMethods::fromRawValue);
    photo.userComment = xmp.value(std::string("exif:UserComment"), std::string("rdf:Alt"));
    flash.exifFired = boolean(xmp.attribute("exif:Fired", "exif:Flash"));
    flash.exifFunction = boolean(xmp.attribute("exif:Function", "exif:Flash"));
    flash.exifRedEyeMode = boolean(xmp.attribute("exif:RedEyeMode", "exif:Flash"));
    flash.exifMode = integer(xmp.attribute("exif:Mode", "exif:Flash")).value_or(0);
    flash.exifReturn = integer(xmp.attribute("exif:Return", "exif:Flash")).value_or(0);
    exposure.ISO = integer(xmp.value(std::string("exif:ISOSpeedRatings"), std::string("rdf:Seq")));
    gps.altitude = rational(value("exif:GPSAltitude"));
    if (auto direction = rational(value("exif:GPSImgDirection"))) {
        gps.setImgDirection(direction);
        if (gps._imgDirection)
            gps._imgDirectionRef = ExifImgDirectionRef::T;
    }
    readPosition(xmp, gps);
}

void EXIF::fillMissing(const nlohmann::json& exifProperties, const nlohmann::json& tiffProperties) {
    auto entry = [](const nlohmann::json& dictionary, const char* key) -> std::optional<std::int64_t> {
        if (!dictionary.is_object() || !dictionary.contains(key))
            return std::nullopt;
        return readInteger(dictionary.at(key));
    };
    if (!image.orientation)
        if (auto code = entry(tiffProperties, "Orientation"))
            image.orientation = EXIFOrientations::fromRawValue(*code);
    if (!photo.sceneCaptureType)
        if (auto code = entry(exifProperties, "SceneCaptureType"))
            photo.sceneCaptureType = EXIFSceneCaptureTypes::fromRawValue(*code);
    if (!photo.fileSource)
        if (auto code = entry(exifProperties, "FileSource"))
            photo.fileSource = EXIFFileSources::fromRawValue(*code);
    if (!photo.sceneType)
        if (auto code = entry(exifProperties, "SceneType"))
            photo.sceneType = EXIFSceneTypes::fromRawValue(*code);
}

void EXIF::fillMissingOffsets(const std::string& fromXMPDate) {
    const auto parsed = MetaUtilities::dateAndOffset(fromXMPDate);
    if (!parsed || !parsed->offset)
        return;
    auto sameSecond = [&](const std::optional<Platform::Date>& date) {
        using std::chrono::floor;
        using std::chrono::seconds;
        return date && floor<seconds>(*date) == floor<seconds>(parsed->date);
    };
    if (!_captureDateOffset && sameSecond(_captureDateLocal))
        _captureDateOffset = parsed->offset;
    if (!_originalDateOffset && sameSecond(_originalDateLocal))
        _originalDateOffset = parsed->offset;
    if (!_digitizedDateOffset && sameSecond(_digitizedDateLocal))
        _digitizedDateOffset = parsed->offset;
}

IPTC::IPTC(const XMPFile& xmp) {
    auto key = [&](const char* k) { return xmp.value(std::string(k)); };
    auto path = [&](Path p) { return xmp.value(p); };
    auto items = [&](Path p) { return list(xmp.values(p)); };
    contact.creator = items({"dc:creator", "rdf:Seq", "rdf:li"});
    status.title = path({"dc:title", "rdf:Alt", "rdf:li"});
    copyright.copyright = path({"dc:rights", "rdf:Alt", "rdf:li"});
    content.description = path({"dc:description", "rdf:Alt", "rdf:li"});
    copyright.usageTerms = path({"xmpRights:UsageTerms", "rdf:Alt", "rdf:li"});
    copyright.copyrightInfoUrl = key("xmpRights:WebStatement");
    content.otherCategories = items({"photoshop:SupplementalCategories", "rdf:Bag", "rdf:li"});
    content.keywords = items({"dc:subject", "rdf:Bag", "rdf:li"});
    content.subjectCode = items({"Iptc4xmpCore:SubjectCode", "rdf:Bag", "rdf:li"});
    image.iptcScene = items({"Iptc4xmpCore:Scene", "rdf:Bag", "rdf:li"});
    content.category = key("photoshop:Category");
    content.headline = key("photoshop:Headline");
    status.jobIdentifier = key("photoshop:TransmissionReference");
    status.instructions = key("photoshop:Instructions");
    if (auto credit = key("photoshop:Credit"))
        status.creditLine = std::vector<std::string>{*credit};
    status.source = key("photoshop:Source");
    content.descriptionWriter = commaList(key("photoshop:CaptionWriter"));
    contact.jobTitle = key("photoshop:AuthorsPosition");
    image.city = key("photoshop:City");
    image.stateProvince = key("photoshop:State");
    image.country = key("photoshop:Country");
    image.intellectualGenre = commaList(key("Iptc4xmpCore:IntellectualGenre"));
    image.location = key("Iptc4xmpCore:Location");
    image.countryIsoCode = key("Iptc4xmpCore:CountryCode");
    auto contactInfo = [&](const char* field) { return path({"Iptc4xmpCore:CreatorContactInfo", field}); };
    contact.address = contactInfo("@Iptc4xmpCore:CiAdrExtadr");
    contact.city = contactInfo("@Iptc4xmpCore:CiAdrCity");
    contact.stateProvince = contactInfo("@Iptc4xmpCore:CiAdrRegion");
    contact.postalCode = contactInfo("@Iptc4xmpCore:CiAdrPcode");
    contact.country = contactInfo("@Iptc4xmpCore:CiAdrCtry");
    contact.phone = contactInfo("@Iptc4xmpCore:CiTelWork");
    contact.email = contactInfo("@Iptc4xmpCore:CiEmailWork");
    contact.website = contactInfo("@Iptc4xmpCore:CiUrlWork");
    const auto event = xmp.creationEvent();
    for (const auto& text : {key("photoshop:DateCreated"), key("xmp:CreateDate"), event.when})
        if (!image.dateCreated && text)
            image.dateCreated = xmpDate(*text);
    image.application = event.softwareAgent ? event.softwareAgent : key("xmp:CreatorTool");
    extended.peopleShown = items({"Iptc4xmpExt:PersonInImage", "rdf:Bag", "rdf:li"});
    content.faces = extended.peopleShown;
    extended.event = path({"Iptc4xmpExt:Event", "rdf:Alt"});
}

} // namespace CatalogKit
