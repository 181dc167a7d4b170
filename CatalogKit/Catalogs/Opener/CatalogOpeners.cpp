#include "CatalogKit/Catalogs/Opener/CatalogOpeners.h"

#include <fstream>

#include <fmt/format.h>

#include "CatalogKit/Catalogs/CatalogApp.h"
#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CatalogKit/Catalogs/CatalogHelperFactory.h"
#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelper.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Platform/Workspace/Workspace.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

constexpr const char* lightroomBundle = "com.adobe.LightroomClassicCC7";
constexpr const char* apertureBundle = "com.apple.Aperture3";
constexpr const char* previewBundle = "com.apple.Preview";
constexpr const char* luminarAIBundle = "com.skylum.luminarAI";

std::string bundleOf(const CatalogType& type) {
    const auto* app = type.appType();
    return app ? app->bundleIdentifier() : std::string();
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isReadable(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        fs::directory_iterator it(path, ec);
        return !ec;
    }
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

template <typename Opener> std::shared_ptr<Opener> whenItExists(const std::string& path) {
    return exists(path) ? std::make_shared<Opener>(path) : nullptr;
}

std::string extensionOf(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

bool hasExtensionOf(const std::string& extension, const CatalogType& type) {
    return type.searchableExtension() && *type.searchableExtension() == extension;
}

} // namespace

void CatalogOpener::openVersions(const std::vector<std::string>& versionUuids, const std::optional<std::string>& extra,
                                 const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) {
    if (versionUuids.empty()) {
        completion(CatalogOpenError(CatalogOpenError::Code::failedToFindVersionForOpening));
        return;
    }
    openVersion(versionUuids.front(), extra, context, completion);
}

std::string CatalogOpenerActionStatus::description() const {
    const char* name = kind_ == Kind::Error ? "Error" : kind_ == Kind::OK ? "OK" : "AppIsAlreadyOpen";
    return fmt::format("{} (error = {})", name, error_.value_or("-"));
}

void PathCatalogOpener::completeUndriven(const char* bundleIdentifier, const CatalogOpenCompletion& completion) const {
    if (!Platform::Workspace().urlForApplication(bundleIdentifier)) {
        completion(CatalogOpenError(CatalogOpenError::Code::targetAppIsNotInstalled));
        return;
    }
    completion(CatalogOpenError(CatalogOpenError::Code::failedToOpenTheCatalog, std::string(notSupportedOnThisSystem)));
}

void PathCatalogOpener::completeWhenInstalled(const char* bundleIdentifier,
                                              const CatalogOpenCompletion& completion) const {
    if (Platform::Workspace().urlForApplication(bundleIdentifier))
        completion(_path);
    else
        completion(CatalogOpenError(CatalogOpenError::Code::targetAppIsNotInstalled));
}

#define QUILLO_OPENER_BASICS(Name, kind)                                                                     \
    std::shared_ptr<Name> Name::make(const std::string& path) { return whenItExists<Name>(path); }           \
    const CatalogType& Name::catalogType() const { return CatalogType::kind(); }

QUILLO_OPENER_BASICS(LightroomCatalogOpener, lightroom)
QUILLO_OPENER_BASICS(ApertureCatalogOpener, aperture)
QUILLO_OPENER_BASICS(FSCatalogOpener, fileSystem)
QUILLO_OPENER_BASICS(LuminarNeoCatalogOpener, luminarNeo)
QUILLO_OPENER_BASICS(Luminar4CatalogOpener, luminar4)
QUILLO_OPENER_BASICS(LuminarAICatalogOpener, luminarAI)
QUILLO_OPENER_BASICS(NewApplePhotosCatalogOpener, newApplePhotos)
QUILLO_OPENER_BASICS(CaptureOneCatalogOpener, captureOne)
QUILLO_OPENER_BASICS(CaptureOneSessionOpener, captureOneSession)
#undef QUILLO_OPENER_BASICS

void LightroomCatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                         const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeUndriven(lightroomBundle, completion);
}

void ApertureCatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                        const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeWhenInstalled(apertureBundle, completion);
}

void FSCatalogOpener::openVersion(const std::string&, const std::optional<std::string>&, const CatalogOpenContextPtr&,
                                  const CatalogOpenCompletion& completion) {
    completeWhenInstalled(previewBundle, completion);
}

void LuminarNeoCatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                          const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeUndriven(bundleOf(CatalogType::luminarNeo()).c_str(), completion);
}

void Luminar4CatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                        const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeUndriven(bundleOf(CatalogType::luminar4()).c_str(), completion);
}

// Which catalogs the application has open cannot be asked here.
bool Luminar4CatalogOpener::isCatalogOpenInApp() const { return false; }

void LuminarAICatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                         const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeUndriven(luminarAIBundle, completion);
}

bool LuminarAICatalogOpener::isCatalogOpenInApp() const { return false; }

void NewApplePhotosCatalogOpener::openVersion(const std::string&, const std::optional<std::string>&,
                                              const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    completeUndriven(bundleOf(CatalogType::newApplePhotos()).c_str(), completion);
}

