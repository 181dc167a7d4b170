#pragma once

// Carries a deletion into one source catalog: takes the helper the reader
// cache holds open for the catalog, picks the automator of its kind and has
// it delete the listed masters and versions. Only plain folders can be
// written here; the automators of other applications fail with "not
// supported on this system". A folder's automator touches only files inside
// the folder and moves them to the Trash. Never throws; the outcome is
// published and returned. Touches no database.

#include <functional>
#include <memory>
#include <string>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionMessages.h"

namespace CatalogKit {
class CatalogAutomator;
class CatalogType;
} // namespace CatalogKit

namespace SourceIngestion {

class CatalogReaderCache;

class CatalogDeletionCommandHandler final
    : public Shared::CommandHandler<PropagateCatalogDeletionCommand, CatalogDeletionPropagatedSuccessEvent,
                                    CatalogDeletionPropagatedFailedEvent> {
public:
    // The automator for a catalog kind at a path; none when there is none.
    using AutomatorMaker = std::function<std::shared_ptr<CatalogKit::CatalogAutomator>(
        const CatalogKit::CatalogType& kind, const std::string& catalogPath, const std::string& catalogUrl)>;

    explicit CatalogDeletionCommandHandler(std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                                           AutomatorMaker makeAutomator = defaultAutomator);

    Result execute(const PropagateCatalogDeletionCommand& command) override;

    // The table of kinds: folders, Photos libraries, Lightroom Classic and
    // Capture One; none for any other kind or a path it cannot open.
    static std::shared_ptr<CatalogKit::CatalogAutomator> defaultAutomator(const CatalogKit::CatalogType& kind,
                                                                          const std::string& catalogPath,
                                                                          const std::string& catalogUrl);

private:
    std::shared_ptr<CatalogReaderCache> catalogReaderCache_;
    AutomatorMaker makeAutomator_;
};

} // namespace SourceIngestion
