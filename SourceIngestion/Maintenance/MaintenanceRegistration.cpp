/*
 * Tells the container how to build the maintenance, relink, preflight, statistics and export
 * objects of source ingestion. Factories fetch their collaborators from the resolver they are
 * given: what an object cannot work without is resolved outright, and what may be absent is
 * resolved optionally and passed on as null or replaced by a stand-down. Repositories and services
 * are registered under the shared scope, command handlers and the export saga without one. Two
 * local helpers adapt the thumbnail service and the catalog reader factory and cache to the
 * interfaces that maintenance and preflight expect.
 */
#include "SourceIngestion/Maintenance/MaintenanceRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Shared/CQRS/AnySchedulableCommand.h"
#include "Shared/Flux/Dispatcher.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"
#include "SourceIngestion/ExportRepresentation/ExportMetadata.h"
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"
#include "SourceIngestion/ExportRepresentation/ScheduleExportRepresentationsSaga.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/Maintenance/Application/QuilloCatalogMaintenanceService.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"
#include "SourceIngestion/Maintenance/CommandHandlers/MaintenanceCommandHandlers.h"
#include "SourceIngestion/Maintenance/CommandHandlers/VideoCleanUpCommandHandlers.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"
#include "SourceIngestion/Preflight/PreflightService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"
#include "SourceIngestion/Shared/Infrastructure/FinderIntegrityMigration.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SourceStatsService.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/SourceRelink/CommandHandlers/FinderSnapshotRefresh.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/SourceRelink/Infrastructure/RelinkCollaborators.h"
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"

namespace SourceIngestion {

namespace {

using App = CorePersistence::GRDBConnection;

// Requires the connection registered under the name "app". The one factory that can do without a
// database asks for it optionally instead of calling this.
std::shared_ptr<App> app(Platform::Resolver& r) { return r.resolve<App>("app"); }

// The thumbnail store's folder removals as source maintenance asks for them.
class ThumbnailServiceFolders final : public SourceMediaFolders {
public:
    // The service is used below without a null test; the SourceMediaFolders factory creates this
    // adapter only when it has one.
    explicit ThumbnailServiceFolders(std::shared_ptr<MediaIO::ThumbnailService> service) : service_(std::move(service)) {}
    void removeThumbnailFolder(std::int64_t sourceId) override { service_->removeThumbnailFolder(sourceId); }
    void removePreviewFolder(std::int64_t sourceId) override { service_->removePreviewFolder(sourceId); }
    // Proxy folders are found by the source's uuid, while thumbnail and preview folders go by its
    // numeric id.
    void removeVideoFolders(const std::string& uuid) override { service_->removeProxyFolder(uuid); }
    // The credential is left unnamed because it is not used. The source passed on is a fresh one
    // with only its type set, so the removal cannot depend on any other property of the real
    // source.
    void removeCloudMediaFolder(Persistence::SourceType type, const Persistence::SourceCredential&) override {
        Persistence::Source source;
        source.type = type;
        service_->removeCloudFolder(type, source);
    }
    SymLinksRepairResult repairThumbnailSymLinks() override {
        auto r = service_->repairThumbnailSymLinks();
        // The values are matched by position, so their order must follow the fields of
        // SymLinksRepairResult. With 10 valid, 2 repaired and 1 lost link the result is {10, 2,
        // 1}; a swap of two counts would still compile.
        return {r.validLinks, r.repairedLinks, r.nonRecoverableLinks};
    }

private:
    std::shared_ptr<MediaIO::ThumbnailService> service_;
};

// Bundles what the preflight catalog check needs to open and release readers. Both lambdas hold
// their collaborator by shared pointer, so they stay usable after the resolver call that made them
// has ended.
PreflightService::CatalogReaders catalogReaders(Platform::Resolver& r) {
    PreflightService::CatalogReaders readers;
    auto factory = r.resolveOptional<CatalogReaderFactory>();
    auto cache = r.resolveOptional<CatalogReaderCache>();
    readers.readerFor = [factory](const std::filesystem::path& url) -> std::shared_ptr<CatalogReader> {
        // A missing factory shows up only when a reader is asked for. Preflight can still be built
        // without one.
        if (!factory)
            throw std::runtime_error("no catalog reader factory");
        return factory->catalogReader(url);
    };
    // The key the factory stores a reader under: the file URL, a folder in
    // its directory form, links resolved.
    readers.release = [cache](const std::filesystem::path& url) {
        // Without a cache there is no stored reader to let go, so release does nothing.
        if (!cache)
            return;
        auto location = url.string();
        std::error_code ec;
        // The slash gives a folder its directory form: for a folder, "/Photos/Lib" becomes
        // "/Photos/Lib/", and a path that already ends in a slash stays as it is. Without it the
        // key would differ from the stored one and the reader would not be released. The error
        // code makes a path that cannot be examined count as no folder instead of throwing.
        if (std::filesystem::is_directory(url, ec) && !location.ends_with('/'))
            location += "/";
        cache->releaseCatalogReader(Persistence::FileURL::resolvingSymlinks(CatalogKit::fileURLText(location)));
    };
    // May be null when no permission center is registered.
    readers.permissionCenter = r.resolveOptional<FileSystemPermissionCenter>();
    return readers;
}

} // namespace

// The factories are lambdas that resolve their collaborators when they run, so a registration may
// refer to one that stands further down. Types from other modules, such as ThumbnailRepository,
// MasterRepository and SharedSourceRepository, are resolved here but not registered here.
void registerMaintenanceServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    // Makes four commands known to AnySchedulableCommand. The symbolic-link, index, keyword and
    // video clean-up commands are not registered with it here.
    Shared::AnySchedulableCommand::registerType<CleanupSourceCommand>();
    Shared::AnySchedulableCommand::registerType<ExportRepresentationCommand>();
    Shared::AnySchedulableCommand::registerType<ScheduleExportRepresentationsCommand>();
    Shared::AnySchedulableCommand::registerType<RelinkSourceCommand>();

