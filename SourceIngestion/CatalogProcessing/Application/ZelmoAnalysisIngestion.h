#pragma once

// Turns the companion application's sidecar analyses, which a folder
// catalog's reader keeps on its photo versions, into companion links,
// detections and taxa of the user-data database. A representation whose link
// came from the companion's own interface is left alone. Never fails its
// caller: repository errors are logged.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {
class VersionMediaDefinition;
}
namespace Persistence {
class ZelmoLinkRepository;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class ZelmoAnalysisIngestion {
public:
    struct Entry {
        std::string representationUuid;
        std::shared_ptr<const CatalogKit::VersionMediaDefinition> version;
    };

    ZelmoAnalysisIngestion(std::shared_ptr<Persistence::ZelmoLinkRepository> zelmoLinkRepository,
                           std::shared_ptr<Platform::Logger> logger,
                           std::function<Platform::Date()> now = {});

    // Awaited by the caller; stores what it can.
    void ingest(const std::vector<Entry>& entries) const;

    // The languages of the interface, whose vernacular names are kept.
    static const std::vector<std::string>& supportedLanguageCodes();

private:
    std::shared_ptr<Persistence::ZelmoLinkRepository> zelmoLinkRepository_;
    std::shared_ptr<Platform::Logger> logger_;
    std::function<Platform::Date()> now_;
};

} // namespace SourceIngestion
