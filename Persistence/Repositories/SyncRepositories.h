#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/Models/SyncRecords.h"

namespace Persistence {

class AnnotationSyncFailureRepository {
public:
    virtual ~AnnotationSyncFailureRepository() = default;
    virtual void recordFailure(const std::string& representationInternalUuid,
                               const std::string& sourceInternalUuid, const std::optional<std::string>& path,
                               const std::string& reason, const std::optional<std::string>& kind,
                               const std::optional<std::string>& writerIdentity) = 0;
    virtual void clearFailures(const std::set<std::string>& representationInternalUuids) = 0;
    virtual void clearFailures(const std::string& sourceInternalUuid) = 0;
    virtual std::vector<AnnotationSyncFailure> failures(const std::string& sourceInternalUuid) = 0;
    virtual std::set<std::string>
    activeFailureUuids(const std::string& sourceInternalUuid,
                       const std::map<std::string, Platform::Date>& lastEditDates,
                       const std::optional<std::string>& writerIdentity) = 0;
};

class GRDBAnnotationSyncFailureRepository final : public AnnotationSyncFailureRepository {
public:
    explicit GRDBAnnotationSyncFailureRepository(
        std::shared_ptr<CorePersistence::GRDBConnection> connection,
        std::function<Platform::Date()> now = [] { return Platform::now(); })
        : connection_(std::move(connection)), now_(std::move(now)) {}

    void recordFailure(const std::string& representationInternalUuid, const std::string& sourceInternalUuid,
                       const std::optional<std::string>& path, const std::string& reason,
                       const std::optional<std::string>& kind,
                       const std::optional<std::string>& writerIdentity) override;
    void clearFailures(const std::set<std::string>& representationInternalUuids) override;
    void clearFailures(const std::string& sourceInternalUuid) override;
    std::vector<AnnotationSyncFailure> failures(const std::string& sourceInternalUuid) override;
    std::set<std::string> activeFailureUuids(const std::string& sourceInternalUuid,
                                             const std::map<std::string, Platform::Date>& lastEditDates,
                                             const std::optional<std::string>& writerIdentity) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::function<Platform::Date()> now_;
};

class AnnouncedWriteRepository {
public:
    using KeyKind = AnnouncedWrite::KeyKind;
    virtual ~AnnouncedWriteRepository() = default;
    virtual void announce(const std::vector<AnnouncedWrite>& writes) = 0;
    virtual bool hasActiveWrites(Platform::Date now) = 0;
    virtual std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::string& key,
                                                     Platform::Date now) = 0;
    virtual std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::vector<std::string>& keys,
                                                     Platform::Date now) = 0;
    virtual std::vector<AnnouncedWrite> activeWritesWithPrefix(KeyKind kind, const std::string& keyPrefix,
                                                               Platform::Date now) = 0;
    virtual void markApplied(const std::vector<std::int64_t>& ids, Platform::Date at) = 0;
    virtual void deleteWrites(const std::vector<std::int64_t>& ids) = 0;
    virtual int purgeExpired(Platform::Date now) = 0;
};

class GRDBAnnouncedWriteRepository final : public AnnouncedWriteRepository {
public:
    explicit GRDBAnnouncedWriteRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
        : connection_(std::move(connection)) {}

    void announce(const std::vector<AnnouncedWrite>& writes) override;
    bool hasActiveWrites(Platform::Date now) override;
    std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::string& key,
                                             Platform::Date now) override;
    std::vector<AnnouncedWrite> activeWrites(KeyKind kind, const std::vector<std::string>& keys,
                                             Platform::Date now) override;
    std::vector<AnnouncedWrite> activeWritesWithPrefix(KeyKind kind, const std::string& keyPrefix,
                                                       Platform::Date now) override;
    void markApplied(const std::vector<std::int64_t>& ids, Platform::Date at) override;
    void deleteWrites(const std::vector<std::int64_t>& ids) override;
    int purgeExpired(Platform::Date now) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
};

// The modification date of a file, none when it cannot be read.
std::optional<Platform::Date> fileModificationDate(const std::string& path);

} // namespace Persistence
