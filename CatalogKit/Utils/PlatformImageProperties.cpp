#include "CatalogKit/Utils/PlatformImageProperties.h"

namespace CatalogKit {

namespace {

using Json = nlohmann::json;

Json dictionary(const Json& raw, const char* key) {
    if (!raw.is_object())
        return nullptr;
    auto it = raw.find(key);
    if (it == raw.end() || !it->is_object())
        return nullptr;
    return *it;
}

void rename(Json& d, const char* from, const char* to) {
    if (!d.is_object() || !d.contains(from) || d.contains(to))
        return;
    d[to] = d[from];
    d.erase(from);
}

void asList(Json& d, const char* key) {
    if (d.is_object() && d.contains(key) && !d[key].is_array())
        d[key] = Json::array({d[key]});
}

void without(Json& d, const char* key, char separator) {
    if (!d.is_object() || !d.contains(key) || !d[key].is_string())
        return;
    std::string text;
    for (char c : d[key].get<std::string>())
        if (c != separator)
            text += c;
    d[key] = text;
}

// Degrees, minutes and seconds as one decimal number.
void coordinate(Json& d, const char* from, const char* to) {
    if (!d.is_object() || !d.contains(from))
        return;
    const auto& value = d[from];
    if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
        value[2].is_number())
        d[to] = value[0].get<double>() + value[1].get<double>() / 60 + value[2].get<double>() / 3600;
    else if (value.is_number())
        d[to] = value.get<double>();
    d.erase(from);
}

} // namespace

PlatformImageDictionaries platformDictionaries(const Core::ImageProperties& properties) {
    const auto& raw = properties.rawValue;
    PlatformImageDictionaries out{dictionary(raw, "{Exif}"), dictionary(raw, "{TIFF}"), dictionary(raw, "{IPTC}"),
                                  dictionary(raw, "{ExifAux}"), dictionary(raw, "{GPS}")};
    auto& e = out.exif;
    rename(e, "SubSecTimeOriginal", "SubsecTimeOriginal");
    rename(e, "SubSecTimeDigitized", "SubsecTimeDigitized");
    rename(e, "SubSecTime", "SubsecTime");
    rename(e, "FocalLengthIn35mmFilm", "FocalLenIn35mmFilm");
    rename(e, "SubjectDistanceRange", "SubjectDistRange");
    asList(e, "ISOSpeedRatings");
    auto& i = out.iptc;
    rename(i, "Caption", "Caption/Abstract");
    rename(i, "Copyright", "CopyrightNotice");
    rename(i, "SuppCategory", "SupplementalCategory");
    rename(i, "Writer", "Writer/Editor");
    rename(i, "Subject", "SubjectReference");
    rename(i, "ProvinceState", "Province/State");
    rename(i, "CountryName", "Country/PrimaryLocationName");
    rename(i, "CountryCode", "Country/PrimaryLocationCode");
    rename(i, "TransmissionReference", "OriginalTransmissionReference");
    rename(i, "ObjectAttribute", "ObjectAttributeReference");
    for (const char* key : {"Keywords", "SupplementalCategory", "Byline", "BylineTitle", "PersonInImage"})
        asList(i, key);
    without(i, "DateCreated", '-');
    without(i, "TimeCreated", ':');
    auto& g = out.gps;
    coordinate(g, "GPSLatitude", "Latitude");
    coordinate(g, "GPSLongitude", "Longitude");
    rename(g, "GPSLatitudeRef", "LatitudeRef");
    rename(g, "GPSLongitudeRef", "LongitudeRef");
    rename(g, "GPSAltitude", "Altitude");
    rename(g, "GPSImgDirection", "ImgDirection");
    rename(g, "GPSImgDirectionRef", "ImgDirectionRef");
    return out;
}

} // namespace CatalogKit