    container.registerFactory<FileSystemFoldersRepository>(
        [](Platform::Resolver& r) { return std::make_shared<FileSystemFoldersRepository>(app(r)); }, sharedScope);
    container.registerFactory<FileSystemFoldersService>(
        [](Platform::Resolver& r) {
            return std::make_shared<FileSystemFoldersService>(r.resolve<FileSystemFoldersRepository>());
        },
        sharedScope);
    // The catalog reader's store and the relink's are separate objects.
    // The reader factory asks for it optionally: none without a catalog database.
    container.registerFactory<CatalogKit::FinderIntegrityRepositoryDelegate>(
        [](Platform::Resolver& r) -> std::shared_ptr<CatalogKit::FinderIntegrityRepositoryDelegate> {
            // The connection is optional here, in contrast to the registrations that call app(r),
            // so resolving this delegate gives null and not an error when there is none.
            auto connection = r.resolveOptional<App>("app");
            if (!connection)
                return nullptr;
            // Created directly and not resolved as FinderCatalogSyncRepository, which is what
            // keeps this object apart from the one registered next.
            return std::make_shared<FinderCatalogSyncRepository>(connection);
        },
        sharedScope);
    // The store that the folder snapshot refresh of a relink resolves further down.
    container.registerFactory<FinderCatalogSyncRepository>(
        [](Platform::Resolver& r) { return std::make_shared<FinderCatalogSyncRepository>(app(r)); }, sharedScope);
    // The migration's import of former integrity files has its own store object.
    container.registerFactory<Persistence::FinderIntegrityMigratorHelper>(
        [](Platform::Resolver& r) {
            return std::make_shared<FinderIntegrityMigration>(std::make_shared<FinderCatalogSyncRepository>(app(r)));
        },
        sharedScope);

