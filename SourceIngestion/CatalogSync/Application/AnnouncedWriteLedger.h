#pragma once

// Reading and settling the writes Quillo announced before changing another
// application's catalog or a file, so a later sync can tell them from the
// user's own edits. Fails soft: every repository failure is logged as a
// warning and answered as "nothing announced", so the caller takes its
// ordinary, full course. Immutable; usable from any thread.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/SyncRecords.h"
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteTypes.h"
#include "Platform/Foundation/Date.h"

namespace Platform {
class Logger;
}
namespace Persistence {
class AnnouncedWriteRepository;
}

namespace SourceIngestion {

class AnnouncedWriteLedger {
public:
    virtual ~AnnouncedWriteLedger() = default;
    virtual bool hasAnnouncedWrites() = 0;
    virtual bool isAnnounced(const std::string& path, Platform::Date modificationDate, std::int64_t size) = 0;
    virtual bool isAnnouncedLightroom(const std::string& lightroomIdGlobal, Platform::Date date) = 0;
    virtual bool isAnnouncedPhotos(const std::string& photosLocalIdentifier, Platform::Date date) = 0;
    // Deletes every live row filed under the keys, whatever its dates.
    virtual void consume(const std::vector<AnnouncedWriteKey>& keys) = 0;
    // By normalised file path; the most recently announced state wins.
    virtual std::map<std::string, AnnouncedFileState> announcedFileStates(const std::string& under) = 0;
    virtual std::vector<AnnouncedWriteMatch> explanations(const std::vector<AnnouncedWriteObservation>& observations) = 0;
    virtual void markApplied(const std::vector<AnnouncedWriteMatch>& matches) = 0;
};

class RepositoryAnnouncedWriteLedger final : public AnnouncedWriteLedger {
public:
    RepositoryAnnouncedWriteLedger(std::shared_ptr<Persistence::AnnouncedWriteRepository> repository,
                                   std::function<Platform::Date()> now, std::shared_ptr<Platform::Logger> logger);

    bool hasAnnouncedWrites() override;
    bool isAnnounced(const std::string& path, Platform::Date modificationDate, std::int64_t size) override;
    bool isAnnouncedLightroom(const std::string& lightroomIdGlobal, Platform::Date date) override;
    bool isAnnouncedPhotos(const std::string& photosLocalIdentifier, Platform::Date date) override;
    void consume(const std::vector<AnnouncedWriteKey>& keys) override;
    std::map<std::string, AnnouncedFileState> announcedFileStates(const std::string& under) override;
    std::vector<AnnouncedWriteMatch> explanations(const std::vector<AnnouncedWriteObservation>& observations) override;
    void markApplied(const std::vector<AnnouncedWriteMatch>& matches) override;

    // Every stored form a writer may have used, by kind.
    static std::map<AnnouncedWriteKey::Kind, std::set<std::string>>
    storedKeyVariants(const std::vector<AnnouncedWriteKey>& keys);

private:
    void warn(const std::string& text) const;

    std::shared_ptr<Persistence::AnnouncedWriteRepository> repository_;
    std::function<Platform::Date()> now_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
