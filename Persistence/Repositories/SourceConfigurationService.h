#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace Persistence {

// Reads and changes the configuration payloads of sources. Callable from any
// thread.
class SourceConfigurationService {
public:
    virtual ~SourceConfigurationService() = default;
    // Throws what the repository throws.
    virtual Shared::SourceConfigPayload payload(const std::string& sourceUuid) = 0;
    // Stores the payload; gives the pending change order when the change needs
    // work on the source's content. Throws what the repository throws.
    virtual std::optional<SourceConfigurationChangeOrder> updatePayload(const Shared::SourceConfigPayload& payload,
                                                                        const std::string& sourceUuid,
                                                                        const std::optional<std::string>& note) = 0;
    // The empty payload: schema version 1, no values.
    virtual Shared::SourceConfigPayload defaultPayload() const = 0;
    // Drops the source's cached payload, or every one without a source.
    virtual void invalidate(const std::optional<std::string>& sourceUuid) = 0;
    // Caches the payload without touching the store.
    virtual void prime(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) = 0;

    // Never fails: auto when the payload cannot be read.
    Shared::SourceSyncMode syncMode(const std::string& sourceUuid);
};

// The payloads seen so far, by source uuid. Every access holds its lock.
class PayloadCache {
public:
    std::optional<Shared::SourceConfigPayload> entry(const std::string& sourceUuid) const;
    void store(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid);
    void remove(const std::string& sourceUuid);
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::map<std::string, Shared::SourceConfigPayload> entries_;
};

// The service over a repository, with a cache that lives as long as it does
// and has no expiry; changes made around the service are seen only after the
// source's entry is invalidated. The repository is called outside the cache's
// lock.
class CachedSourceConfigurationService final : public SourceConfigurationService {
public:
    explicit CachedSourceConfigurationService(
        std::shared_ptr<SourceConfigurationRepository> repository,
        std::function<Platform::Date()> now = [] { return Platform::now(); });

    Shared::SourceConfigPayload payload(const std::string& sourceUuid) override;
    std::optional<SourceConfigurationChangeOrder> updatePayload(const Shared::SourceConfigPayload& payload,
                                                                const std::string& sourceUuid,
                                                                const std::optional<std::string>& note) override;
    Shared::SourceConfigPayload defaultPayload() const override;
    void invalidate(const std::optional<std::string>& sourceUuid) override;
    void prime(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) override;

private:
    std::optional<SourceConfigurationChangeOrder> recordChangeOrder(const Shared::SourceConfigPayload& stored,
                                                                    const Shared::SourceConfigPayload& target,
                                                                    const std::string& sourceUuid,
                                                                    const std::optional<std::string>& note);

    const std::shared_ptr<SourceConfigurationRepository> repository_;
    const std::function<Platform::Date()> now_;
    PayloadCache cache_;
};

} // namespace Persistence
