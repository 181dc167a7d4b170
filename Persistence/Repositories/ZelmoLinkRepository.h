#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/ZelmoAnalysisResult.h"
#include "Persistence/Models/ZelmoLinkRecords.h"
#include "Platform/Foundation/Date.h"

namespace CorePersistence {
class GRDBConnection;
class Database;
} // namespace CorePersistence

namespace Persistence {

// The tables of the link to the companion application (user-data database).
// Every operation is one read access or one write transaction; database
// errors pass through unchanged and a failed write leaves nothing written.
class ZelmoLinkRepository {
public:
    using StateCounts = std::map<ZelmoOutboxEntry::State, std::int64_t>;
    virtual ~ZelmoLinkRepository() = default;

    virtual std::optional<ZelmoPhotoLink> link(const std::string& representationUuid) = 0;
    virtual std::vector<ZelmoPhotoLink> links(const std::vector<std::string>& representationUuids) = 0;
    virtual std::vector<ZelmoPhotoLink> links(const std::vector<std::string>& photoIds,
                                              const std::string& installId) = 0;
    virtual void saveLinks(const std::vector<ZelmoPhotoLink>& links) = 0;
    virtual void deleteLinks(const std::vector<std::string>& representationUuids) = 0;
    virtual std::vector<ZelmoDetection> detections(const std::vector<std::string>& representationUuids) = 0;
    virtual void replaceDetections(const std::vector<ZelmoDetection>& detections,
                                   const std::string& representationUuid) = 0;
    // Stores each result unless the stored link takes precedence; returns
    // the representations stored, in input order, then stores the cursor.
    virtual std::vector<std::string> apply(const std::vector<ZelmoAnalysisResult>& results,
                                           const std::optional<ZelmoCursor>& cursor) = 0;
    virtual std::vector<ZelmoTaxon> taxa(const std::vector<std::string>& scientificNames) = 0;
    virtual std::vector<std::string> missingTaxa(const std::vector<std::string>& scientificNames) = 0;
    virtual void saveTaxa(const std::vector<ZelmoTaxon>& taxa) = 0;
    virtual std::vector<ZelmoSourceLink> sourceLinks() = 0;
    virtual std::optional<ZelmoSourceLink> sourceLink(const std::string& quilloSourceUuid) = 0;
    virtual void saveSourceLinks(const std::vector<ZelmoSourceLink>& links) = 0;
    virtual void deleteSourceLink(const std::string& quilloSourceUuid) = 0;
    virtual std::optional<std::int64_t> lastSequence(const std::string& installId) = 0;
    virtual void saveLastSequence(std::int64_t sequence, const std::string& installId) = 0;
    virtual bool isResynchronizationPending(const std::string& installId) = 0;
    virtual void addToBlacklist(const std::vector<ZelmoLinkBlacklistEntry>& entries) = 0;
    virtual bool isBlacklisted(const ZelmoLinkBlacklistEntry& entry) = 0;
    virtual std::vector<ZelmoLinkBlacklistEntry>
    blacklistEntries(const std::vector<std::string>& representationUuids) = 0;

    virtual void enqueue(const std::vector<std::string>& representationUuids,
                         const std::optional<std::string>& runId, Platform::Date enqueuedAt) = 0;
    virtual std::vector<ZelmoOutboxEntry>
    outboxEntries(const std::vector<std::string>& representationUuids) = 0;
    virtual std::vector<ZelmoOutboxEntry> dueOutboxEntries(Platform::Date now, std::int64_t limit) = 0;
    virtual void markSending(const std::vector<std::string>& representationUuids,
                             const std::optional<std::string>& runId) = 0;
    virtual void markSent(const std::vector<std::string>& representationUuids) = 0;
    virtual std::optional<ZelmoOutboxEntry::State> recordFailure(const std::string& representationUuid,
                                                                 const std::string& error,
                                                                 Platform::Date nextAttemptAt,
                                                                 std::int64_t maximumAttempts) = 0;
    virtual std::int64_t resumeInterruptedSends() = 0;
    virtual StateCounts outboxCounts(const std::optional<std::string>& runId) = 0;
    virtual void deleteOutboxEntries(const std::vector<std::string>& representationUuids) = 0;
    virtual void requeue(const std::vector<std::string>& representationUuids) = 0;
    virtual void reassignRun(const std::optional<std::string>& from, const std::string& to) = 0;
    virtual std::map<std::optional<std::string>, StateCounts> outboxCountsByRun() = 0;
    virtual std::vector<ZelmoOutboxEntry> outboxEntries(ZelmoOutboxEntry::State state,
                                                        std::int64_t limit) = 0;
    virtual std::optional<Platform::Date> nextAttemptDate() = 0;
    virtual void deleteSentEntries(const std::string& runId) = 0;
};

class GRDBZelmoLinkRepository final : public ZelmoLinkRepository {
public:
    explicit GRDBZelmoLinkRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
        : connection_(std::move(connection)) {}

