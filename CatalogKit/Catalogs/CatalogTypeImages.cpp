#include <map>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {
namespace {

// The image names of a kind; empty where the kind has none.
struct KindImages {
    const char* catalogIcon;
    const char* smallCatalogIcon;
    const char* appIcon;      // platform image
    const char* appIconImage; // interface image
    const char* appIconBW;
    const char* pdfIcon;
};

const KindImages kNoImages{"", "", "", "", "", ""};

const KindImages& imagesOf(std::int64_t rawValue) {
    using ID = CatalogTypeID;
    static const std::map<std::int64_t, KindImages> table{
        {CatalogTypeIDs::rawValue(ID::Aperture),
         {"ApertureCatalog", "ApertureCatalogSmall", "Aperture", "Aperture", "Aperture-BW", "AperturePDF"}},
        {CatalogTypeIDs::rawValue(ID::Lightroom),
         {"LRCatalog", "LRCatalog", "LrC", "LrC", "LrC-BW", "LightroomPDF"}},
        {CatalogTypeIDs::rawValue(ID::PhotosLegacy),
         {"LegacyPhotosCatalog", "LegacyPhotosCatalog", "LegacyApplePhotos-BW", "LegacyApplePhotos-BW",
          "LegacyApplePhotos-BW", "NewApplePhotosPDF"}},
        {CatalogTypeIDs::rawValue(ID::NewApplePhotos),
         {"ApplePhotosCatalog", "ApplePhotosCatalogSmall", "ApplePhotos", "ApplePhotos", "ApplePhotos-BW",
          "NewApplePhotosPDF"}},
        {CatalogTypeIDs::rawValue(ID::CaptureOne),
         {"C1Catalog", "C1Catalog", "C1App", "C1App", "C1App-BW", "CaptureOnePDF"}},
        {CatalogTypeIDs::rawValue(ID::CaptureOneSession),
         {"C1Session", "C1Session", "C1App", "C1App", "C1App-BW", "CaptureOnePDF"}},
        {CatalogTypeIDs::rawValue(ID::Luminar4),
         {"LuminarCatalog", "LuminarCatalog", "Luminar4", "Luminar4", "Luminar4-BW", "LuminarPDF"}},
        {CatalogTypeIDs::rawValue(ID::LuminarAI),
         {"LuminarAICatalog", "LuminarAICatalog", "LuminarAI", "LuminarAI", "LuminarAI-BW", "LuminarAIPDF"}},
        {CatalogTypeIDs::rawValue(ID::LuminarNeo),
         {"LuminarNeoCatalog", "LuminarNeoCatalog", "LuminarNeo", "LuminarNeo", "LuminarNeo-BW",
          "LuminarNeoPDF"}},
        {CatalogTypeIDs::rawValue(ID::MigratedAperture),
         {"ApertureCatalog", "ApertureCatalogSmall", "", "", "", ""}},
        {CatalogTypeIDs::rawValue(ID::FileSystem),
         {"FileSystemCatalog", "FileSystemCatalog", "FileSystem", "FileSystem", "FileSystem-BW",
          "FolderPDF"}},
        {CatalogTypeIDs::rawValue(ID::GooglePhotos),
         {"GooglePhotosCatalog", "GooglePhotosCatalog", "GooglePhotos", "GooglePhotos", "GooglePhotos-BW",
          "GooglePhotosPDF"}},
        {CatalogTypeIDs::rawValue(ID::iViewMedia),
         {"iViewMediaCatalog", "iViewMediaCatalog", "iViewMedia", "iViewMedia", "iViewMedia-BW",
          "iViewMediaPDF"}},
        {CatalogTypeIDs::rawValue(ID::MediaPro),
         {"MediaProCatalog", "MediaProCatalog", "", "", "MediaPro-BW", "MediaProPDF"}},
        {CatalogTypeIDs::rawValue(ID::FinalCutPro),
         {"FinalCutProLibrary", "FinalCutProLibrary", "", "FinalCutPro", "FinalCutPro-BW", "FinalCutProPDF"}},
        {CatalogTypeIDs::rawValue(ID::iMovie),
         {"iMovieLibrary", "iMovieLibrary", "", "iMovie", "iMovie-BW", "iMoviePDF"}},
        {CatalogTypeIDs::rawValue(ID::DaVinciResolve),
         {"", "", "", "DaVinciResolve", "DaVinciResolve-BW", ""}},
        {CatalogTypeIDs::rawValue(ID::PremierePro),
         {"PremiereCatalog", "", "", "PremierePro", "PremierePro-BW", "AdobePremiereProPDF"}},
        {CatalogTypeIDs::rawValue(ID::Instagram), {"InstagramCatalog", "", "", "", "", "InstagramPDF"}},
        {CatalogTypeIDs::rawValue(ID::LightroomCloud),
         {"LightroomCloudCatalog", "LightroomCloud", "", "", "", "LightroomCloudPDF"}},
    };
    auto it = table.find(rawValue);
    return it == table.end() ? kNoImages : it->second;
}

std::optional<std::filesystem::path> platformImage(const CatalogKitBundle& bundle, const char* name) {
    if (!*name)
        return std::nullopt;
    return bundle.image(name);
}

} // namespace

