#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Log.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

using CatalogKit::CatalogType;

namespace {

std::shared_ptr<Platform::Logger> systemLog() {
    static const auto logger = Platform::Log::logger("io.tavik.CatalogDeletion.CatalogDeletionCommandHandler");
    return logger;
}

std::string pathOf(const std::string& url) {
    auto path = Persistence::FileURL::path(url);
    return path ? path->string() : url;
}

} // namespace

CatalogDeletionCommandHandler::CatalogDeletionCommandHandler(std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                                                             AutomatorMaker makeAutomator)
    : catalogReaderCache_(std::move(catalogReaderCache)), makeAutomator_(std::move(makeAutomator)) {}

std::shared_ptr<CatalogKit::CatalogAutomator>
CatalogDeletionCommandHandler::defaultAutomator(const CatalogType& kind, const std::string& catalogPath,
                                                const std::string& /*catalogUrl*/) {
    std::error_code ec;
    if (!std::filesystem::exists(catalogPath, ec))
        return nullptr;
    if (kind == CatalogType::fileSystem())
        return std::make_shared<CatalogKit::FinderCatalogAutomator>(catalogPath);
    if (kind == CatalogType::newApplePhotos())
        return std::make_shared<CatalogKit::NewApplePhotosCatalogAutomator>(catalogPath);
    if (kind == CatalogType::lightroom())
        return std::make_shared<CatalogKit::LightroomCatalogAutomator>(catalogPath);
    if (kind == CatalogType::captureOne() || kind == CatalogType::captureOneSession())
        return std::make_shared<CatalogKit::CaptureOneCatalogAutomator>(catalogPath, kind);
    return nullptr;
}

CatalogDeletionCommandHandler::Result CatalogDeletionCommandHandler::execute(const PropagateCatalogDeletionCommand& command) {
    const auto failed = [&](const std::string& error) {
        return Result::failure(CatalogDeletionPropagatedFailedEvent(command.catalogUrl, command.sourceUuid, error));
    };
    try {
        auto reader = catalogReaderCache_->catalogReader(command.catalogUrl);
        if (!reader || !reader->catalogHelper())
            throw HandlerError::plain("noCachedCatalogHelper");
        const auto& helper = reader->catalogHelper();
        const auto kind = helper->getCatalogType();
        const auto catalogPath = pathOf(command.catalogUrl);
        auto automator = makeAutomator_ ? makeAutomator_(kind, catalogPath, command.catalogUrl) : nullptr;
        if (!automator) {
            auto result = failed("NotImplemented");
            publish(result);
            return result;
        }
        CatalogKit::DeletionCounts counts;
        // A folder catalog's versions are its files: told to keep the master
        // files, there is nothing on disk to remove.
        if (command.deleteMasterFile || !(kind == CatalogType::fileSystem()))
            counts = automator->applyDeletionFor(helper, command.mastersExternalIds, command.versionsExternalIds,
                                                 command.deleteMasterFile, [](double, double) {});
        if (counts.failedCount > 0)
            CatalogKit::catalogKitLogger()->error("[CatalogDeletion] {} file(s) could not be moved to the trash in {}",
                                                  counts.failedCount, catalogPath);
        systemLog()->info("Sucessfully move picture in trash for {}", command.catalogUrl);
        auto result = Result::success(CatalogDeletionPropagatedSuccessEvent(
            command.catalogUrl, command.sourceUuid, counts.trashedCount + counts.deletedCount, counts.failedCount));
        publish(result);
        return result;
    } catch (...) {
        const auto description = errorText(std::current_exception());
        systemLog()->error("An error occur during CatalogDeletion: {}", description);
        CatalogKit::catalogKitLogger()->error("[CatalogDeletion] Deletion failed in {}: {}", pathOf(command.catalogUrl),
                                              description);
        auto result = failed("CantDeleteVersion(error: \"" + description + "\")");
        try {
            publish(result);
        } catch (...) {
            // The failure is still returned.
        }
        return result;
    }
}

} // namespace SourceIngestion