    container.registerFactory<SourceMediaFolders>(
        [](Platform::Resolver& r) -> std::shared_ptr<SourceMediaFolders> {
            // Without a thumbnail service the result is null, and both maintenance services
            // resolve this type optionally for that reason. The lambda spells out its return type
            // because its two returns, an adapter pointer and nullptr, would not deduce to one
            // type.
            if (auto service = r.resolveOptional<MediaIO::ThumbnailService>())
                return std::make_shared<ThumbnailServiceFolders>(service);
            return nullptr;
        },
        sharedScope);
    container.registerFactory<SourceMaintenanceRepository>(
        [](Platform::Resolver& r) { return std::make_shared<SourceMaintenanceRepository>(app(r)); }, sharedScope);
    container.registerFactory<SourceMaintenanceService>(
        [](Platform::Resolver& r) {
            // Reader factory, media folders and cloud service may each be null; the two
            // repositories are required. The arguments are positional and must keep the
            // constructor's order.
            return std::make_shared<SourceMaintenanceService>(
                r.resolveOptional<CatalogReaderFactory>(), r.resolveOptional<SourceMediaFolders>(),
                r.resolveOptional<CloudSourceService>(), r.resolve<SharedSourceRepository>(),
                r.resolve<SourceMaintenanceRepository>());
        },
        sharedScope);
    container.registerFactory<QuilloCatalogMaintenanceService>(
        [](Platform::Resolver& r) {
            // Takes the same five collaborators as the per-source service above, so a change to
            // what is optional there is worth checking here as well. The handlers for symbolic
            // links and indexes both resolve this service.
            return std::make_shared<QuilloCatalogMaintenanceService>(
                r.resolveOptional<CatalogReaderFactory>(), r.resolveOptional<SourceMediaFolders>(),
                r.resolveOptional<CloudSourceService>(), r.resolve<SharedSourceRepository>(),
                r.resolve<SourceMaintenanceRepository>());
        },
        sharedScope);
    container.registerFactory<SourceRelinkRepository>(
        [](Platform::Resolver& r) { return std::make_shared<SourceRelinkRepository>(app(r)); }, sharedScope);
    // The monitors and the search cache belong to other services; a relink without them leaves both alone.
    container.registerFactory<SourceMonitoring>(
        [](Platform::Resolver& r) {
            std::shared_ptr<SourceRealTimeSyncService> monitors;
            // The catch covers a sync service that is registered but throws while it is being
            // resolved. The pointer then stays null, as if the service were not registered, and a
            // relink can still be built.
            try {
                monitors = r.resolveOptional<SourceRealTimeSyncService>();
            } catch (const std::exception&) {
            }
            // The wrapper is created even when the monitors are null, so the relink handler gets a
            // monitoring object either way.
            return std::make_shared<RealTimeSourceMonitoring>(std::move(monitors));
        },
        sharedScope);
    container.registerFactory<SourcePathCacheUpdating>(
        [](Platform::Resolver& r) {
            // A null cache service is passed on inside the wrapper. There is no catch here, so an
            // exception from resolving the cache service reaches whoever asked for this object.
            return std::make_shared<SearchCachePathUpdating>(r.resolveOptional<DirectSourceCacheService>());
        },
        sharedScope);
    container.registerFactory<FolderSnapshotRefresh>(
        [](Platform::Resolver& r) {
            // Both parts are required, unlike the monitors and the cache. The repository is the
            // one registered under its own type, not the one behind the integrity delegate.
            return std::make_shared<FinderSnapshotRefresh>(r.resolve<FinderCatalogSyncRepository>(),
                                                           r.resolve<FileSystemFoldersService>());
        },
        sharedScope);

    container.registerFactory<PreflightChecking>(
        [](Platform::Resolver& r) {
            // Resolved once, when the preflight service is built, and then held by the two lambdas
            // below. A dispatcher registered later is not picked up by a service that already
            // exists.
            auto dispatcher = r.resolveOptional<Shared::Dispatcher>();
            return std::make_shared<PreflightService>(
                r.resolveOptional<SourceIngestionModuleConfig>(),
                [dispatcher](const std::vector<Shared::ActionPtr>& actions) {
                    // Without a dispatcher the actions are dropped silently, which lets preflight
                    // run where nothing listens.
                    if (dispatcher)
                        dispatcher->dispatch(actions);
                },
                r.resolve<SharedSourceRepository>(),
                PreflightService::catalogCheck(
                    [dispatcher](const std::vector<Shared::ActionPtr>& actions) {
                        // The catalog check gets its own copy of the same dispatch function,
                        // because it is built separately and then handed to the service as a
                        // finished part.
                        if (dispatcher)
                            dispatcher->dispatch(actions);
                    },
                    r.resolve<SharedSourceRepository>(), catalogReaders(r)));
        },
        sharedScope);
    container.registerFactory<PreflightEffect>(
        [](Platform::Resolver& r) {
            auto dispatcher = r.resolveOptional<Shared::Dispatcher>();
            // The effect needs the preflight service from the registration above; the presenter
            // may be null. Its dispatch function treats a missing dispatcher in the same way as
            // the service does.
            return std::make_shared<PreflightEffect>(
                [dispatcher](const std::vector<Shared::ActionPtr>& actions) {
                    if (dispatcher)
                        dispatcher->dispatch(actions);
                },
                r.resolve<PreflightChecking>(), r.resolveOptional<PreflightPresenter>());
        },
        sharedScope);