std::optional<std::filesystem::path> CatalogType::catalogIcon(const CatalogKitBundle& bundle) const {
    return platformImage(bundle, imagesOf(rawValue).catalogIcon);
}
std::optional<std::filesystem::path> CatalogType::smallCatalogIcon(const CatalogKitBundle& bundle) const {
    return platformImage(bundle, imagesOf(rawValue).smallCatalogIcon);
}
std::optional<std::filesystem::path> CatalogType::appIcon(const CatalogKitBundle& bundle) const {
    return platformImage(bundle, imagesOf(rawValue).appIcon);
}
std::optional<std::filesystem::path> CatalogType::appIconBW(const CatalogKitBundle& bundle) const {
    return platformImage(bundle, imagesOf(rawValue).appIconBW);
}
std::optional<std::filesystem::path> CatalogType::pdfIcon(const CatalogKitBundle& bundle) const {
    return platformImage(bundle, imagesOf(rawValue).pdfIcon);
}
std::optional<std::filesystem::path> CatalogType::catalogIcon() const {
    return catalogIcon(catalogKitBundle());
}
std::optional<std::filesystem::path> CatalogType::smallCatalogIcon() const {
    return smallCatalogIcon(catalogKitBundle());
}
std::optional<std::filesystem::path> CatalogType::appIcon() const {
    return appIcon(catalogKitBundle());
}
std::optional<std::filesystem::path> CatalogType::appIconBW() const {
    return appIconBW(catalogKitBundle());
}
std::optional<std::filesystem::path> CatalogType::pdfIcon() const {
    return pdfIcon(catalogKitBundle());
}

CatalogKitImage CatalogType::appIconImage() const {
    return {imagesOf(rawValue).appIconImage};
}
CatalogKitImage CatalogType::appIconBWImage() const {
    return {imagesOf(rawValue).appIconBW};
}
CatalogKitImage CatalogType::pdfIconImage() const {
    return {imagesOf(rawValue).pdfIcon};
}

std::optional<std::string> CatalogType::shortCode() const {
    using ID = CatalogTypeID;
    auto id = CatalogTypeIDs::fromRawValue(rawValue);
    if (!id)
        return std::nullopt;
    switch (*id) {
    case ID::Aperture:
    case ID::MigratedAperture:
        return "aa";
    case ID::Lightroom:
        return "lr";
    case ID::PhotosLegacy:
        return "ap";
    case ID::NewApplePhotos:
        return "a5";
    case ID::DXO:
        return "dx";
    case ID::Luminar2018:
        return "l1";
    case ID::CaptureOne:
    case ID::CaptureOneSession:
        return "co";
    case ID::Luminar3:
    case ID::Luminar4:
    case ID::LuminarAI:
    case ID::LuminarNeo:
        return "lu";
    case ID::iViewMedia:
        return "iv";
    case ID::MediaPro:
        return "mp";
    default:
        return std::nullopt;
    }
}

bool CatalogType::kindGroupFlag() const {
    using ID = CatalogTypeID;
    auto id = CatalogTypeIDs::fromRawValue(rawValue);
    return id && (*id == ID::Aperture || *id == ID::MigratedAperture || *id == ID::DXO ||
                  *id == ID::FileSystem || *id == ID::GooglePhotos || *id == ID::iViewMedia);
}

std::pair<std::string, bool> CatalogType::versionNumberPrefix() const {
    if (rawValue == CatalogTypeIDs::rawValue(CatalogTypeID::Luminar3) ||
        rawValue == CatalogTypeIDs::rawValue(CatalogTypeID::Luminar4))
        return {"Versions #", true};
    return {"", false};
}

} // namespace CatalogKit
