#pragma once

// The library-wide maintenance that concerns no single source: repairing
// the thumbnail store's symbolic links and checking the catalog database's
// indexes. Hands each to the component that does it and returns its result
// (or error) unchanged. Stateless; callable from any thread.

#include <memory>

#include "SourceIngestion/Maintenance/Application/SourceMaintenanceRepository.h"
#include "SourceIngestion/Maintenance/Application/SourceMediaFolders.h"

namespace SourceIngestion {

class CatalogReaderFactory;
class CloudSourceService;
class SharedSourceRepository;

class QuilloCatalogMaintenanceService {
public:
    QuilloCatalogMaintenanceService(std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                                    std::shared_ptr<SourceMediaFolders> thumbnailService,
                                    std::shared_ptr<CloudSourceService> cloudSourceService,
                                    std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                                    std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository)
        : catalogReaderFactory_(std::move(catalogReaderFactory)), thumbnailService_(std::move(thumbnailService)),
          cloudSourceService_(std::move(cloudSourceService)),
          sharedSourceRepository_(std::move(sharedSourceRepository)),
          sourceMaintenanceRepository_(std::move(sourceMaintenanceRepository)) {}
    virtual ~QuilloCatalogMaintenanceService() = default;

    virtual SymLinksRepairResult repairThumbnailSymLinks() { return thumbnailService_->repairThumbnailSymLinks(); }
    virtual IndexIntegrityRepairResult verifyAndRepairIndexes() {
        return sourceMaintenanceRepository_->verifyAndRepairIndexes();
    }

private:
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory_;
    std::shared_ptr<SourceMediaFolders> thumbnailService_;
    std::shared_ptr<CloudSourceService> cloudSourceService_;
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository_;
    std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository_;
};

} // namespace SourceIngestion
