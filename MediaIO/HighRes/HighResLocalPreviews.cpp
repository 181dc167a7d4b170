/*
 * Builds high-resolution previews through a catalog's automator and stores them as HEIC files
 * under the locations the thumbnail URL manager gives. The automator exports into a temporary
 * folder per source; each exported file is then decoded, written to its preview location and
 * deleted. The remaining methods look up, load or delete what was stored, and without a URL
 * manager they find nothing. File system errors are taken as error codes, so a failed clean-up
 * does not stop a build.
 */
#include <algorithm>
#include <map>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "Core/FileHelpers/FileHelpers.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {
namespace {

namespace fs = std::filesystem;

// A null automator counts as one without the feature, so callers can pass the factory's result
// straight in.
bool offersPreviews(const std::shared_ptr<CatalogKit::CatalogAutomator>& automator) {
    if (!automator)
        return false;
    auto features = automator->features();
    return std::find(features.begin(), features.end(), CatalogKit::AutomationFeatures::BuildHightResPreview) !=
           features.end();
}

} // namespace

fs::path HighResService::localHighresExportFolder(std::int64_t sourceId) {
    return fs::path(Core::FileHelpers::realHomeDirectory()) / "Pictures" / ".QuilloC1HigreshPreview" /
           ("highres-" + std::to_string(sourceId));
}

std::vector<std::string> HighResService::buildLocalHighresIfPossible(const std::vector<LocalHighresRequest>& requests,
                                                                     std::optional<std::int64_t> sourceId,
                                                                     const std::string& catalogPath) const {
    // Without a source id the factory is not called; the null automator then fails the test below.
    auto automator = sourceId ? automatorFactory_(catalogPath) : nullptr;
    if (!sourceId || !offersPreviews(automator)) {
        logger_->error("HighRes | Not supported to create a Highres Preview for source: {}", catalogPath);
        return {};
    }
    auto exportFolder = localHighresExportFolder(*sourceId);
    std::error_code ec;
    // Emptied before each build so files left by an earlier run cannot mix with the new exports.
    // Two builds for the same source at once would delete each other's files.
    fs::remove_all(exportFolder, ec);
    fs::create_directories(exportFolder, ec);

    std::vector<std::string> variantIds;
    std::map<std::string, std::optional<std::string>> uuidOfVariant;
    for (const auto& [externalId, internalUuid] : requests)
        if (externalId) {
            // A repeated external id is passed on twice, while the map keeps the uuid of its last
            // request. Requests without an external id are skipped but still count in the totals
            // logged below.
            variantIds.push_back(*externalId);
            uuidOfVariant[*externalId] = internalUuid;
        }

    std::vector<std::string> written, exported;
    for (const auto& [variantId, exportedPath] : automator->buildHightResPreview(variantIds, exportFolder.string(),
                                                                                std::nullopt)) {
        exported.push_back(exportedPath);
        auto image = HighResFiles::firstImage(exportedPath);
        auto uuid = uuidOfVariant.find(variantId);
        std::optional<fs::path> location;
        // The uuid may be missing in two ways: the automator returned a variant that was not
        // requested, or the request had no internal uuid. Both must be ruled out before the
        // dereference in the next line.
        if (image && uuid != uuidOfVariant.end() && uuid->second && thumbnailUrlManager_)
            location = thumbnailUrlManager_->previewURL(*sourceId, *uuid->second);
        if (location) {
            // Written under a temporary name and renamed, so an older preview
            // stays whole until the new one is complete.
            if (image->writeImage(*location, "public.heic", true, 0.8, true))
                written.push_back(*uuid->second);
        } else {
            logger_->error("HighRes | Failed to create image from: {}", exportedPath);
        }
    }
    logger_->debug("HighRes | Highres Preview get {} images for {} representations in source: {}", exported.size(),
                   requests.size(), catalogPath);
    if (exported.empty())
        logger_->error("HighRes | Failed to build Highres Previews for {} representations in source: {}",
                       requests.size(), catalogPath);
    // Runs after the loop over all exported paths, including those that could not be decoded or
    // stored. remove returns false without an error when the file is already gone, hence the two
    // conditions.
    for (const auto& path : exported) {
        std::error_code removeError;
        if (!fs::remove(path, removeError) || removeError)
            logger_->error("HighRes | Failed to delete tmp file: {}", path);
    }
    return written;
}

bool HighResService::canBuildLocalHighres(const std::string& atSourcePath) const {
    std::error_code ec;
    if (!fs::exists(atSourcePath, ec))
        return false;
    return offersPreviews(automatorFactory_(atSourcePath));
}

bool HighResService::localHighresFolderExists(std::optional<std::int64_t> forSourceId) const {
    if (!forSourceId || !thumbnailUrlManager_)
        return false;
    auto folder = thumbnailUrlManager_->previewFolderURL(*forSourceId);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing folder.
    return folder && fs::exists(fs::symlink_status(*folder, ec));
}

void HighResService::deleteLocalHighresFolder(std::optional<std::int64_t> forSourceId) const {
    if (!forSourceId || !thumbnailUrlManager_)
        return;
    if (auto folder = thumbnailUrlManager_->previewFolderURL(*forSourceId)) {
        std::error_code ignored;
        // remove_all deletes a symbolic link itself and leaves its target alone.
        fs::remove_all(*folder, ignored);
    }
}

Core::CGImageRef HighResService::getLocalHighresImage(std::int64_t sourceId, const std::string& internalUuid) const {
    if (!thumbnailUrlManager_)
        return nullptr;
    auto url = thumbnailUrlManager_->previewURL(sourceId, internalUuid);
    return url ? HighResFiles::firstImage(url->string()) : nullptr;
}

} // namespace MediaIO
