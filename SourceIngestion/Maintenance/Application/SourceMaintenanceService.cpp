/*
 * Works out which folder sources lie inside another one's folder, and takes a source apart: rows,
 * media folders and cloud account. Containment is decided on path text alone, so both sides are
 * first brought to one form by pathOf and standardised and then compared by prefix. In cleanup an
 * error from the repository reaches the caller, while errors from the folder store are swallowed
 * by quietly. Releasing a cloud account goes through a CatalogReader, which the caller supplies or
 * the factory builds.
 */
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceRepository.h"
#include "SourceIngestion/Maintenance/Application/SourceMediaFolders.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using Persistence::Source;
using Persistence::SourceStatus;
using Persistence::SourceSubType;
using Persistence::SourceType;

namespace {

// Text that does not convert as a file URL is taken to be a path already and returned unchanged.
std::string pathOf(const std::string& url) {
    if (auto path = CatalogKit::pathOfFileURLText(url))
        return path->string();
    return url;
}

// Every "//" becomes "/", as often as it occurs.
std::string replacingDoubleSlashes(const std::string& text) {
    // Each character is compared with the last one kept, not the last one read, so a run of any
    // length shrinks in one pass: "/a///b" gives "/a/b".
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out.push_back(c);
    return out;
}

// The path as a file URL from a path alone would give it: a trailing "/"
// exactly when an existing folder is there.
std::string standardised(const std::string& path, bool asDirectory) {
    // The clean-up is textual and resolves no symbolic links. "/a/./b/" becomes "/a/b/", then
    // "/a/b", and gets its "/" back when asDirectory is set or the folder exists. The size check
    // keeps the root "/" from being stripped to nothing.
    auto text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // With the error_code overload a missing or unreadable path counts as "not a folder" instead
    // of throwing.
    std::error_code ec;
    if (asDirectory || fs::is_directory(text, ec))
        text += "/";
    return text;
}

// Folder removals never fail the maintenance that asks for them.
template <typename F> void quietly(F&& work) {
    // Catches everything, also what does not derive from std::exception, and leaves no trace in
    // the log.
    try {
        work();
    } catch (...) {
    }
}

} // namespace

// Decides on both sides of containedSources, so a type left out here neither contains other
// sources nor is contained.
bool isFolderSource(const Source& source) {
    return source.type == SourceType::Finder || source.type == SourceType::GooglePhotos ||
           source.type == SourceType::iMovie;
}

SourceMaintenanceService::SourceMaintenanceService(std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                                                   std::shared_ptr<SourceMediaFolders> thumbnailService,
                                                   std::shared_ptr<CloudSourceService> cloudSourceService,
                                                   std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                                                   std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository)
    : catalogReaderFactory_(std::move(catalogReaderFactory)), thumbnailService_(std::move(thumbnailService)),
      cloudSourceService_(std::move(cloudSourceService)), sharedSourceRepository_(std::move(sharedSourceRepository)),
      sourceMaintenanceRepository_(std::move(sourceMaintenanceRepository)) {}

// Gives an empty list for a Workfolder and for anything that is not a folder source.
std::vector<Source> SourceMaintenanceService::containedSources(const Source& of) const {
    if (!isFolderSource(of) || of.sourceSubType == SourceSubType::Workfolder)
        return {};
    std::error_code ec;
    // Resolves symbolic links in the part of the path that exists and tolerates a missing rest. On
    // an error the unresolved path is used.
    auto container = fs::weakly_canonical(pathOf(of.url), ec);
    if (ec)
        container = pathOf(of.url);
    // The closing "/" makes the prefix end at a folder boundary: "/Photos/2023/" matches
    // "/Photos/2023/May" but not "/Photos/2023-old".
    const auto containerText = standardised(container.string(), true);
    std::vector<Source> contained;
    for (const auto& candidate : sharedSourceRepository_->allSources()) {
        if (candidate.status == SourceStatus::deleted)
            continue;
        // A UserSource takes in every subtype but Workfolder; a container of another subtype takes
        // in only HiddenManagedSource.
        const bool kept = of.sourceSubType == SourceSubType::UserSource
                              ? candidate.sourceSubType != SourceSubType::Workfolder
                              : candidate.sourceSubType == SourceSubType::HiddenManagedSource;
        if (!kept || candidate.id == of.id || !isFolderSource(candidate))
            continue;
        if (standardised(replacingDoubleSlashes(pathOf(candidate.url)), false).starts_with(containerText))
            contained.push_back(candidate);
    }
    return contained;
}

void SourceMaintenanceService::cleanup(const Source& source) {
    // Checked before anything is removed, because the folder removals below dereference the id.
    if (!source.id)
        throw Errors::sourceWithoutId();
    sourceMaintenanceRepository_->cleanup(source);
    if (!thumbnailService_)
        return;
    // Each removal has its own quietly, so a failure in one does not skip the next.
    quietly([&] { thumbnailService_->removeThumbnailFolder(*source.id); });
    quietly([&] { thumbnailService_->removePreviewFolder(*source.id); });
    quietly([&] { thumbnailService_->removeVideoFolders(source.internalUuid()); });
}

void SourceMaintenanceService::pruneOrphanedSourceVolumes() { sourceMaintenanceRepository_->pruneOrphanedSourceVolumes(); }

void SourceMaintenanceService::removeCloudResources(const Source& source, CatalogReader& reader) {
    if (!source.isCloudSource())
        return;
    // helper has to outlive authorization, which is a plain pointer into the same object. A null
    // helper makes the cast null and ends in the early return.
    auto helper = reader.catalogHelper();
    auto* authorization = dynamic_cast<HasUserAuthorization*>(helper.get());
    if (!authorization || !dynamic_cast<HasDownloadableMedias*>(helper.get()))
        return;
    // Credentials are loaded before authCredential is asked for them below.
    if (cloudSourceService_)
        cloudSourceService_->loadCredentials(reader, source);
    // The record is needed to find the account's media folder, so this comes before deauthorize.
    // Without a credential or a folder store only the deauthorization is done.
    if (auto credential = authorization->authCredential(); credential && thumbnailService_) {
        Persistence::SourceCredential record;
        record.userId = credential->userId;
        record.accessToken = credential->accessToken;
        record.expiration = credential->expiration;
        record.sourceId = source.id;
        quietly([&] { thumbnailService_->removeCloudMediaFolder(source.type, record); });
    }
    // Not wrapped in quietly: an error here reaches the caller.
    reader.deauthorize();
}

void SourceMaintenanceService::removeCloudResources(const Source& source) {
    if (!catalogReaderFactory_)
        throw std::runtime_error("no catalog reader factory");
    auto reader = catalogReaderFactory_->catalogReader(source);
    removeCloudResources(source, *reader);
}

} // namespace SourceIngestion
