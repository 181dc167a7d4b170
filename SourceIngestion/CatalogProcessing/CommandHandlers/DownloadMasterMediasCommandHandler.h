#pragma once

// Has the catalog's reader download the media of one cloud master to a
// local file. Relies on the reader the ingestion left in the reader cache;
// makes none itself.

#include <memory>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"

namespace SourceIngestion {

class CatalogReaderCache;

class DownloadMasterMediasCommandHandler final
    : public Shared::CommandHandler<DownloadMasterMediasCommand, MasterMediasDownloadedSucceededEvent,
                                    MasterMediasDownloadedFailedEvent> {
public:
    explicit DownloadMasterMediasCommandHandler(std::shared_ptr<CatalogReaderCache> catalogReaderCache);

    // Never throws.
    Result execute(const DownloadMasterMediasCommand& command) override;

private:
    std::shared_ptr<CatalogReaderCache> catalogReaderCache_;
};

} // namespace SourceIngestion
