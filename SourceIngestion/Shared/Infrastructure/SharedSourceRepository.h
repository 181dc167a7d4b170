#pragma once

// Read-only look-ups of the sources of the application database. Keeps no
// state besides its connection; callable from any thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/Source/Source.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace SourceIngestion {

class SharedSourceRepository {
public:
    explicit SharedSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection);

    // The source stored for that location; a folder stored as a directory
    // URL is found without its trailing "/" too.
    std::optional<Persistence::Source> source(const std::string& byURL) const;
    std::optional<Persistence::Source> sourceByUuid(const std::string& internalUuid) const;
    // Every source that is not deleted.
    std::vector<Persistence::Source> allSources() const;
    std::vector<std::string> folderUuids(const std::string& withParentNodeUuid) const;

private:
    std::optional<Persistence::Source> sourceWithURL(const std::string& url) const;
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
};

// The fingerprint stored with the last ingestion; none when absent or unreadable.
std::optional<CatalogKit::CatalogQuickFingerprint> lastIngestionQuickFingerprint(const Persistence::Source& source);

} // namespace SourceIngestion
