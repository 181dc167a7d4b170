#pragma once

// The catalog-database repository of catalog sync. Every operation selects
// its source by internal uuid and runs in one read of the "app" connection;
// IN lists are cut into chunks below the database's limit of bound
// arguments. Reads here: the external ids a source holds and the file paths
// of its masters and versions.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {
class GRDBConnection;
}
namespace Persistence {
class Source;
}

namespace SourceIngestion {

class SourceSyncRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        static Errors invalidSource(const std::string& sourceUuid) {
            return Errors("invalidSource(sourceUuid: \"" + sourceUuid + "\")");
        }

    private:
        explicit Errors(const std::string& text) : QuilloError(text) {}
    };

    // External id (or internal uuid) to absolute file path.
    using PathMap = std::map<std::string, std::string>;

    explicit SourceSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection);

    std::optional<Persistence::Source> source(const std::string& uuid) const;

    std::set<std::string> nodeExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> albumExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> masterExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> representationExternalIds(const std::string& sourceUuid) const;

    // Throw invalidSource for an unknown source.
    PathMap masterPaths(const std::string& sourceUuid, const std::set<std::string>& externalIds) const;
    PathMap representationPaths(const std::string& sourceUuid, const std::set<std::string>& externalIds) const;
    PathMap representationPathsByInternalUuid(const std::string& sourceUuid,
                                              const std::set<std::string>& internalUuids) const;

    const std::shared_ptr<CorePersistence::GRDBConnection>& appConnection() const { return appConnection_; }

private:
    PathMap pathMap(const std::string& sourceUuid, const std::set<std::string>& keys, const std::string& query) const;
    std::set<std::string> externalIdsOf(const std::string& sql, const std::string& sourceUuid) const;

    std::shared_ptr<CorePersistence::GRDBConnection> appConnection_;
};

} // namespace SourceIngestion
