#include "CatalogKit/Catalogs/CatalogHelperFactory.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <system_error>

#include "CatalogKit/Catalogs/PropertyListFile.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Workspace/Workspace.h"

namespace CatalogKit {
namespace fs = std::filesystem;
using R = CatalogHelperFactory::Reader;

namespace {

struct Registry {
    std::mutex mutex;
    std::map<R, CatalogHelperFactory::Initializer> readers;
    CatalogHelperFactory::FileSystem fileSystem = CatalogHelperFactory::FileSystem::system();
};

Registry& registry() {
    static Registry r;
    return r;
}

CatalogHelperFactory::FileSystem fileSystem() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.fileSystem;
}

CatalogHelperPtr make(R reader, const fs::path& location, const CatalogHelperConfiguration& configuration) {
    CatalogHelperFactory::Initializer initializer;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.readers.find(reader);
        if (it != r.readers.end())
            initializer = it->second;
    }
    if (!initializer)
        return nullptr;
    try {
        return initializer(location, configuration);
    } catch (...) {
        return nullptr; // initialisers are failable, never throwing
    }
}

std::string L(const std::string& key, const std::string& fallback, const char* comment) {
    return catalogKitBundle().localizedString(key, fallback, comment);
}

CatalogError cannotLoad(const std::string& key, const std::string& fallback, const char* comment) {
    return CatalogError::cannotLoad(L(key, fallback, comment));
}

// The text after the last dot of the last component.
std::string extensionOf(const fs::path& path) {
    return pathExtension(path.string());
}

bool is(const std::string& extension, const CatalogType& kind) {
    const auto& searchable = kind.searchableExtension();
    return searchable && *searchable == extension;
}

bool isAperture(const std::string& extension) {
    return is(extension, CatalogType::migratedAperture()) || is(extension, CatalogType::aperture());
}

struct Examined {
    bool isDirectory = false;
    bool isPackage = false;
    std::string extension;
};

// The checks both operations begin with.
Examined examine(const std::string& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status))
        throw cannotLoad("CatalogHelperFactory.NoCatalogAtPath", "No file at specified path.",
                         "CatalogHelper Error reason when there is no content at the specified path");
    auto files = fileSystem();
    if (!files.isReadable(path))
        throw CatalogError::insufficientFilePrivileges();
    return {fs::is_directory(status), files.isPackage(path), extensionOf(path)};
}

fs::path directoryForm(const std::string& path) {
    return !path.empty() && path.back() == '/' ? fs::path(path) : fs::path(path + "/");
}

bool containsCocatalogdb(const std::string& extension) {
    return extension.find("cocatalogdb") != std::string::npos;
}

fs::path parentURL(const std::string& path) {
    auto text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text).parent_path();
}

} // namespace

std::string CatalogHelperFactory::name(Reader reader) {
    switch (reader) {
    case R::ApertureCatalogHelper: return "ApertureCatalogHelper";
    case R::NewApplePhotosCatalogHelper: return "NewApplePhotosCatalogHelper";
    case R::ApplePhotosCatalogHelper: return "ApplePhotosCatalogHelper";
    case R::CaptureOneCatalogHelper: return "CaptureOneCatalogHelper";
    case R::CaptureOneSessionHelper: return "CaptureOneSessionHelper";
    case R::FinalCutProCatalogHelper: return "FinalCutProCatalogHelper";
    case R::PremiereProCatalogHelper: return "PremiereProCatalogHelper";
    case R::iMovieCatalogHelper: return "iMovieCatalogHelper";
    case R::GooglePhotoCatalogHelper: return "GooglePhotoCatalogHelper";
    case R::FinderCatalogHelper: return "FinderCatalogHelper";
    case R::LightroomCatalogHelper: return "LightroomCatalogHelper";
    case R::LuminarCatalogHelper: return "LuminarCatalogHelper";
    case R::LuminarAICatalogHelper: return "LuminarAICatalogHelper";
    case R::LuminarNeoCatalogHelper: return "LuminarNeoCatalogHelper";
    case R::IVCatalogHelper: return "IVCatalogHelper";
    case R::MediaProCatalogHelper: return "MediaProCatalogHelper";
    }
    return {};
}

void CatalogHelperFactory::registerReader(Reader reader, Initializer initializer) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (initializer)
        r.readers[reader] = std::move(initializer);
    else
        r.readers.erase(reader);
}

CatalogHelperFactory::FileSystem CatalogHelperFactory::FileSystem::system() {
    return {[](const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; },
            [](const fs::path& path) { return Platform::Workspace().isFilePackage(path); }};
}

void CatalogHelperFactory::setFileSystem(FileSystem files) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.fileSystem = std::move(files);
}

std::optional<std::int64_t> applePhotosSchemaVersion(const fs::path& library) {
    auto entries = readPropertyListDictionary(library / "database" / "DataModelVersion.plist");
    if (!entries)
        return std::nullopt;
    auto it = entries->find("LibrarySchemaVersion");
    if (it == entries->end() || !it->second.integer())
        return std::nullopt;
    return *it->second.integer();
}

