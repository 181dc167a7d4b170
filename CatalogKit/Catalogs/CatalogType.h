#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/FSType.h"

namespace CatalogKit {

class CatalogApp;
class CatalogKitBundle;

// The identifiers of the 26 catalog kinds; the value is the kind's raw value.
enum class CatalogTypeID : std::int64_t {
    Unknown = 0,
    Aperture = 1,
    Lightroom = 2,
    PhotosLegacy = 3,
    NewApplePhotos = 4,
    DXO = 5,
    ACDSee = 6,
    Luminar2018 = 7,
    CaptureOne = 8,
    CaptureOneSession = 9,
    Luminar3 = 10,
    Luminar4 = 11,
    LuminarAI = 12,
    LuminarNeo = 13,
    MigratedAperture = 14,
    FileSystem = 200,
    GooglePhotos = 201,
    iViewMedia = 202,
    MediaPro = 203,
    FinalCutPro = 204,
    iMovie = 205,
    DaVinciResolve = 206,
    PremierePro = 207,
    Instagram = 1000,
    LightroomCloud = 1100,
    Bynder = 1200,
};

namespace CatalogTypeIDs {
// In declaration order.
const std::vector<CatalogTypeID>& allCases();
std::optional<CatalogTypeID> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(CatalogTypeID id) {
    return static_cast<std::int64_t>(id);
}
} // namespace CatalogTypeIDs

// An image of the interface, made from a resource name of the kit's bundle;
// the empty name is the empty image.
struct CatalogKitImage {
    std::string name;
    bool isEmpty() const { return name.empty(); }
    friend bool operator==(const CatalogKitImage&, const CatalogKitImage&) = default;
};

// One catalog kind. Identity, order, hashing and coding use the raw value
// alone; the other fields describe the kind.
class CatalogType {
public:
    std::int64_t rawValue = 0;

    // A kind with only a raw value, as decoding makes it: empty names, no
    // optional field.
    explicit CatalogType(std::int64_t rawValue = 0) : rawValue(rawValue) {}
    // The shared constant of that identifier.
    explicit CatalogType(CatalogTypeID id);
    // A kind outside the table. `appType` names the application's
    // description (see CatalogApps).
    CatalogType(CatalogTypeID id, std::string shortName, std::optional<std::string> shortNameLegacy,
                std::string name, std::optional<std::string> draggableObjectName,
                std::optional<std::string> searchableExtension,
                std::optional<std::set<std::string>> alternateExtensions, std::optional<std::string> type,
                std::optional<std::string> UTTypeIdentifier, std::optional<std::string> appName,
                std::optional<std::string> appType, std::optional<std::string> key);
    CatalogType(std::int64_t rawValue, std::string shortName, std::string name,
                std::optional<std::string> draggableObjectName,
                std::optional<std::string> searchableExtension,
                std::optional<std::set<std::string>> alternateExtensions, std::optional<std::string> type,
                std::optional<std::string> UTTypeIdentifier, std::optional<std::string> appName,
                std::optional<std::string> appType, std::optional<std::string> key);

    // The constant of that raw value; none for any other integer.
    static std::optional<CatalogType> fromRawValue(std::int64_t rawValue);

    const std::optional<std::string>& searchableExtension() const { return _searchableExtension; }
    const std::optional<std::set<std::string>>& alternateExtensions() const { return _alternateExtensions; }
    const std::string& shortName() const { return _shortName; }
    // The legacy short name, else the short name.
    const std::string& shortNameLegacy() const { return _shortNameLegacy ? *_shortNameLegacy : _shortName; }
    const std::string& name() const { return _name; }
    const std::optional<std::string>& type() const { return _type; }
    const std::optional<std::string>& UTTypeIdentifier() const { return _UTTypeIdentifier; }
    const std::optional<std::string>& appName() const { return _appName; }
    // The type name of the application's description ("LightroomApp").
    const std::optional<std::string>& appTypeName() const { return _appType; }
    // That description, when it is registered.
    const CatalogApp* appType() const;
    const std::optional<std::string>& key() const { return _key; }
    const std::optional<std::string>& draggableObjectName() const { return _draggableObjectName; }
    std::int64_t id() const { return rawValue; }

    friend bool operator==(const CatalogType& a, const CatalogType& b) { return a.rawValue == b.rawValue; }
    friend std::strong_ordering operator<=>(const CatalogType& a, const CatalogType& b) {
        return a.rawValue <=> b.rawValue;
    }