    // Unique keys in ascending order, cut into chunks of at most
    // hostParameterLimit - 100 keys (one chunk when that is below 1).
    static std::vector<std::vector<std::string>> keyChunks(std::vector<std::string> keys,
                                                           int hostParameterLimit);

    std::optional<ZelmoPhotoLink> link(const std::string& representationUuid) override;
    std::vector<ZelmoPhotoLink> links(const std::vector<std::string>& representationUuids) override;
    std::vector<ZelmoPhotoLink> links(const std::vector<std::string>& photoIds,
                                      const std::string& installId) override;
    void saveLinks(const std::vector<ZelmoPhotoLink>& links) override;
    void deleteLinks(const std::vector<std::string>& representationUuids) override;
    std::vector<ZelmoDetection> detections(const std::vector<std::string>& representationUuids) override;
    void replaceDetections(const std::vector<ZelmoDetection>& detections,
                           const std::string& representationUuid) override;
    std::vector<std::string> apply(const std::vector<ZelmoAnalysisResult>& results,
                                   const std::optional<ZelmoCursor>& cursor) override;
    std::vector<ZelmoTaxon> taxa(const std::vector<std::string>& scientificNames) override;
    std::vector<std::string> missingTaxa(const std::vector<std::string>& scientificNames) override;
    void saveTaxa(const std::vector<ZelmoTaxon>& taxa) override;
    std::vector<ZelmoSourceLink> sourceLinks() override;
    std::optional<ZelmoSourceLink> sourceLink(const std::string& quilloSourceUuid) override;
    void saveSourceLinks(const std::vector<ZelmoSourceLink>& links) override;
    void deleteSourceLink(const std::string& quilloSourceUuid) override;
    std::optional<std::int64_t> lastSequence(const std::string& installId) override;
    void saveLastSequence(std::int64_t sequence, const std::string& installId) override;
    bool isResynchronizationPending(const std::string& installId) override;
    void addToBlacklist(const std::vector<ZelmoLinkBlacklistEntry>& entries) override;
    bool isBlacklisted(const ZelmoLinkBlacklistEntry& entry) override;
    std::vector<ZelmoLinkBlacklistEntry>
    blacklistEntries(const std::vector<std::string>& representationUuids) override;

    void enqueue(const std::vector<std::string>& representationUuids, const std::optional<std::string>& runId,
                 Platform::Date enqueuedAt) override;
    std::vector<ZelmoOutboxEntry> outboxEntries(const std::vector<std::string>& representationUuids) override;
    std::vector<ZelmoOutboxEntry> dueOutboxEntries(Platform::Date now, std::int64_t limit) override;
    void markSending(const std::vector<std::string>& representationUuids,
                     const std::optional<std::string>& runId) override;
    void markSent(const std::vector<std::string>& representationUuids) override;
    std::optional<ZelmoOutboxEntry::State> recordFailure(const std::string& representationUuid,
                                                         const std::string& error,
                                                         Platform::Date nextAttemptAt,
                                                         std::int64_t maximumAttempts) override;
    std::int64_t resumeInterruptedSends() override;
    StateCounts outboxCounts(const std::optional<std::string>& runId) override;
    void deleteOutboxEntries(const std::vector<std::string>& representationUuids) override;
    void requeue(const std::vector<std::string>& representationUuids) override;
    void reassignRun(const std::optional<std::string>& from, const std::string& to) override;
    std::map<std::optional<std::string>, StateCounts> outboxCountsByRun() override;
    std::vector<ZelmoOutboxEntry> outboxEntries(ZelmoOutboxEntry::State state, std::int64_t limit) override;
    std::optional<Platform::Date> nextAttemptDate() override;
    void deleteSentEntries(const std::string& runId) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
};

} // namespace Persistence
