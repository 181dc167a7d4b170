#include "CatalogKit/Utils/XMPPacket.h"

#include <cmath>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <unicode/regex.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string real(double value) {
    auto text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string rational(double value, double precision) {
    auto [numerator, denominator] = rationalApproximation(value, precision);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

template <typename E> std::string code(E value) { return std::to_string(static_cast<std::int64_t>(value)); }

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Dates are wall-clock readings kept as if they were UTC, so they are
// written in UTC to come out as read.
std::string xmpDateText(Platform::Date date) {
    return Platform::DateText::format(date, "yyyy-MM-dd'T'HH:mm:ss", Platform::TimeZone::utc());
}

std::string exifVersionText(const std::string& version) {
    std::string out;
    std::stringstream pieces(version);
    std::string piece;
    bool first = true;
    while (std::getline(pieces, piece, '.')) {
        out += first && piece.size() == 1 ? "0" + piece : piece;
        first = false;
    }
    while (out.size() < 4)
        out += "0";
    return out;
}

std::string exposureTimeText(double t) {
    if (t >= 1)
        return real(std::trunc(t * 10) / 10);
    return "1/" + std::to_string(static_cast<std::int64_t>(std::llround(1 / t)));
}

std::optional<std::vector<std::string>> lensItems(const EXIF::ExifPhoto& photo) {
    if (!photo.minFocalLength || !photo.maxFocalLength)
        return std::nullopt;
    std::vector<std::string> items{rational(*photo.minFocalLength, 1e-6), rational(*photo.maxFocalLength, 1e-6)};
    if (photo.minFocalAperture && photo.maxFocalAperture) {
        items.push_back(rational(*photo.minFocalAperture, 1e-6));
        items.push_back(rational(*photo.maxFocalAperture, 1e-6));
    } else {
        items.insert(items.end(), {"0/0", "0/0"});
    }
    return items;
}

std::optional<std::string> coordinateText(std::optional<double> value, std::optional<std::string> reference) {
    if (!value || !reference)
        return std::nullopt;
    const double magnitude = std::fabs(*value);
    const double degrees = std::floor(magnitude);
    double minutes = (magnitude - degrees) * 60;
    if (!std::isfinite(minutes))
        minutes = 0;
    return fmt::format("{:.0f},{:.6f}{}", degrees, minutes, *reference);
}

bool containsSpecialCharacters(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(".*[^A-Za-z0-9\\s()-\\/].*"),
                              icu::UnicodeString::fromUTF8(text), UREGEX_DOTALL, status);
    return U_SUCCESS(status) && matcher.matches(status) && U_SUCCESS(status);
}

std::string replacedCopyright(std::string text) {
    const std::string mark = "\xC2\xA9";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 3))
        text.replace(at, mark.size(), "(c)");
    return text;
}

void list(pugi::xml_node parent, const char* name, const char* container,
          const std::optional<std::vector<std::string>>& items) {
    if (!items)
        return;
    auto holder = parent.append_child(name).append_child(container);
    for (const auto& item : *items)
        holder.append_child("rdf:li").text().set(item.c_str());
}

void alternative(pugi::xml_node parent, const char* name, const std::optional<std::string>& value,
                 const char* language = "x-default") {
    if (!value)
        return;
    auto li = parent.append_child(name).append_child("rdf:Alt").append_child("rdf:li");
    li.append_attribute("xml:lang") = language;
    li.text().set(value->c_str());
}

} // namespace

