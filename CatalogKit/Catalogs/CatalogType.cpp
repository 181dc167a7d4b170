#include "CatalogKit/Catalogs/CatalogType.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogApp.h"
#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {
namespace {

using OptText = std::optional<std::string>;
using OptSet = std::optional<std::set<std::string>>;
constexpr std::nullopt_t none = std::nullopt;

std::string L(const std::string& key, const std::string& defaultValue) {
    return catalogKitBundle().localizedString(key, defaultValue);
}
std::string L(const std::string& key) {
    return catalogKitBundle().localizedString(key);
}

// The application name the current Capture One description reports.
std::string captureOneAppName() {
    if (const auto* app = CatalogApps::app("CaptureOneApp"))
        return app->name();
    return "Capture One";
}

CatalogType make(CatalogTypeID id, std::string shortName, OptText shortNameLegacy, std::string name,
                 OptText draggable, OptText extension, OptSet alternates, OptText type, OptText uti,
                 OptText appName, OptText appType, OptText key) {
    return CatalogType(id, std::move(shortName), std::move(shortNameLegacy), std::move(name),
                       std::move(draggable), std::move(extension), std::move(alternates), std::move(type),
                       std::move(uti), std::move(appName), std::move(appType), std::move(key));
}

using ID = CatalogTypeID;

CatalogType build(CatalogTypeID id) {
    switch (id) {
    case ID::Unknown:
        return make(id, "???", none, L("CatalogType.Unknown", "Unknown.Catalog"), none, none, none, none,
                    none, none, none, none);
    case ID::Aperture:
        return make(id, "Aperture", none, "Apple Aperture", none, "aplibrary", none,
                    L("SearchType.Apple.Aperture"), "com.apple.aperture.library", "Aperture", "ApertureApp",
                    "AppleAperture");
    case ID::Lightroom:
        return make(id, "LR", none, "Lightroom Classic", "lrcat", "lrcat", none,
                    L("SearchType.Adobe.Lightroom"), "dyn.ah62d4rv4ge8026xdqf4a", "Adobe Lightroom Classic",
                    "LightroomApp", "Lightroom");
    case ID::PhotosLegacy:
        return make(id, "Photos (legacy)", none, "Apple Photos(legacy)", none, "migratedphotolibrary", none,
                    L("SearchType.Apple.Photos.Legacy", "SearchType.Apple.Photos"),
                    "com.apple.photos.legacylibrary", "Apple Photos (v4)", none, "ApplePhotos");
    case ID::NewApplePhotos:
        return make(id, "Photos", none, "Apple Photos", none, "photoslibrary", none,
                    L("SearchType.Apple.Photos"), "com.apple.photos.library", "Apple Photos",
                    "NewApplePhotosApp", "NewApplePhotos");
    case ID::DXO:
        return make(id, "DXO", none, "DXO", none, none, none, none, none, "DXO PhotoLab", none, none);
    case ID::ACDSee:
        return make(id, "ACDSee", none, "ACDSee", none, none, none, none, none, none, none, none);
    case ID::Luminar2018:
        return make(id, "Luminar2018", none, "Luminar2018", none, none, none, L("SearchType.Skylum.Luminar"),
                    "Luminar Library", none, none, none);
    case ID::CaptureOne:
        return make(id, "C1", none, "Capture One", "cocatalog", "cocatalog",
                    std::set<std::string>{"cocatalogdb"}, L("SearchType.PhaseOne.CaptureOne"),
                    "com.phaseone.captureone.catalog", captureOneAppName(), "CaptureOneApp", "Capture One");
    case ID::CaptureOneSession:
        return make(id, "C1 Session", none, "Capture One Session", "cosession", "cosessiondb", none,
                    L("SearchType.PhaseOne.CaptureOneSession"), "com.phaseone.captureone.session",
                    captureOneAppName(), "CaptureOneApp", "Capture One");
    case ID::Luminar3:
        return make(id, "Luminar3", none, "Luminar3", none, "luminar", none, L("SearchType.Skylum.Luminar3"),
                    none, none, none, "Luminar3");
    case ID::Luminar4:
        return make(id, "Luminar4", none, "Luminar4", none, "luminar", none, L("SearchType.Skylum.Luminar4"),
                    "dyn.ah62d4rv4ge8027prrf1gc6u", "Luminar 4", "LuminarApp", "Luminar4");
    case ID::LuminarAI:
        return make(id, "LuminarAI", none, "LuminarAI", none, "luminarai", none,
                    L("SearchType.Skylum.LuminarAI"), "dyn.ah62d4rv4ge8027prrf1gc6xbre", "LuminarAI",
                    "LuminarAIApp", "LuminarAI");
    case ID::LuminarNeo:
        return make(id, "Luminar", none, "Luminar", none, "luminarneo", none,
                    L("SearchType.Skylum.LuminarNeo"), "dyn.ah62d4rv4ge8027prrf1gc6xsqz1u", "Luminar Neo",
                    "LuminarNeoApp", "LuminarNeo");
    case ID::MigratedAperture:
        return make(id, "Migrated Aperture", none, "Migrated Apple Aperture", none, "migratedaplibrary", none,
                    L("SearchType.Apple.Aperture"), "com.apple.migratedaplibrary", "Aperture", "ApertureApp",
                    "AppleAperture");
    case ID::FileSystem:
        return make(id, L("CatalogType.FileSystem", "File System"), L("Folders", "Folders"),
                    L("CatalogType.FileSystem", "File System"), L("folder", ""), "", none, "Files", "Files",
                    "Finder", none, "FileSystem");
    case ID::GooglePhotos:
        return make(id, L("CatalogType.GooglePhotos", "Google Photos"), none,
                    L("CatalogType.GooglePhotos", "Google Photos"), none, "", none,
                    L("SearchType.GooglePhotosTakeOut"), "Files", "Finder", none, "GooglePhotos");
    case ID::iViewMedia:
        return make(id, "iViewMedia", none, "iViewMedia", none, "ivc", none, L("SearchType.iViewMedia"), none,
                    "iView MediaPro", "IVApp", "iViewMedia");
    case ID::MediaPro:
        return make(id, "MediaPro", none, "PhaseOne MediaPro", none, "mpcatalog", none,
                    L("SearchType.MediaPro"), "com.phaseone.mediaprocatalog", "PhaseOne MediaPro",
                    "MediaProApp", "MediaPro");
    case ID::FinalCutPro:
        return make(id, L("CatalogType.FinalCutPro", "FinalCutPro"), none,
                    L("CatalogType.FinalCutPro", "Final Cut Pro"), "fcpbundle", "fcpbundle", none,
                    L("SearchType.FinalCutPro"), "com.apple.FinalCutProLibrary", "Final Cut Pro",
                    "FinalCutProApp", "FinalCutPro");
    case ID::iMovie:
        // The platform's type of iMovie libraries.
        return make(id, L("CatalogType.iMovie", "iMovie"), none, L("CatalogType.iMovie", "iMovie"),
                    "imovielibrary", "imovielibrary", none, L("SearchType.iMovie"), "com.apple.iMovieLibrary",
                    "iMovie", "iMovieApp", "iMovie");
    case ID::DaVinciResolve:
        return make(id, L("CatalogType.DaVinciResolve", "DaVinci Resolve"), none,
                    L("CatalogType.DaVinciResolve", "DaVinci Resolve"), none, none, none, none, none,
                    "DaVinci Resolve", "DaVinciResolveApp", "DaVinciResolve");
    case ID::PremierePro:
        return make(id, L("CatalogType.PremierePro", "Premiere Pro"), none,
                    L("CatalogType.PremierePro", "Premiere Pro"), "prproj", "prproj", none,
                    L("SearchType.PremierePro"), "com.adobe.premiereproject", "Adobe Premiere Pro",
                    "PremiereProApp", "AdobePremierePro");
    case ID::Instagram:
        return make(id, L("CatalogType.Instagram", "Instagram"), none,
                    L("CatalogType.Instagram", "Instagram"), none, none, none, L("SearchType.Instagram"),
                    "Files", "Instagram", none, "Instagram");
    case ID::LightroomCloud:
        return make(id, L("CatalogType.LightroomCloud", "LightroomCloud"), none,
                    L("CatalogType.LightroomCloud", "Lightroom"), none, none, none,
                    L("SearchType.LightroomCloud"), "Files", "LightroomCloud", none, "LightroomCloud");
    case ID::Bynder:
        return make(id, L("CatalogType.Bynder", "Bynder"), none, L("CatalogType.Bynder", "Bynder"), none,
                    none, none, L("SearchType.Bynder"), "Files", "Bynder", none, "Bynder");
    }
    return CatalogType(CatalogTypeIDs::rawValue(id));
}

// A modifiable constant: built on first use, then replaced or changed under its lock.
class ModifiableKind {
public:
    explicit ModifiableKind(CatalogTypeID id) : value_(build(id)) {}
    CatalogType get() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(CatalogType value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    void modify(const CatalogType::Modifier& change) {
        std::lock_guard lock(mutex_);
        change(value_);
    }

private:
    std::mutex mutex_;
    CatalogType value_;
};

template <CatalogTypeID id> const CatalogType& constant() {
    static const CatalogType value = build(id);
    return value;
}

template <CatalogTypeID id> ModifiableKind& modifiable() {
    static ModifiableKind value(id);
    return value;
}

} // namespace

namespace CatalogTypeIDs {
const std::vector<CatalogTypeID>& allCases() {
    static const std::vector<CatalogTypeID> cases{
        ID::Unknown,    ID::Aperture,       ID::Lightroom,   ID::PhotosLegacy, ID::NewApplePhotos,
        ID::DXO,        ID::ACDSee,         ID::Luminar2018, ID::CaptureOne,   ID::CaptureOneSession,
        ID::Luminar3,   ID::Luminar4,       ID::LuminarAI,   ID::LuminarNeo,   ID::MigratedAperture,
        ID::FileSystem, ID::GooglePhotos,   ID::iViewMedia,  ID::MediaPro,     ID::FinalCutPro,
        ID::iMovie,     ID::DaVinciResolve, ID::PremierePro, ID::Instagram,    ID::LightroomCloud,
        ID::Bynder};
    return cases;
}

std::optional<CatalogTypeID> fromRawValue(std::int64_t value) {
    for (auto id : allCases())
        if (rawValue(id) == value)
            return id;
    return std::nullopt;
}
} // namespace CatalogTypeIDs

CatalogType::CatalogType(CatalogTypeID id, std::string shortName, std::optional<std::string> shortNameLegacy,
                         std::string name, std::optional<std::string> draggableObjectName,
                         std::optional<std::string> searchableExtension,
                         std::optional<std::set<std::string>> alternateExtensions,
                         std::optional<std::string> type, std::optional<std::string> UTTypeIdentifier,
                         std::optional<std::string> appName, std::optional<std::string> appType,
                         std::optional<std::string> key)
    : rawValue(CatalogTypeIDs::rawValue(id)), _searchableExtension(std::move(searchableExtension)),
      _alternateExtensions(std::move(alternateExtensions)), _shortName(std::move(shortName)),
      _shortNameLegacy(std::move(shortNameLegacy)), _name(std::move(name)), _type(std::move(type)),
      _UTTypeIdentifier(std::move(UTTypeIdentifier)), _appName(std::move(appName)),
      _appType(std::move(appType)), _key(std::move(key)),
      _draggableObjectName(std::move(draggableObjectName)) {}

CatalogType::CatalogType(std::int64_t rawValue, std::string shortName, std::string name,
                         std::optional<std::string> draggableObjectName,
                         std::optional<std::string> searchableExtension,
                         std::optional<std::set<std::string>> alternateExtensions,
                         std::optional<std::string> type, std::optional<std::string> UTTypeIdentifier,
                         std::optional<std::string> appName, std::optional<std::string> appType,
                         std::optional<std::string> key)
    : rawValue(rawValue), _searchableExtension(std::move(searchableExtension)),
      _alternateExtensions(std::move(alternateExtensions)), _shortName(std::move(shortName)),
      _name(std::move(name)), _type(std::move(type)), _UTTypeIdentifier(std::move(UTTypeIdentifier)),
      _appName(std::move(appName)), _appType(std::move(appType)), _key(std::move(key)),
      _draggableObjectName(std::move(draggableObjectName)) {}

CatalogType::CatalogType(CatalogTypeID id) {
    switch (id) {
    case ID::Unknown:
        *this = unknown();
        break;
    case ID::Aperture:
        *this = aperture();
        break;
    case ID::Lightroom:
        *this = lightroom();
        break;
    case ID::PhotosLegacy:
        *this = photosLegacy();
        break;
    case ID::NewApplePhotos:
        *this = newApplePhotos();
        break;
    case ID::DXO:
        *this = dxo();
        break;
    case ID::ACDSee:
        *this = acdSee();
        break;
    case ID::Luminar2018:
        *this = luminar2018();
        break;
    case ID::CaptureOne:
        *this = captureOne();
        break;
    case ID::CaptureOneSession:
        *this = captureOneSession();
        break;
    case ID::Luminar3:
        *this = luminar3();
        break;
    case ID::Luminar4:
        *this = luminar4();
        break;
    case ID::LuminarAI:
        *this = luminarAI();
        break;
    case ID::LuminarNeo:
        *this = luminarNeo();
        break;
    case ID::MigratedAperture:
        *this = migratedAperture();
        break;
    case ID::FileSystem:
        *this = fileSystem();
        break;
    case ID::GooglePhotos:
        *this = googlePhotos();
        break;
    case ID::iViewMedia:
        *this = iViewMedia();
        break;
    case ID::MediaPro:
        *this = mediaPro();
        break;
    case ID::FinalCutPro:
        *this = finalCutPro();
        break;
    case ID::iMovie:
        *this = iMovie();
        break;
    case ID::DaVinciResolve:
        *this = daVinciResolve();
        break;
    case ID::PremierePro:
        *this = premierePro();
        break;
    case ID::Instagram:
        *this = instagram();
        break;
    case ID::LightroomCloud:
        *this = lightroomCloud();
        break;
    case ID::Bynder:
        *this = bynder();
        break;
    }
}

std::optional<CatalogType> CatalogType::fromRawValue(std::int64_t rawValue) {
    auto id = CatalogTypeIDs::fromRawValue(rawValue);
    if (!id)
        return std::nullopt;
    return CatalogType(*id);
}

const CatalogApp* CatalogType::appType() const {
    return _appType ? CatalogApps::app(*_appType) : nullptr;
}

const CatalogType& CatalogType::unknown() {
    return constant<ID::Unknown>();
}
const CatalogType& CatalogType::aperture() {
    return constant<ID::Aperture>();
}
const CatalogType& CatalogType::lightroom() {
    return constant<ID::Lightroom>();
}
const CatalogType& CatalogType::photosLegacy() {
    return constant<ID::PhotosLegacy>();
}
const CatalogType& CatalogType::newApplePhotos() {
    return constant<ID::NewApplePhotos>();
}
const CatalogType& CatalogType::dxo() {
    return constant<ID::DXO>();
}
const CatalogType& CatalogType::acdSee() {
    return constant<ID::ACDSee>();
}
const CatalogType& CatalogType::luminar2018() {
    return constant<ID::Luminar2018>();
}
const CatalogType& CatalogType::captureOne() {
    return constant<ID::CaptureOne>();
}
const CatalogType& CatalogType::captureOneSession() {
    return constant<ID::CaptureOneSession>();
}
const CatalogType& CatalogType::luminar3() {
    return constant<ID::Luminar3>();
}
const CatalogType& CatalogType::luminar4() {
    return constant<ID::Luminar4>();
}
const CatalogType& CatalogType::luminarAI() {
    return constant<ID::LuminarAI>();
}
const CatalogType& CatalogType::luminarNeo() {
    return constant<ID::LuminarNeo>();
}
const CatalogType& CatalogType::migratedAperture() {
    return constant<ID::MigratedAperture>();
}
const CatalogType& CatalogType::fileSystem() {
    return constant<ID::FileSystem>();
}
const CatalogType& CatalogType::googlePhotos() {
    return constant<ID::GooglePhotos>();
}
const CatalogType& CatalogType::iViewMedia() {
    return constant<ID::iViewMedia>();
}
const CatalogType& CatalogType::mediaPro() {
    return constant<ID::MediaPro>();
}

#define CATALOGKIT_MODIFIABLE_KIND(Getter, Setter, Modify, Id)                                               \
    CatalogType CatalogType::Getter() {                                                                      \
        return modifiable<ID::Id>().get();                                                                   \
    }                                                                                                        \
    void CatalogType::Setter(CatalogType value) {                                                            \
        modifiable<ID::Id>().set(std::move(value));                                                          \
    }                                                                                                        \
    void CatalogType::Modify(const Modifier& change) {                                                       \
        modifiable<ID::Id>().modify(change);                                                                 \
    }
CATALOGKIT_MODIFIABLE_KIND(finalCutPro, setFinalCutPro, modifyFinalCutPro, FinalCutPro)
CATALOGKIT_MODIFIABLE_KIND(iMovie, setIMovie, modifyIMovie, iMovie)
CATALOGKIT_MODIFIABLE_KIND(daVinciResolve, setDaVinciResolve, modifyDaVinciResolve, DaVinciResolve)
CATALOGKIT_MODIFIABLE_KIND(premierePro, setPremierePro, modifyPremierePro, PremierePro)
CATALOGKIT_MODIFIABLE_KIND(instagram, setInstagram, modifyInstagram, Instagram)
CATALOGKIT_MODIFIABLE_KIND(lightroomCloud, setLightroomCloud, modifyLightroomCloud, LightroomCloud)
CATALOGKIT_MODIFIABLE_KIND(bynder, setBynder, modifyBynder, Bynder)
#undef CATALOGKIT_MODIFIABLE_KIND

const std::set<std::string>& CatalogType::packageExtensions() {
    static const std::set<std::string> extensions{
        "aplibrary", "migratedaplibrary", "migratedphotoslibrary", "photoslibrary",
        "cocatalog", "fcpbundle",         "imovielibrary"};
    return extensions;
}

const std::vector<CatalogType>& CatalogType::shortList() {
    static const std::vector<CatalogType> list{lightroom(), fileSystem(), captureOne(), luminar4(),
                                               luminarAI()};
    return list;
}

bool CatalogType::isFolderBased() const {
    return rawValue == fileSystem().rawValue || rawValue == googlePhotos().rawValue;
}

namespace {
std::string lowercasedASCII(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

bool CatalogType::matchesExtension(const std::string& extension) const {
    if (_searchableExtension && lowercasedASCII(*_searchableExtension) == lowercasedASCII(extension))
        return true;
    return _alternateExtensions && _alternateExtensions->count(extension) > 0;
}

void to_json(nlohmann::json& j, const CatalogType& type) {
    j = nlohmann::json{{"rawValue", type.rawValue}};
}

void from_json(const nlohmann::json& j, CatalogType& type) {
    const auto& value = j.at("rawValue");
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be an integer, but is ") + value.type_name(), &value);
    type = CatalogType(value.get<std::int64_t>());
}

} // namespace CatalogKit
