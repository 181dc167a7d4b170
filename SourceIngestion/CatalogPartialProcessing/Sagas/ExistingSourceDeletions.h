#pragma once

// What the end of a re-processing pass deletes through. The application's
// form runs catalog sync's deletion handlers in the caller's thread; each
// throws when its handler reports a failure.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Persistence {
class Source;
}
namespace Shared {
class CommandHandlerFactory;
}

namespace SourceIngestion {

class ExistingSourceDeletions {
public:
    virtual ~ExistingSourceDeletions() = default;
    virtual void deleteMasters(const std::string& sourceUuid, const std::set<std::string>& mastersExternalIds) = 0;
    virtual void deleteRepresentations(const std::string& sourceUuid,
                                       const std::set<std::string>& representationsExternalIds) = 0;
    // Answers the ids of the folders really deleted.
    virtual std::vector<std::int64_t> deleteFileSystemFolders(const Persistence::Source& source,
                                                              const std::vector<std::int64_t>& folderIds,
                                                              const std::string& sessionUuid) = 0;
};

// Over catalog sync's handlers, made by the factory for each deletion; their
// failure event comes back as commandHasFailed.
class HandlerExistingSourceDeletions final : public ExistingSourceDeletions {
public:
    explicit HandlerExistingSourceDeletions(std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory);
    void deleteMasters(const std::string& sourceUuid, const std::set<std::string>& mastersExternalIds) override;
    void deleteRepresentations(const std::string& sourceUuid,
                               const std::set<std::string>& representationsExternalIds) override;
    std::vector<std::int64_t> deleteFileSystemFolders(const Persistence::Source& source,
                                                      const std::vector<std::int64_t>& folderIds,
                                                      const std::string& sessionUuid) override;

private:
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory_;
};

} // namespace SourceIngestion