std::string xmpPacket(const MetaContainer& container, bool compact) {
    const EXIF* exif = container.exif ? &*container.exif : nullptr;
    const IPTC* iptc = container.iptc ? &*container.iptc : nullptr;
    Attributes a{
        {"rdf:about", ""},
        {"xmlns:xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
        {"xmlns:tiff", "http://ns.adobe.com/tiff/1.0/"},
        {"xmlns:xmp", "http://ns.adobe.com/xap/1.0/"},
        {"xmlns:photoshop", "http://ns.adobe.com/photoshop/1.0/"},
        {"xmlns:Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
        {"xmlns:exif", "http://ns.adobe.com/exif/1.0/"},
        {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
        {"xmlns:crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
        {"xmlns:xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
        {"xmlns:stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
        {"xmlns:exifEX", "http://cipa.jp/exif/1.0/"},
        {"xmlns:aux", "http://ns.adobe.com/exif/1.0/aux/"},
    };
    if (iptc && (iptc->extended.peopleShown || iptc->extended.event))
        a.emplace_back("xmlns:Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/");
    auto put = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            a.emplace_back(name, *value);
    };
    auto putList = [&](const char* name, const std::optional<std::vector<std::string>>& value) {
        if (value)
            a.emplace_back(name, joined(*value));
    };

    std::optional<std::string> rights;
    if (exif) {
        const auto& photo = exif->photo;
        const auto& exposure = exif->exposure;
        const auto& image = exif->image;
        if (exif->version)
            put("exif:ExifVersion", exifVersionText(*exif->version));
        put("tiff:Make", photo.make);
        put("tiff:Model", photo.model);
        if (image.orientation)
            put("tiff:Orientation", code(*image.orientation));
        if (image.pixelWidth) {
            put("tiff:ImageWidth", std::to_string(*image.pixelWidth));
        }
        if (image.pixelHeight)
            put("tiff:ImageLength", std::to_string(*image.pixelHeight));
        if (image.pixelWidth)
            put("exif:PixelXDimension", std::to_string(*image.pixelWidth));
        if (image.pixelHeight)
            put("exif:PixelYDimension", std::to_string(*image.pixelHeight));
        if (exposure.contrast)
            put("exif:Contrast", real(*exposure.contrast));
        if (exposure.saturation)
            put("exif:Saturation", real(*exposure.saturation));
        if (exposure.sharpness)
            put("exif:Sharpness", real(*exposure.sharpness));
        if (exposure.whiteBalance)
            put("exif:WhiteBalance", code(*exposure.whiteBalance));
        if (exposure.exposureTime)
            put("exif:ExposureTime", exposureTimeText(*exposure.exposureTime));
        if (exposure.exposureProgram)
            put("exif:ExposureProgram", code(*exposure.exposureProgram));
        if (photo.colorSpace)
            put("exif:ColorSpace", code(*photo.colorSpace));
        if (photo.sceneType)
            put("exif:SceneType", code(*photo.sceneType));
        if (exposure.lightSource)
            put("exif:LightSource", code(*exposure.lightSource));
        if (exposure.meteringMode)
            put("exif:MeteringMode", code(*exposure.meteringMode));
        if (photo.fileSource)
            put("exif:FileSource", code(*photo.fileSource));
        if (exposure.exposureMode)
            put("exif:ExposureMode", code(*exposure.exposureMode));
        if (photo.sceneCaptureType)
            put("exif:SceneCaptureType", code(*photo.sceneCaptureType));
        if (photo.subjectDistanceRange)
            put("exif:SubjectDistanceRange", code(*photo.subjectDistanceRange));
        if (photo.sensingMethod)
            put("exif:SensingMethod", code(*photo.sensingMethod));
        if (photo.focalLength)
            put("exif:FocalLength", real(*photo.focalLength));
        if (photo.focalLengthIn35mmFilm)
            put("exif:FocalLengthIn35mmFilm", std::to_string(*photo.focalLengthIn35mmFilm));
        const auto& gps = exif->gps;
        if ((gps.latitude() && gps.longitude()) || gps.altitude) {
            auto latitude = coordinateText(gps.latitude(), gps._latitudeRef
                                                               ? std::optional<std::string>(ExifRefs::rawValue(*gps._latitudeRef))
                                                               : std::nullopt);
            auto longitude = coordinateText(gps.longitude(), gps._longitudeRef
                                                                 ? std::optional<std::string>(ExifRefs::rawValue(*gps._longitudeRef))
                                                                 : std::nullopt);
            if (latitude && longitude) {
                put("exif:GPSLatitude", latitude);
                put("exif:GPSLongitude", longitude);
                if (gps._latitudeRef)
                    put("exif:GPSLatitudeRef", ExifRefs::rawValue(*gps._latitudeRef));
                if (gps._longitudeRef)
                    put("exif:GPSLongitudeRef", ExifRefs::rawValue(*gps._longitudeRef));
            }
            if (gps.altitude)
                put("exif:GPSAltitude", rational(*gps.altitude, 1e-10));
            if (gps._imgDirection)
                put("exif:GPSImgDirection", rational(*gps._imgDirection, 1e-10));
        }
        if (exposure.exposureTime && *exposure.exposureTime > 0)
            put("exif:ShutterSpeedValue", rational(-std::log2(*exposure.exposureTime), 1e-10));
        if (exposure.brightness)
            put("exif:BrightnessValue", rational(*exposure.brightness, 1e-4));
        if (exposure.exposureBiasValue)
            put("exif:ExposureBiasValue", rational(*exposure.exposureBiasValue, 1e-4));
        if (exposure.aperture) {
            put("exif:FNumber", rational(*exposure.aperture, 1e-6));
            if (*exposure.aperture > 0)
                put("exif:ApertureValue", rational(2 * std::log2(*exposure.aperture), 1e-6));
        }
        if (exposure.maxApertureValue)
            put("exif:MaxApertureValue", rational(*exposure.maxApertureValue, 1e-6));
        if (auto digitized = exif->digitizedDateLocal()) {
            put("xmp:CreateDate", xmpDateText(*digitized));
            put("exif:DateTimeDigitized", xmpDateText(*digitized));
        }
        if (auto original = exif->originalDateLocal()) {
            put("exif:DateTimeOriginal", xmpDateText(*original));
            put("photoshop:DateCreated", xmpDateText(*original));
        }
        if (auto capture = exif->captureDateLocal())
            put("xmp:ModifyDate", xmpDateText(*capture));
        put("aux:Lens", photo.lens);
        put("exifEX:LensModel", photo.lens);
        if (auto items = lensItems(photo))
            put("aux:LensInfo", (*items)[0] + " " + (*items)[1] + " " + (*items)[2] + " " + (*items)[3]);
    }
    put("xmp:CreatorTool", exif && exif->photo.software ? exif->photo.software
                                                         : std::optional<std::string>(TavikCatalogKitModule::versionBanner()));
    if (container.rating)
        put("xmp:Rating", std::to_string(*container.rating));
    if (iptc) {
        put("photoshop:Category", iptc->content.category);
        put("photoshop:Headline", iptc->content.headline);
        put("photoshop:TransmissionReference", iptc->status.jobIdentifier);
        put("photoshop:Instructions", iptc->status.instructions);
        putList("photoshop:Credit", iptc->status.creditLine);
        put("photoshop:Source", iptc->status.source);
        putList("photoshop:CaptionWriter", iptc->content.descriptionWriter);
        put("photoshop:AuthorsPosition", iptc->contact.jobTitle);
        put("photoshop:City", iptc->image.city);
        put("photoshop:State", iptc->image.stateProvince);
        put("photoshop:Country", iptc->image.country);
        putList("Iptc4xmpCore:IntellectualGenre", iptc->image.intellectualGenre);
        put("Iptc4xmpCore:Location", iptc->image.location);
        put("Iptc4xmpCore:CountryCode", iptc->image.countryIsoCode);
        put("xmpRights:WebStatement", iptc->copyright.copyrightInfoUrl);
        if (iptc->copyright.copyright) {
            auto text = replacedCopyright(*iptc->copyright.copyright);
            if (!containsSpecialCharacters(text)) {
                rights = text;
                a.emplace_back("xmpRights:Marked", "True");
            }
        }
    }

    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    declaration.append_attribute("standalone") = "no";
    auto meta = document.append_child("x:xmpmeta");
    meta.append_attribute("xmlns:x") = "adobe:ns:meta/";
    meta.append_attribute("x:xmptk") = "Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21";
    auto rdf = meta.append_child("rdf:RDF");
    rdf.append_attribute("xmlns:rdf") = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    auto description = rdf.append_child("rdf:Description");
    for (const auto& [name, value] : a)
        description.append_attribute(name.c_str()) = value.c_str();

    if (exif)
        list(description, "exifEX:LensSpecification", "rdf:Seq", lensItems(exif->photo));
    if (iptc)
        list(description, "dc:creator", "rdf:Seq", iptc->contact.creator);
    alternative(description, "dc:title", container.title ? container.title : (iptc ? iptc->status.title : std::nullopt));
    alternative(description, "dc:rights", rights);
    if (iptc) {
        alternative(description, "dc:description", iptc->content.description);
        alternative(description, "xmpRights:UsageTerms", iptc->copyright.usageTerms);
        list(description, "Iptc4xmpExt:PersonInImage", "rdf:Bag", iptc->extended.peopleShown);
        alternative(description, "Iptc4xmpExt:Event", iptc->extended.event);
    }
    if (exif) {
        auto flash = description.append_child("exif:Flash");
        flash.append_attribute("exif:Fired") = exif->flash.exifFired ? "True" : "False";
        flash.append_attribute("exif:Function") = exif->flash.exifFunction ? "True" : "False";
        flash.append_attribute("exif:RedEyeMode") = exif->flash.exifRedEyeMode ? "True" : "False";
        flash.append_attribute("exif:Mode") = std::to_string(exif->flash.exifMode).c_str();
        flash.append_attribute("exif:Return") = std::to_string(exif->flash.exifReturn).c_str();
        if (exif->exposure.ISO)
            list(description, "exif:ISOSpeedRatings", "rdf:Seq",
                 std::vector<std::string>{std::to_string(*exif->exposure.ISO)});
        alternative(description, "exif:UserComment", exif->photo.userComment, "x-repair");
    }
    if (iptc) {
        const auto& c = iptc->contact;
        const std::vector<std::pair<const char*, const std::optional<std::string>*>> info{
            {"Iptc4xmpCore:CiAdrExtadr", &c.address}, {"Iptc4xmpCore:CiAdrCity", &c.city},
            {"Iptc4xmpCore:CiAdrRegion", &c.stateProvince}, {"Iptc4xmpCore:CiAdrPcode", &c.postalCode},
            {"Iptc4xmpCore:CiAdrCtry", &c.country}, {"Iptc4xmpCore:CiTelWork", &c.phone},
            {"Iptc4xmpCore:CiEmailWork", &c.email}, {"Iptc4xmpCore:CiUrlWork", &c.website}};
        pugi::xml_node contact;
        for (const auto& [name, value] : info) {
            if (!*value)
                continue;
            if (!contact)
                contact = description.append_child("Iptc4xmpCore:CreatorContactInfo");
            contact.append_attribute(name) = (*value)->c_str();
        }
        list(description, "photoshop:SupplementalCategories", "rdf:Bag", iptc->content.otherCategories);
        list(description, "Iptc4xmpCore:SubjectCode", "rdf:Bag", iptc->content.subjectCode);
        list(description, "Iptc4xmpCore:Scene", "rdf:Bag", iptc->image.iptcScene);
    }

    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    auto text = out.str();
    if (compact)
        std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
    return text;
}

} // namespace CatalogKit
