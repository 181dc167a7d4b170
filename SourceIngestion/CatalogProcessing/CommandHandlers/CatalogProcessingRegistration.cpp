/*
 * Wires the ingestion handlers to what they need through container factories that capture nothing
 * and take every dependency from the resolver they are called with. The handlers form one chain
 * through shared state: the source handler fills the processing cache, and the master handler
 * later looks its source up there by uuid. Master handlers see building and storing only as the
 * interfaces MasterBuilding and MasterStore, which are bound here to the registered service and
 * repository. Optional services are resolved so that their absence gives a handler without them
 * instead of a failed resolution.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CatalogProcessingRegistration.h"

#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/RepositoryMasterStore.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// The master handlers' building through the registered master service.
class ServiceMasterBuilding final : public MasterBuilding {
public:
    // Both methods dereference the service without a test, so it must not be null.
    explicit ServiceMasterBuilding(std::shared_ptr<MasterService> service) : service_(std::move(service)) {}
    // To be called before createVersionAggregate: the aggregate returned here is the one that each
    // version of the master is then built against.
    MasterAggregate createMasterAggregate(CatalogReader& reader, const CatalogKit::MasterMediaDefinition& master,
                                          const SourceAggregate& source) override {
        return service_->makeMasterAggregate(reader, master, source);
    }
    // Builds one version per call. The caller passes the same master aggregate for all versions of
    // a master, so that they agree on the master they belong to.
    VersionAggregate createVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                            const CatalogKit::VersionMediaDefinition& version,
                                            const MasterAggregate& masterAggregate,
                                            const SourceAggregate& source) override {
        return service_->makeVersionAggregate(master, version, masterAggregate, source);
    }

private:
    // Shared ownership keeps the service alive for as long as a handler holds this adapter.
    std::shared_ptr<MasterService> service_;
};

} // namespace

void registerCatalogProcessing(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    // This is the one registration that gets sharedScope. The source handler creates the source's
    // entry in this cache and the master handler reads it back; with an instance each, the master
    // handler would look in an empty cache and fail to find its source.
    container.registerFactory<SourceProcessingCache>(
        [] { return std::make_shared<SourceProcessingCache>(sourceIngestionLogger()); }, sharedScope);
    container.registerFactory<ZelmoAnalysisIngestion>([](Platform::Resolver& r) {
        // The link repository may be absent. The ingestion is then still built, around an empty
        // pointer, so the handlers that require an ingestion can be resolved without it. The clock
        // argument is left at its default, an empty function.
        return std::make_shared<ZelmoAnalysisIngestion>(r.resolveOptional<Persistence::ZelmoLinkRepository>(),
                                                        sourceIngestionLogger());
    });
    container.registerFactory<DownloadMasterMediasCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<DownloadMasterMediasCommandHandler>(r.resolve<CatalogReaderCache>());
    });
    container.registerFactory<CreateSourceCommandHandler>([](Platform::Resolver& r) {
        // Filled by field name, so the order of these assignments is free, unlike the positional
        // lists of the master handlers below.
        CreateSourceCommandHandler::Services services;
        services.logger = sourceIngestionLogger();
        services.sourceService = r.resolve<SourceService>();
        // Resolved for every source, although the handler uses it only when the catalog's reader
        // supports user authorization.
        services.cloudSourceService = r.resolve<CloudSourceService>();
        services.sharedSourceRepository = r.resolve<SharedSourceRepository>();
        services.sourceProcessingRepository = r.resolve<SourceProcessingRepository>();
        services.catalogReaderFactory = r.resolve<CatalogReaderFactory>();
        services.sourceProcessingCache = r.resolve<SourceProcessingCache>();
        services.fileSystemFolderService = r.resolve<FileSystemFolderIngestionService>();
        // Optional because the handler tests this pointer before updating the search cache;
        // without it the touched folders are still published on the bus.
        services.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        return std::make_shared<CreateSourceCommandHandler>(std::move(services));
    });
    container.registerFactory<CreateSourceStructuresCommandHandler>([](Platform::Resolver& r) {
        CreateSourceStructuresCommandHandler::Services services;
        services.logger = sourceIngestionLogger();
        services.catalogReaderFactory = r.resolve<CatalogReaderFactory>();
        services.sharedSourceRepository = r.resolve<SharedSourceRepository>();
        services.sourceService = r.resolve<SourceService>();
        services.sourceProcessingRepository = r.resolve<SourceProcessingRepository>();
        // The same instance that the source handler filled, thanks to the shared scope.
        services.sourceProcessingCache = r.resolve<SourceProcessingCache>();
        services.fileSystemFolderService = r.resolve<FileSystemFolderIngestionService>();
        services.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        return std::make_shared<CreateSourceStructuresCommandHandler>(std::move(services));
    });
    // Registered under the interface, to which the returned pointer converts, so a handler can be
    // given another way of building without being changed.
    container.registerFactory<MasterBuilding>(
        [](Platform::Resolver& r) { return std::make_shared<ServiceMasterBuilding>(r.resolve<MasterService>()); });
    container.registerFactory<MasterStore>(
        [](Platform::Resolver& r) { return makeRepositoryMasterStore(r.resolve<MasterRepository>()); });
    container.registerFactory<CreateMasterCommandHandler>([](Platform::Resolver& r) {
        // Positional initialization: the order must follow the fields of Services. A field added
        // at the end there and forgotten here still compiles and stays a null pointer, so both
        // places have to change together.
        return std::make_shared<CreateMasterCommandHandler>(CreateMasterCommandHandler::Services{
            r.resolve<CatalogReaderCache>(), r.resolve<MasterStore>(), r.resolve<MasterBuilding>(),
            r.resolve<SourceProcessingCache>(), r.resolve<ZelmoAnalysisIngestion>()});
    });
    container.registerFactory<UpdateVersionStructureCommandHandler>([](Platform::Resolver& r) {
        // Takes the structure service where the creation handler takes the master building, and
        // the folder service where that one takes the analysis ingestion. The order is again that
        // of the fields.
        return std::make_shared<UpdateVersionStructureCommandHandler>(UpdateVersionStructureCommandHandler::Services{
            r.resolve<CatalogReaderCache>(), r.resolve<MasterStore>(), r.resolve<StructureService>(),
            r.resolve<SourceProcessingCache>(), r.resolve<FileSystemFolderIngestionService>()});
    });
    container.registerFactory<RefreshVersionMetadataCommandHandler>([](Platform::Resolver& r) {
        // Given the same five services as the creation handler, so both work with the same kind of
        // building, store and analysis ingestion.
        return std::make_shared<RefreshVersionMetadataCommandHandler>(RefreshVersionMetadataCommandHandler::Services{
            r.resolve<CatalogReaderCache>(), r.resolve<MasterStore>(), r.resolve<MasterBuilding>(),
            r.resolve<SourceProcessingCache>(), r.resolve<ZelmoAnalysisIngestion>()});
    });
}

} // namespace SourceIngestion