CatalogType CatalogHelperFactory::getCatalogType(const std::string& path) {
    const auto item = examine(path);
    const auto& e = item.extension;
    if (isAperture(e))
        return CatalogType::aperture();
    if (is(e, CatalogType::captureOne()))
        return CatalogType::captureOne();
    if (is(e, CatalogType::captureOneSession()))
        return CatalogType::captureOneSession();
    if (is(e, CatalogType::finalCutPro()))
        return CatalogType::finalCutPro();
    if (is(e, CatalogType::iMovie()))
        return CatalogType::iMovie();
    if (is(e, CatalogType::premierePro()))
        return CatalogType::premierePro();
    if (item.isPackage) {
        if (!is(e, CatalogType::newApplePhotos()))
            throw CatalogError::unsupportedCatalogType();
        auto version = applePhotosSchemaVersion(path);
        if (!version)
            throw CatalogError::unsupportedVersion(
                L("CatalogHelperFactory.ApplePhotosError.UndeterminedVersion", "Undetermined",
                  "The name of a undetermined option. Typically 'Undetermined'."));
        if (*version >= 5000)
            return CatalogType::newApplePhotos();
        if (*version >= 4000)
            return CatalogType::photosLegacy();
        catalogKitLogger()->error("Failed to detect the Apple Photos version for catalog at path {}", path);
        throw CatalogError::unsupportedVersion(std::to_string(*version));
    }
    if (item.isDirectory) {
        if (CatalogType::isCaptureOneSessionFolder(directoryForm(path)))
            return CatalogType::captureOneSession();
        if (CatalogType::isGooglePhotosExport(path).first)
            return CatalogType::googlePhotos();
        return CatalogType::fileSystem();
    }
    for (const auto* kind : {&CatalogType::lightroom(), &CatalogType::luminar4(), &CatalogType::luminarAI(),
                             &CatalogType::luminarNeo(), &CatalogType::iViewMedia(), &CatalogType::mediaPro()})
        if (is(e, *kind))
            return *kind;
    if (containsCocatalogdb(e))
        return CatalogType::captureOne();
    throw CatalogError::unsupportedCatalogType();
}

namespace {

CatalogHelperPtr applePhotosReader(const std::string& path, const CatalogHelperConfiguration& configuration) {
    auto version = applePhotosSchemaVersion(path);
    if (!version)
        throw cannotLoad("CatalogHelperFactory.ApplePhotosError.CannotDetermineVersion",
                         "Unable to create the Apple Photos helper because the version cannot be inferred.",
                         "Unable to create the Apple Photos helper because the version cannot be inferred.");
    if (*version >= 5000) {
        if (auto reader = make(R::NewApplePhotosCatalogHelper, path, configuration)) {
            catalogKitLogger()->debug("Detected New Apple Photos v.{}", *version);
            return reader;
        }
        if (auto reader = make(R::ApplePhotosCatalogHelper, path, configuration)) {
            catalogKitLogger()->debug("Detected Apple Photos v.{}", *version);
            return reader;
        }
    } else if (*version >= 4000) {
        if (auto reader = make(R::ApplePhotosCatalogHelper, path, configuration)) {
            catalogKitLogger()->debug("Detected Apple Photos v.{}", *version);
            return reader;
        }
    }
    catalogKitLogger()->error("Failed to detect the Apple Photos version for catalog at path {}", path);
    throw CatalogError::unsupportedVersion(std::to_string(*version));
}

CatalogHelperPtr orFail(CatalogHelperPtr reader, const std::string& key, const std::string& fallback,
                        const char* comment) {
    if (!reader)
        throw cannotLoad(key, fallback, comment);
    return reader;
}

} // namespace

