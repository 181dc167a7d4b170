#pragma once

#include <nlohmann/json.hpp>

#include "Core/ImageIO/ImageProperties.h"

namespace CatalogKit {

// The EXIF, TIFF, IPTC, EXIF auxiliary and GPS sub-dictionaries of an
// image's properties, keyed by the platform's key texts ("SubsecTimeOriginal",
// "FocalLenIn35mmFilm", "Caption/Abstract", GPS "Latitude" in decimal
// degrees...). The image reader names some entries as exiv2 does; they are
// renamed and reshaped here. Null for a dictionary that is absent.
struct PlatformImageDictionaries {
    nlohmann::json exif;
    nlohmann::json tiff;
    nlohmann::json iptc;
    nlohmann::json exifAux;
    nlohmann::json gps;
};

PlatformImageDictionaries platformDictionaries(const Core::ImageProperties& properties);

} // namespace CatalogKit
