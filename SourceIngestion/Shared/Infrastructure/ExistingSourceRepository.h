#pragma once

// What the application database already holds for a source that is
// processed again: its masters and versions, their catalog ids, masters at
// given paths, the last recorded edit of one master; and the one write that
// marks a pending capture-date re-read as failed. Keeps nothing but its
// connection; callable from any thread. Each operation is one access of the
// pool; the forms taking a Database run inside the caller's own access.
// Database errors pass through unchanged.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

namespace CorePersistence {
class Database;
class GRDBConnection;
} // namespace CorePersistence

namespace SourceIngestion {

class ExistingSourceRepository {
public:
    explicit ExistingSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection);

    std::optional<ExistingSourceAggregate>
    getExistingSourceAggregate(const std::string& sourceUuid,
                               const std::optional<std::vector<std::string>>& mastersUuids) const;
    std::vector<std::string> getMastersUuids(const Persistence::Source& source,
                                             const std::vector<std::string>& masterFullPaths) const;
    // Keys are the paths as given.
    std::map<std::string, std::string> getMastersUuidsByPath(const Persistence::Source& source,
                                                             const std::vector<std::string>& paths) const;
    std::optional<LastMasterEditAggregate> getLastMasterEditAggregate(const std::string& sourceUuid,
                                                                      const std::string& masterExternalId) const;
    // Only a pending re-read moves to failed.
    void markCaptureDateRereadFailed(const std::string& sourceUuid, const std::string& masterExternalId) const;
    std::vector<std::string> getMastersExternalIds(const std::set<std::string>& mastersUuids) const;
    std::vector<std::string> getRepresentationsExternalIds(const std::set<std::string>& representationsUuids) const;
    // The internal uuids of the source's masters with those catalog ids.
    std::set<std::string> getMastersUuidsByExternalIds(const std::string& sourceUuid,
                                                       const std::set<std::string>& externalIds) const;

    static std::optional<ExistingSourceAggregate>
    getExistingSourceAggregate(CorePersistence::Database& db, const std::string& sourceUuid,
                               const std::optional<std::vector<std::string>>& mastersUuids);
    static std::vector<std::string> getMastersUuids(CorePersistence::Database& db, const Persistence::Source& source,
                                                    const std::vector<std::string>& masterFullPaths);
    static std::map<std::string, std::string> getMastersUuidsByPath(CorePersistence::Database& db,
                                                                    const Persistence::Source& source,
                                                                    const std::vector<std::string>& paths);
    static std::optional<LastMasterEditAggregate> getLastMasterEditAggregate(CorePersistence::Database& db,
                                                                             const std::string& sourceUuid,
                                                                             const std::string& masterExternalId);
    static void markCaptureDateRereadFailed(CorePersistence::Database& db, const std::string& sourceUuid,
                                            const std::string& masterExternalId);
    static std::vector<std::string> getMastersExternalIds(CorePersistence::Database& db,
                                                          const std::set<std::string>& mastersUuids);
    static std::vector<std::string> getRepresentationsExternalIds(CorePersistence::Database& db,
                                                                  const std::set<std::string>& representationsUuids);
    static std::set<std::string> getMastersUuidsByExternalIds(CorePersistence::Database& db,
                                                              const std::string& sourceUuid,
                                                              const std::set<std::string>& externalIds);

private:
    std::shared_ptr<CorePersistence::GRDBConnection> appConnection_;
};

// The master path stored for a file of the source: relative to the
// source's folder, without a leading slash.
std::string masterPathRelativeToSource(const Persistence::Source& source, const std::string& fullPath);

} // namespace SourceIngestion
