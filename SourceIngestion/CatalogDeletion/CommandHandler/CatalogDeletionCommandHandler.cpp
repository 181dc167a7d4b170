/*
 * Turns one propagation command into a call on the automator that matches the catalog's kind.
 * execute takes the open helper from the reader cache, so a reader for the url has to be there
 * beforehand. For folders it first trims the id lists so that shared master files stay. Files that
 * could not be moved still give a success event, which carries their number; a failure event means
 * the command as a whole did not go through.
 */
#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"

#include <filesystem>
#include <set>
#include <vector>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CatalogKit/Catalogs/CatalogEntities.h"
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
    // A function static, so the logger is created at the first call and not during static
    // initialization.
    static const auto logger = Platform::Log::logger("io.tavik.CatalogDeletion.CatalogDeletionCommandHandler");
    return logger;
}

// A folder catalog's automator moves the file of every master and version it
// is given. A master file that still backs a version outside the deletion
// must stay, so such masters and their versions are left out.
void keepSharedFiles(CatalogKit::CatalogHelper& helper, std::vector<std::string>& masters,
                     std::vector<std::string>& versions) {
    // A helper without version support cannot tell what a master backs, so both lists are left
    // unchanged.
    auto* catalog = dynamic_cast<CatalogKit::HasVersions*>(&helper);
    if (!catalog)
        return;
    const std::set<std::string> deleted(versions.begin(), versions.end());
    std::set<std::string> kept;
    // True when at least one version of the master is outside the deletion. If the catalog does
    // not know the master or gives no version list, the answer is false and the master stays in
    // the deletion.
    auto stillBacksAVersion = [&](const std::string& masterId) {
        auto master = catalog->master(masterId);
        if (!master)
            return false;
        auto all = catalog->versions(*master);
        if (!all)
            return false;
        for (const auto& version : *all)
            if (version && !deleted.count(version->uuid()))
                return true;
        return false;
    };
    std::vector<std::string> keptMasters;
    for (const auto& id : masters) {
        if (stillBacksAVersion(id))
            kept.insert(id);
        else
            keptMasters.push_back(id);
    }
    std::vector<std::string> keptVersions;
    for (const auto& id : versions) {
        auto version = catalog->version(id);
        // A version shares the fate of its master, even when that master was not in the command,
        // hence the second test. Example: master M backs V1 and V2, and the command lists M and
        // V1. V2 is outside the deletion, so M is kept and V1 is dropped from the list too. An id
        // the catalog does not know passes through.
        if (version && (kept.count(version->masterUuid()) || stillBacksAVersion(version->masterUuid())))
            continue;
        keptVersions.push_back(id);
    }
    masters = std::move(keptMasters);
    versions = std::move(keptVersions);
}

// A url that does not convert to a path is used as it is.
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
    // An error while examining the path also reads as absent, so the catalog gets no automator.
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
    // Only builds the failure; each exit of execute publishes its own result.
    const auto failed = [&](const std::string& error) {
        return Result::failure(CatalogDeletionPropagatedFailedEvent(command.catalogUrl, command.sourceUuid, error));
    };
    try {
        // The reader stays in a local because helper may refer into it until the deletion is done.
        // A missing reader throws into the catch below and comes back as a failure.
        auto reader = catalogReaderCache_->catalogReader(command.catalogUrl);
        if (!reader || !reader->catalogHelper())
            throw HandlerError::plain("noCachedCatalogHelper");
        const auto& helper = reader->catalogHelper();
        const auto kind = helper->getCatalogType();
        const auto catalogPath = pathOf(command.catalogUrl);
        auto automator = makeAutomator_ ? makeAutomator_(kind, catalogPath, command.catalogUrl) : nullptr;
        // Published and returned here instead of thrown, so the error text stays plain and is not
        // wrapped in CantDeleteVersion.
        if (!automator) {
            auto result = failed("NotImplemented");
            publish(result);
            return result;
        }
        CatalogKit::DeletionCounts counts;
        // A folder catalog's versions are its files: told to keep the master
        // files, there is nothing on disk to remove.
        auto masters = command.mastersExternalIds;
        auto versions = command.versionsExternalIds;
        const bool folder = kind == CatalogType::fileSystem();
        if (folder)
            keepSharedFiles(*helper, masters, versions);
        // Other kinds run either way, and the flag tells their automator about the master files. A
        // folder runs only when the flag is set; otherwise counts keeps its initial state and the
        // command still succeeds.
        if (command.deleteMasterFile || !folder)
            counts = automator->applyDeletionFor(helper, masters, versions, command.deleteMasterFile,
                                                 [](double, double) {});
        if (counts.failedCount > 0)
            CatalogKit::catalogKitLogger()->error("[CatalogDeletion] {} file(s) could not be moved to the trash in {}",
                                                  counts.failedCount, catalogPath);
        systemLog()->info("Sucessfully move picture in trash for {}", command.catalogUrl);
        // Trashed and deleted files are added up: 3 trashed, 1 deleted and 2 failed are reported
        // as 4 and 2. The saga uses the failure number for sources other than Finder ones, for
        // which it looks at the disk instead.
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
        // The inner try keeps a throwing publisher from escaping execute, whose callers rely on
        // getting a result.
        try {
            publish(result);
        } catch (...) {
            // The failure is still returned.
        }
        return result;
    }
}

} // namespace SourceIngestion