    // The constants.
    static const CatalogType& unknown();
    static const CatalogType& aperture();
    static const CatalogType& lightroom();
    static const CatalogType& photosLegacy();
    static const CatalogType& newApplePhotos();
    static const CatalogType& dxo();
    static const CatalogType& acdSee();
    static const CatalogType& luminar2018();
    static const CatalogType& captureOne();
    static const CatalogType& captureOneSession();
    static const CatalogType& luminar3();
    static const CatalogType& luminar4();
    static const CatalogType& luminarAI();
    static const CatalogType& luminarNeo();
    static const CatalogType& migratedAperture();
    static const CatalogType& fileSystem();
    static const CatalogType& googlePhotos();
    static const CatalogType& iViewMedia();
    static const CatalogType& mediaPro();
    // The modifiable constants: read as a copy, replaced or changed in place
    // under one lock.
    using Modifier = std::function<void(CatalogType&)>;
    static CatalogType finalCutPro();
    static void setFinalCutPro(CatalogType value);
    static void modifyFinalCutPro(const Modifier& change);
    static CatalogType iMovie();
    static void setIMovie(CatalogType value);
    static void modifyIMovie(const Modifier& change);
    static CatalogType daVinciResolve();
    static void setDaVinciResolve(CatalogType value);
    static void modifyDaVinciResolve(const Modifier& change);
    static CatalogType premierePro();
    static void setPremierePro(CatalogType value);
    static void modifyPremierePro(const Modifier& change);
    static CatalogType instagram();
    static void setInstagram(CatalogType value);
    static void modifyInstagram(const Modifier& change);
    static CatalogType lightroomCloud();
    static void setLightroomCloud(CatalogType value);
    static void modifyLightroomCloud(const Modifier& change);
    static CatalogType bynder();
    static void setBynder(CatalogType value);
    static void modifyBynder(const Modifier& change);

    // Extensions of kinds whose catalogs are folders or packages.
    static const std::set<std::string>& packageExtensions();
    static const std::vector<CatalogType>& shortList();

    // Detection.
    static std::optional<CatalogType> fromFileExtension(const std::string& fileExtension);
    // A URL "has the form of a directory" when its path ends with a slash.
    static std::optional<CatalogType> fromCatalogURL(const std::filesystem::path& catalogURL);
    struct ResourceValues {
        std::optional<bool> isDirectory;
        std::optional<bool> isPackage;
    };
    static std::optional<CatalogType> fromCatalogURL(const std::filesystem::path& catalogURL,
                                                     const ResourceValues& resourceValues);
    static std::optional<CatalogType> fromPackageURL(const std::filesystem::path& packageURL);
    static bool isCaptureOneSessionFolder(const std::filesystem::path& url);
    // The Google Photos export test of the folder readers: whether the folder
    // is an export and, when known, its photo folder. None until a reader
    // installs one, in which case no folder is an export.
    using GooglePhotosExportDetector =
        std::function<std::pair<bool, std::optional<std::string>>(const std::string& folderPath)>;
    static void setGooglePhotosExportDetector(GooglePhotosExportDetector detector);
    // The installed test's answer for a folder; no export without one.
    static std::pair<bool, std::optional<std::string>> isGooglePhotosExport(const std::string& folderPath);
    static std::pair<std::optional<FSType>, std::optional<std::filesystem::path>>
    folderKind(const std::filesystem::path& url);

    bool isFolderBased() const;
    bool matchesExtension(const std::string& extension) const;

    // Images and presentation values, by raw value. The platform images are
    // resource files of the bundle; the interface images are names.
    std::optional<std::filesystem::path> catalogIcon(const CatalogKitBundle& bundle) const;
    std::optional<std::filesystem::path> smallCatalogIcon(const CatalogKitBundle& bundle) const;
    std::optional<std::filesystem::path> appIcon(const CatalogKitBundle& bundle) const;
    std::optional<std::filesystem::path> appIconBW(const CatalogKitBundle& bundle) const;
    std::optional<std::filesystem::path> pdfIcon(const CatalogKitBundle& bundle) const;
    std::optional<std::filesystem::path> catalogIcon() const;
    std::optional<std::filesystem::path> smallCatalogIcon() const;
    std::optional<std::filesystem::path> appIcon() const;
    std::optional<std::filesystem::path> appIconBW() const;
    std::optional<std::filesystem::path> pdfIcon() const;
    CatalogKitImage appIconImage() const;
    CatalogKitImage appIconBWImage() const;
    CatalogKitImage pdfIconImage() const;
    std::optional<std::string> shortCode() const;
    bool kindGroupFlag() const;
    std::pair<std::string, bool> versionNumberPrefix() const;

private:
    std::optional<std::string> _searchableExtension;
    std::optional<std::set<std::string>> _alternateExtensions;
    std::string _shortName;
    std::optional<std::string> _shortNameLegacy;
    std::string _name;
    std::optional<std::string> _type;
    std::optional<std::string> _UTTypeIdentifier;
    std::optional<std::string> _appName;
    std::optional<std::string> _appType;
    std::optional<std::string> _key;
    std::optional<std::string> _draggableObjectName;
};

// {"rawValue": n}. Decoding keeps only the raw value; a missing key or a
// value that is not an integer is the JSON library's error.
void to_json(nlohmann::json& j, const CatalogType& type);
void from_json(const nlohmann::json& j, CatalogType& type);

} // namespace CatalogKit

template <> struct std::hash<CatalogKit::CatalogType> {
    std::size_t operator()(const CatalogKit::CatalogType& type) const noexcept {
        return std::hash<std::int64_t>()(type.rawValue);
    }
};