void CaptureOneCatalogOpener::openVersion(const std::string& versionUuid, const std::optional<std::string>& extra,
                                          const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) {
    openVersions({versionUuid}, extra, context, completion);
}

void CaptureOneCatalogOpener::openVersions(const std::vector<std::string>& versionUuids,
                                           const std::optional<std::string>&, const CatalogOpenContextPtr&,
                                           const CatalogOpenCompletion& completion) {
    if (versionUuids.empty()) {
        completion(CatalogOpenError(CatalogOpenError::Code::failedToFindVersionForOpening));
        return;
    }
    completeUndriven(bundleOf(CatalogType::captureOne()).c_str(), completion);
}

void CaptureOneSessionOpener::openVersion(const std::string& versionUuid, const std::optional<std::string>& extra,
                                          const CatalogOpenContextPtr&, const CatalogOpenCompletion& completion) {
    openVersions({versionUuid}, extra, nullptr, completion);
}

void CaptureOneSessionOpener::openVersions(const std::vector<std::string>& versionUuids,
                                           const std::optional<std::string>&, const CatalogOpenContextPtr&,
                                           const CatalogOpenCompletion& completion) {
    if (versionUuids.empty()) {
        completion(CatalogOpenError(CatalogOpenError::Code::failedToFindVersionForOpening));
        return;
    }
    completeUndriven(bundleOf(CatalogType::captureOneSession()).c_str(), completion);
}

bool CaptureOneSessionOpener::isCatalogOpenInApp() const { return false; }

std::optional<fs::path> captureOneSessionFile(const fs::path& folder) {
    const auto& extension = CatalogType::captureOneSession().searchableExtension();
    if (!extension)
        return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == "." + *extension)
            return it->path();
    return std::nullopt;
}

CatalogOpenerPtr CatalogOpenerFactory::opener(const std::string& path) {
    if (!exists(path))
        throw CatalogError::cannotLoad(localizedText("CatalogHelperFactory.NoCatalogAtPath",
                                                     "No file at specified path.",
                                                     "CatalogHelper Error reason when there is no content at the "
                                                     "specified path"));
    if (!isReadable(path))
        throw CatalogError::insufficientFilePrivileges();
    const auto extension = extensionOf(path);
    std::error_code ec;
    if (Platform::Workspace().isFilePackage(path)) {
        if (hasExtensionOf(extension, CatalogType::migratedAperture()) || hasExtensionOf(extension, CatalogType::aperture()))
            return ApertureCatalogOpener::make(path);
        if (hasExtensionOf(extension, CatalogType::newApplePhotos()))
            return std::make_shared<NewApplePhotosCatalogOpener>(path);
        if (hasExtensionOf(extension, CatalogType::photosLegacy()))
            return nullptr;
        if (hasExtensionOf(extension, CatalogType::captureOne()))
            return CaptureOneCatalogOpener::make(path);
        throw CatalogError::unsupportedCatalogType();
    }
    if (fs::is_directory(path, ec)) {
        if (auto session = captureOneSessionFile(path))
            return CaptureOneSessionOpener::make(session->string());
    }
    if (hasExtensionOf(extension, CatalogType::lightroom()))
        return LightroomCatalogOpener::make(path);
    if (hasExtensionOf(extension, CatalogType::luminar4()))
        return Luminar4CatalogOpener::make(path);
    if (hasExtensionOf(extension, CatalogType::luminarAI()))
        return LuminarAICatalogOpener::make(path);
    if (hasExtensionOf(extension, CatalogType::luminarNeo()))
        return LuminarNeoCatalogOpener::make(path);
    if (hasExtensionOf(extension, CatalogType::captureOneSession()))
        return CaptureOneSessionOpener::make(path);
    if (ImageTypes::fromFileExtension(extension) == ImageType::Unknown)
        throw CatalogError::unsupportedCatalogType();
    return FSCatalogOpener::make(path);
}

CatalogOpenContextPtr openContext(const std::string& path, const std::vector<std::string>& versionUuids) {
    CatalogHelperPtr reader;
    auto release = [&] {
        if (auto database = std::dynamic_pointer_cast<GRDBDatabaseCatalogHelper>(reader))
            database->unLoad();
    };
    try {
        reader = CatalogHelperFactory::getCatalogHelper(path, {});
        auto* withContext = dynamic_cast<HasOpenContext*>(reader.get());
        if (!withContext)
            return nullptr;
        CatalogOpenContextPtr context;
        if (reader->load(CatalogLoadingHint::failable))
            context = withContext->openContext(versionUuids);
        release();
        return context;
    } catch (const std::exception& error) {
        catalogKitLogger()->error("Unable to compute the open context of {} version(s) in {}: {}", versionUuids.size(),
                                  path, error.what());
        release();
        return nullptr;
    }
}

CatalogOpenContextPtr openContext(const std::string& path, const std::string& versionUuid) {
    return openContext(path, std::vector<std::string>{versionUuid});
}

} // namespace CatalogKit
