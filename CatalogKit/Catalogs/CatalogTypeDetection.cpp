#include <mutex>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Workspace/Workspace.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

bool hasDirectoryForm(const fs::path& url) {
    const auto& text = url.native();
    return !text.empty() && text.back() == '/';
}

// The path without trailing slashes.
fs::path withoutTrailingSlash(const fs::path& url) {
    auto text = url.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The text after the last "." of the last component, without the dot.
std::string pathExtension(const fs::path& url) {
    auto name = withoutTrailingSlash(url).filename().native();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

struct DetectorSlot {
    std::mutex mutex;
    CatalogType::GooglePhotosExportDetector detector;
};

DetectorSlot& detectorSlot() {
    static DetectorSlot slot;
    return slot;
}

std::optional<CatalogType> plainFolderKind(const fs::path& url) {
    auto extension = pathExtension(url);
    if (CatalogType::packageExtensions().count(extension))
        if (auto kind = CatalogType::fromFileExtension(extension))
            return kind;
    if (CatalogType::isCaptureOneSessionFolder(url))
        return CatalogType::captureOneSession();
    return CatalogType::fileSystem();
}

} // namespace

std::optional<CatalogType> CatalogType::fromFileExtension(const std::string& e) {
    if (e == "aplibrary" || e == "migratedaplibrary")
        return aperture();
    if (e == "lrcat")
        return lightroom();
    if (e == "migratedphotoslibrary")
        return photosLegacy();
    if (e == "cocatalog" || e == "cocatalogdb")
        return captureOne();
    if (e == "cosessiondb")
        return captureOneSession();
    if (e == "luminar")
        return luminar4();
    if (e == "luminarai")
        return luminarAI();
    if (e == "luminarneo")
        return luminarNeo();
    if (e == "ivc")
        return iViewMedia();
    if (e == "mpcatalog")
        return mediaPro();
    if (e == "photoslibrary")
        return newApplePhotos();
    if (e == "fcpbundle")
        return finalCutPro();
    if (e == "imovielibrary")
        return iMovie();
    if (e == "prproj")
        return premierePro();
    return std::nullopt;
}

std::optional<CatalogType> CatalogType::fromCatalogURL(const fs::path& url) {
    if (!hasDirectoryForm(url))
        return fromFileExtension(pathExtension(url));
    if (Platform::Workspace().isFilePackage(withoutTrailingSlash(url)))
        return fromFileExtension(pathExtension(url));
    return plainFolderKind(url);
}

std::optional<CatalogType> CatalogType::fromCatalogURL(const fs::path& url, const ResourceValues& values) {
    if (!values.isDirectory.value_or(false))
        return fromFileExtension(pathExtension(url));
    if (values.isPackage.value_or(false))
        return fromFileExtension(pathExtension(url));
    return plainFolderKind(url);
}

std::optional<CatalogType> CatalogType::fromPackageURL(const fs::path& url) {
    auto extension = pathExtension(url);
    if (!packageExtensions().count(extension))
        return std::nullopt;
    return fromFileExtension(extension);
}

bool CatalogType::isCaptureOneSessionFolder(const fs::path& url) {
    if (!hasDirectoryForm(url))
        return false;
    const auto folder = withoutTrailingSlash(url);
    std::error_code ec;
    if (fs::exists(folder / (folder.filename().native() + ".cosessiondb"), ec))
        return true;
    fs::directory_iterator entries(folder, ec);
    if (ec) {
        catalogKitLogger()->error(
            "isCaptureOneSessionFolder(url:) Can't Parse folder to find CaptureOneSession");
        return false;
    }
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().native();
        if (name.empty() || name.front() == '.')
            continue;
        if (pathExtension(entry.path()) == "cosessiondb")
            return true;
    }
    return false;
}

void CatalogType::setGooglePhotosExportDetector(GooglePhotosExportDetector detector) {
    auto& slot = detectorSlot();
    std::lock_guard lock(slot.mutex);
    slot.detector = std::move(detector);
}

std::pair<bool, std::optional<std::string>> CatalogType::isGooglePhotosExport(const std::string& folderPath) {
    GooglePhotosExportDetector detector;
    {
        auto& slot = detectorSlot();
        std::lock_guard lock(slot.mutex);
        detector = slot.detector;
    }
    if (!detector)
        return {false, std::nullopt};
    return detector(withoutTrailingSlash(folderPath).native());
}

std::pair<std::optional<FSType>, std::optional<fs::path>> CatalogType::folderKind(const fs::path& url) {
    auto kind = fromCatalogURL(url);
    if (!kind || *kind != fileSystem())
        return {std::nullopt, std::nullopt};
    GooglePhotosExportDetector detector;
    {
        auto& slot = detectorSlot();
        std::lock_guard lock(slot.mutex);
        detector = slot.detector;
    }
    if (!detector)
        return {FSType::Finder, std::nullopt};
    auto [isExport, photoFolder] = detector(withoutTrailingSlash(url).native());
    if (!isExport)
        return {FSType::Finder, std::nullopt};
    if (!photoFolder)
        return {FSType::GooglePhoto, std::nullopt};
    return {FSType::GooglePhoto, fs::path(*photoFolder)};
}

} // namespace CatalogKit
