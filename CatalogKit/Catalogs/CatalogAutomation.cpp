#include "CatalogKit/Catalogs/CatalogAutomation.h"

#include <system_error>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderDeletion.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CatalogKit {
namespace fs = std::filesystem;

std::string rawValue(ApplicationView view) {
    switch (view) {
    case ApplicationView::survey: return "survey";
    case ApplicationView::grid: return "grid";
    case ApplicationView::filmstrip: return "filmstrip";
    }
    return "grid";
}

CatalogAutomatorError::CatalogAutomatorError(Code code, std::string message, fs::path url)
    : Platform::QuilloError(message.empty() ? "NotImplemented" : message), code_(code), message_(std::move(message)),
      url_(std::move(url)) {}

CatalogAutomatorError CatalogAutomatorError::CantOpenCatalog(fs::path url, std::string error) {
    return CatalogAutomatorError(Code::CantOpenCatalog, std::move(error), std::move(url));
}
CatalogAutomatorError CatalogAutomatorError::IngestionError(std::string text) {
    return CatalogAutomatorError(Code::IngestionError, std::move(text));
}
CatalogAutomatorError CatalogAutomatorError::DeleteInCatalogError(std::string text) {
    return CatalogAutomatorError(Code::DeleteInCatalogError, std::move(text));
}
CatalogAutomatorError CatalogAutomatorError::BuildHihResPreviewError(std::string text) {
    return CatalogAutomatorError(Code::BuildHihResPreviewError, std::move(text));
}
CatalogAutomatorError CatalogAutomatorError::NotImplemented() {
    return CatalogAutomatorError(Code::NotImplemented, {});
}

void CatalogAutomator::ingestNewMasterFiles(const std::vector<MasterToIngest>&,
                                            const std::function<void(const AutomatorResult&)>& completion) {
    if (completion)
        completion(CatalogAutomatorError::NotImplemented());
}

void CatalogAutomator::applyDeletionFor(std::shared_ptr<CatalogHelper> catalogHelper,
                                        std::vector<std::string> mastersUUID, std::vector<std::string> versionsUUID,
                                        bool shouldDeleteMasterFiles,
                                        std::function<void(const AutomatorResult&)> completion,
                                        DeletionProgress progress) {
    auto self = shared_from_this();
    Platform::DispatchQueue::global().async([self, catalogHelper, mastersUUID, versionsUUID, shouldDeleteMasterFiles,
                                             completion, progress] {
        AutomatorResult result = self->catalogPath();
        try {
            self->applyDeletionFor(catalogHelper, mastersUUID, versionsUUID, shouldDeleteMasterFiles, progress);
        } catch (const std::exception& error) {
            result = CatalogAutomatorError::DeleteInCatalogError(error.what());
        }
        if (completion)
            completion(result);
    });
}

void CatalogAutomator::createAlbum(const std::string&, const std::vector<std::string>&) {
    throw CatalogAutomatorError::NotImplemented();
}

void CatalogAutomator::selectAllImages(const std::vector<std::string>&, std::optional<ApplicationView>) {
    throw CatalogAutomatorError::NotImplemented();
}

std::vector<std::pair<std::string, std::string>>
CatalogAutomator::buildHightResPreview(const std::vector<std::string>&, const std::string&, std::optional<int>) {
    throw CatalogAutomatorError::NotImplemented();
}

FinderCatalogAutomator::FinderCatalogAutomator(std::string catalogPath, Platform::Trash trash)
    : catalogPath_(std::move(catalogPath)), trash_(std::move(trash)) {}