CatalogHelperPtr CatalogHelperFactory::getCatalogHelper(const std::string& path,
                                                        const CatalogHelperConfiguration& configuration) {
    const auto item = examine(path);
    const auto& e = item.extension;
    const fs::path url(path);
    const bool packageLike = item.isPackage || (item.isDirectory && CatalogType::packageExtensions().count(e) &&
                                                CatalogType::fromFileExtension(e).has_value());
    if (isAperture(e))
        if (auto reader = make(R::ApertureCatalogHelper, url, configuration))
            return reader;
    if (packageLike) {
        if (isAperture(e))
            return orFail(make(R::ApertureCatalogHelper, url, configuration), "CatalogHelperFactory.ApertureError",
                          "Unable to create the Aperture helper because of an error.",
                          "CatalogHelper Error reason when the Aperture Helper cannot be created");
        if (is(e, CatalogType::newApplePhotos()))
            return applePhotosReader(path, configuration);
        if (is(e, CatalogType::captureOne()))
            return orFail(make(R::CaptureOneCatalogHelper, url, configuration), "CatalogHelperFactory.CaptureOneError",
                          "Unable to create the CaptureOne helper because of an error",
                          "CatalogHelper Error reason when the CaptureOne helper cannot be created");
        if (is(e, CatalogType::finalCutPro()))
            return orFail(make(R::FinalCutProCatalogHelper, path, configuration),
                          "CatalogHelperFactory.FinalCutProError",
                          "Unable to create the Final Cut Pro helper because of an error",
                          "Unable to create the Final Cut Pro helper because of an error");
        if (is(e, CatalogType::premierePro()))
            return orFail(make(R::PremiereProCatalogHelper, path, configuration),
                          "CatalogHelperFactory.PremiereProError",
                          "Unable to create the Premiere Pro helper because of an error",
                          "Unable to create the Premiere Pro helper because of an error");
        if (is(e, CatalogType::iMovie()))
            return orFail(make(R::iMovieCatalogHelper, path, configuration), "CatalogHelperFactory.iMovieError",
                          "Unable to create the iMovie helper because of an error",
                          "Unable to create the iMovie helper because of an error");
        throw CatalogError::unsupportedCatalogType();
    }
    if (item.isDirectory) {
        const auto folder = directoryForm(path);
        if (CatalogType::isCaptureOneSessionFolder(folder))
            return orFail(make(R::CaptureOneSessionHelper, folder, configuration),
                          "CatalogHelperFactory.CaptureOneError",
                          "Unable to create the CaptureOne helper because of an error",
                          "CatalogHelper Error reason when the CaptureOne helper cannot be created");
        auto [isExport, contentFolder] = CatalogType::isGooglePhotosExport(path);
        if (isExport)
            return orFail(make(R::GooglePhotoCatalogHelper, contentFolder.value_or(path), configuration),
                          "CatalogHelperFactory.FileSystemError",
                          "Unable to create the file system helper because of an error",
                          "CatalogHelper Error reason when the file system helper cannot be created");
        return orFail(make(R::FinderCatalogHelper, path, configuration), "CatalogHelperFactory.FileSystemError",
                      "Unable to create the file system helper because of an error",
                      "CatalogHelper Error reason when the file system helper cannot be created");
    }
    if (is(e, CatalogType::premierePro()))
        return orFail(make(R::PremiereProCatalogHelper, path, configuration),
                      "CatalogHelperFactory.AdobePremiereProError",
                      "Unable to create the PremierePro helper because of an error",
                      "CatalogHelper Error reason when the PremierePro helper cannot be created");
    if (containsCocatalogdb(e))
        return orFail(make(R::CaptureOneCatalogHelper, parentURL(path), configuration),
                      "CatalogHelperFactory.CaptureOneError",
                      "Unable to create the CaptureOne helper because of an error",
                      "CatalogHelper Error reason when the CaptureOne helper cannot be created");
    if (is(e, CatalogType::captureOneSession()))
        return orFail(make(R::CaptureOneSessionHelper, parentURL(path), configuration),
                      "CatalogHelperFactory.CaptureOneSessionError",
                      "Unable to create the CaptureOne Session helper because of an error.",
                      "CatalogHelper Error reason when the CaptureOne Session helper cannot be created");
    if (is(e, CatalogType::lightroom()))
        return orFail(make(R::LightroomCatalogHelper, url, configuration), "CatalogHelperFactory.LightroomError",
                      "Unable to create the Lightroom helper because of an error.",
                      "CatalogHelper Error reason when the Lightroom helper cannot be created");
    if (is(e, CatalogType::luminar4()))
        return orFail(make(R::LuminarCatalogHelper, url, configuration), "CatalogHelperFactory.Luminar4Error",
                      "Unable to create the Luminar4 helper because of an error",
                      "CatalogHelper Error reason when the Luminar 4 helper cannot be created");
    if (is(e, CatalogType::luminarAI()))
        return orFail(make(R::LuminarAICatalogHelper, url, configuration), "CatalogHelperFactory.LuminarAIError",
                      "Unable to create the Luminar AI helper because of an error",
                      "CatalogHelper Error reason when the Luminar AI helper cannot be created");
    if (is(e, CatalogType::luminarNeo()))
        return orFail(make(R::LuminarNeoCatalogHelper, url, configuration), "CatalogHelperFactory.LuminarNeoError",
                      "Unable to create the Luminar Neo helper because of an error",
                      "CatalogHelper Error reason when the Luminar Neo helper cannot be created");
    if (is(e, CatalogType::iViewMedia()))
        return orFail(make(R::IVCatalogHelper, path, configuration), "CatalogHelperFactory.IViewError",
                      "Unable to create the iViewMedia helper because of an error",
                      "CatalogHelper Error reason when the iViewMedia helper cannot be created");
    if (is(e, CatalogType::mediaPro()))
        return orFail(make(R::MediaProCatalogHelper, path, configuration), "CatalogHelperFactory.MediaProError",
                      "Unable to create the PhaseOne MediaPro helper because of an error",
                      "Unable to create the PhaseOne MediaPro helper because of an error");
    throw CatalogError::unsupportedCatalogType();
}

} // namespace CatalogKit