    container.registerFactory<SourceStatsService>(
        [](Platform::Resolver& r) {
            // Only the proxy folder is taken from the module configuration. Without a
            // configuration the statistics service receives nullopt for it, and the analytics and
            // url manager pointers may be null too.
            auto config = r.resolveOptional<MediaIO::MediaIOModuleConfig>();
            return std::make_shared<DefaultSourceStatsService>(
                r.resolveOptional<SourceAnalyticsQuerying>(), r.resolveOptional<MediaIO::VideoThumbnailUrlManager>(),
                config ? config->videoProxyStorageFolderUrl() : std::nullopt);
        },
        sharedScope);

    // From here on no scope is given, so the container's default applies to the handlers and not
    // the shared scope used above. The search cache purging and the annotation failure repository
    // are optional; the maintenance service and the source repository are not.
    container.registerFactory<CleanupSourceCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanupSourceCommandHandler>(
            r.resolveOptional<CatalogReaderFactory>(), r.resolve<SourceMaintenanceService>(),
            r.resolve<SharedSourceRepository>(), r.resolveOptional<SearchCachePurging>(),
            r.resolveOptional<Persistence::AnnotationSyncFailureRepository>());
    });
    // No logger is passed, so the handler's constructor receives its null default.
    container.registerFactory<CleanUpSymLinksCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanUpSymLinksCommandHandler>(r.resolve<QuilloCatalogMaintenanceService>());
    });
    container.registerFactory<VerifyAndRepairIndexesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<VerifyAndRepairIndexesCommandHandler>(r.resolve<QuilloCatalogMaintenanceService>());
    });
    // Resolves the same two repository types that the maintenance services use.
    container.registerFactory<CleanUpSourceKeywordsCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanUpSourceKeywordsCommandHandler>(r.resolve<SharedSourceRepository>(),
                                                                     r.resolve<SourceMaintenanceRepository>());
    });
    // Both collaborators are resolved as required because the handler dereferences them without a
    // test. The logger is left out, and the constructor then falls back to the module's own.
    container.registerFactory<CleanUpSourceVideoSummariesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanUpSourceVideoSummariesCommandHandler>(
            r.resolve<ThumbnailRepository>(), r.resolve<MediaIO::VideoThumbnailUrlManager>());
    });
    // Needs the MasterRepository where the other two video clean-ups need the ThumbnailRepository.
    container.registerFactory<CleanUpSourceVideoProxiesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanUpSourceVideoProxiesCommandHandler>(
            r.resolve<MasterRepository>(), r.resolve<MediaIO::VideoThumbnailUrlManager>());
    });
    container.registerFactory<CleanUpSourceVideoWebAssetsCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CleanUpSourceVideoWebAssetsCommandHandler>(
            r.resolve<ThumbnailRepository>(), r.resolve<MediaIO::VideoThumbnailUrlManager>());
    });
    // The path cache and the monitoring are resolved optionally, while the relink repository and
    // the snapshot refresh must be there.
    container.registerFactory<RelinkSourceCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<RelinkSourceCommandHandler>(
            r.resolve<SourceRelinkRepository>(), r.resolveOptional<SourcePathCacheUpdating>(),
            r.resolveOptional<SourceMonitoring>(), r.resolve<FolderSnapshotRefresh>());
    });
    // The saga is built without collaborators, so its factory takes no resolver.
    container.registerFactory<ScheduleExportRepresentationsSaga>(
        [] { return std::make_shared<ScheduleExportRepresentationsSaga>(); });
    container.registerFactory<ExportRepresentationCommandHandler>([](Platform::Resolver& r) {
        auto highRes = r.resolveOptional<MediaIO::HighResService>();
        std::shared_ptr<const MediaProcessing::HighResRepresentationRepository> representations;
        // As with the monitors, an exception while resolving is treated like a missing repository:
        // the export handler is still built, only without metadata.
        try {
            representations = r.resolveOptional<MediaProcessing::HighResRepresentationRepository>();
        } catch (const std::exception&) {
        }
        ExportRepresentationCommandHandler::MetadataProvider metadata;
        // The provider stays empty unless there is a repository to read from. The lambda keeps
        // that repository alive for as long as the handler holds it and looks the metadata up by
        // id at each call.
        if (representations)
            metadata = [representations](std::int64_t id) { return exportMetadata(*representations, id); };
        // A missing high-resolution service becomes a null image source, so the handler can be
        // created without one. The permission center may be null as well.
        return std::make_shared<ExportRepresentationCommandHandler>(
            highRes ? ExportRepresentationCommandHandler::imagesOf(highRes) : nullptr,
            r.resolveOptional<FileSystemPermissionCenter>(), std::move(metadata));
    });
}

} // namespace SourceIngestion