namespace {

bool isInside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    auto canonicalFolder = fs::weakly_canonical(folder, ec);
    auto canonicalFile = fs::weakly_canonical(file, ec);
    if (ec)
        return false;
    auto relative = canonicalFile.lexically_relative(canonicalFolder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

DeletionCounts FinderCatalogAutomator::applyDeletionFor(const std::shared_ptr<CatalogHelper>& catalogHelper,
                                                        const std::vector<std::string>& mastersUUID,
                                                        const std::vector<std::string>& versionsUUID,
                                                        bool /*shouldDeleteMasterFiles*/,
                                                        const DeletionProgress& progress) {
    std::vector<std::optional<std::string>> files;
    auto* masters = dynamic_cast<HasMasters*>(catalogHelper.get());
    auto* versions = dynamic_cast<HasVersions*>(catalogHelper.get());
    for (const auto& uuid : mastersUUID) {
        auto master = masters ? masters->master(uuid) : nullptr;
        files.push_back(master ? master->masterPath() : std::nullopt);
    }
    for (const auto& uuid : versionsUUID) {
        auto version = versions ? versions->version(uuid) : nullptr;
        files.push_back(version ? version->masterPath() : std::nullopt);
    }
    DeletionCounts counts;
    const FinderFileRemover remover(FinderFileRemover::defaultOptions(trash_));
    const double steps = double(files.size());
    double step = 0;
    for (const auto& file : files) {
        step += 1;
        std::error_code ec;
        if (!file || !isInside(*file, catalogPath_) || !fs::exists(fs::symlink_status(*file, ec))) {
            ++counts.failedCount;
        } else {
            // Master files go to the trash; nothing is deleted for good
            // without the user's explicit consent, which this request lacks.
            const auto result = remover.removeItemFromDisk(*file);
            switch (result.kind) {
            case DeletionResult::Kind::trashed:
                ++counts.trashedCount;
                break;
            case DeletionResult::Kind::deleted:
                ++counts.deletedCount;
                break;
            case DeletionResult::Kind::alreadyGone:
                break;
            case DeletionResult::Kind::failed:
                catalogKitLogger()->warning("Failed to move {} to the trash: {}", *file, result.reason);
                ++counts.failedCount;
                break;
            }
        }
        if (progress)
            progress(step, steps);
    }
    return counts;
}

UnsupportedApplicationAutomator::UnsupportedApplicationAutomator(std::string catalogPath, CatalogType type,
                                                                 std::vector<AutomationFeatures> features)
    : catalogPath_(std::move(catalogPath)), type_(std::move(type)), features_(std::move(features)) {}

void UnsupportedApplicationAutomator::ingestNewMasterFiles(const std::vector<MasterToIngest>&,
                                                           const std::function<void(const AutomatorResult&)>& completion) {
    if (completion)
        completion(CatalogAutomatorError::IngestionError(std::string("Importing into ") + type_.name() + " is " +
                                                         notSupportedOnThisSystem));
}

DeletionCounts UnsupportedApplicationAutomator::applyDeletionFor(const std::shared_ptr<CatalogHelper>&,
                                                                 const std::vector<std::string>&,
                                                                 const std::vector<std::string>&, bool,
                                                                 const DeletionProgress&) {
    throw CatalogAutomatorError::DeleteInCatalogError(std::string("Deleting in ") + type_.name() + " is " +
                                                      notSupportedOnThisSystem);
}

void UnsupportedApplicationAutomator::createAlbum(const std::string&, const std::vector<std::string>&) {
    throw CatalogAutomatorError::CantOpenCatalog(catalogPath_, std::string("Creating albums in ") + type_.name() +
                                                                   " is " + notSupportedOnThisSystem);
}

void UnsupportedApplicationAutomator::selectAllImages(const std::vector<std::string>&, std::optional<ApplicationView>) {
    throw CatalogAutomatorError::CantOpenCatalog(catalogPath_, std::string("Selecting images in ") + type_.name() +
                                                                   " is " + notSupportedOnThisSystem);
}

std::vector<std::pair<std::string, std::string>>
UnsupportedApplicationAutomator::buildHightResPreview(const std::vector<std::string>&, const std::string&,
                                                      std::optional<int>) {
    throw CatalogAutomatorError::BuildHihResPreviewError(std::string("Rendering previews in ") + type_.name() +
                                                         " is " + notSupportedOnThisSystem);
}

LightroomCatalogAutomator::LightroomCatalogAutomator(std::string catalogPath)
    : UnsupportedApplicationAutomator(std::move(catalogPath), CatalogType::lightroom(),
                                      {AutomationFeatures::IngestNewMasters, AutomationFeatures::DeleteVersions,
                                       AutomationFeatures::CreateAlbum, AutomationFeatures::SelectAllImages}) {}

CaptureOneCatalogAutomator::CaptureOneCatalogAutomator(std::string catalogPath, CatalogType type)
    : UnsupportedApplicationAutomator(std::move(catalogPath), std::move(type),
                                      {AutomationFeatures::IngestNewMasters, AutomationFeatures::DeleteVersions,
                                       AutomationFeatures::CreateAlbum, AutomationFeatures::SelectAllImages,
                                       AutomationFeatures::BuildHightResPreview}) {}

NewApplePhotosCatalogAutomator::NewApplePhotosCatalogAutomator(std::string catalogPath, AuthorizationProvider provider,
                                                               Deleter deleter)
    : UnsupportedApplicationAutomator(std::move(catalogPath), CatalogType::newApplePhotos(),
                                      {AutomationFeatures::DeleteVersions}),
      provider_(std::move(provider)), deleter_(std::move(deleter)) {}

DeletionCounts NewApplePhotosCatalogAutomator::applyDeletionFor(const std::shared_ptr<CatalogHelper>& helper,
                                                                const std::vector<std::string>& masters,
                                                                const std::vector<std::string>& versionsUUID,
                                                                bool shouldDeleteMasterFiles,
                                                                const DeletionProgress& progress) {
    auto status = provider_ ? provider_() : std::nullopt;
    if (!status || !deleter_)
        return UnsupportedApplicationAutomator::applyDeletionFor(helper, masters, versionsUUID,
                                                                 shouldDeleteMasterFiles, progress);
    if (*status != 3) {
        catalogKitLogger()->error("Photos library access is not granted (status {}), no asset deleted.", *status);
        throw CantDeleteVersion("Photos library access is not granted");
    }
    return deleter_(versionsUUID);
}

void NewApplePhotosCatalogAutomator::createAlbum(const std::string&, const std::vector<std::string>&) {
    throw CatalogAutomatorError::NotImplemented();
}

std::shared_ptr<CatalogAutomator> CatalogAutomatorFactory::automator(const std::string& path) {
    auto kind = CatalogType::fromCatalogURL(fs::path(path)).value_or(CatalogType::fileSystem());
    std::error_code ec;
    if (kind == CatalogType::fileSystem())
        return fs::exists(path, ec) ? std::make_shared<FinderCatalogAutomator>(path) : nullptr;
    if (kind == CatalogType::captureOne() || kind == CatalogType::captureOneSession())
        return fs::exists(path, ec) ? std::make_shared<CaptureOneCatalogAutomator>(path, kind) : nullptr;
    if (kind == CatalogType::newApplePhotos())
        return fs::exists(path, ec) ? std::make_shared<NewApplePhotosCatalogAutomator>(path) : nullptr;
    if (kind == CatalogType::lightroom())
        return fs::is_regular_file(path, ec) ? std::make_shared<LightroomCatalogAutomator>(path) : nullptr;
    return nullptr;
}

} // namespace CatalogKit
