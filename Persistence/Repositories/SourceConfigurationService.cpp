#include "Persistence/Repositories/SourceConfigurationService.h"

#include <algorithm>

#include "Platform/Foundation/UUID.h"

namespace Persistence {

using Shared::SourceConfigPayload;

Shared::SourceSyncMode SourceConfigurationService::syncMode(const std::string& sourceUuid) {
    try {
        return payload(sourceUuid).syncSettings().mode;
    } catch (...) {
        return Shared::SourceSyncMode::auto_;
    }
}

std::optional<SourceConfigPayload> PayloadCache::entry(const std::string& sourceUuid) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(sourceUuid);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

void PayloadCache::store(const SourceConfigPayload& payload, const std::string& sourceUuid) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(sourceUuid, payload);
}

void PayloadCache::remove(const std::string& sourceUuid) {
    std::lock_guard lock(mutex_);
    entries_.erase(sourceUuid);
}

void PayloadCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

CachedSourceConfigurationService::CachedSourceConfigurationService(
    std::shared_ptr<SourceConfigurationRepository> repository, std::function<Platform::Date()> now)
    : repository_(std::move(repository)), now_(std::move(now)) {}

SourceConfigPayload CachedSourceConfigurationService::payload(const std::string& sourceUuid) {
    if (auto cached = cache_.entry(sourceUuid))
        return *cached;
    auto stored = repository_->getPayload(sourceUuid);
    cache_.store(stored, sourceUuid);
    return stored;
}

namespace {
// Changes to these only reschedule or relabel a source; its content stays valid.
bool onlyTouchesSyncOrOrigin(const std::set<std::string>& keys) {
    return !keys.empty() && std::all_of(keys.begin(), keys.end(), [](const std::string& key) {
        return key.starts_with("sync.") || key.starts_with("origin.");
    });
}
} // namespace

std::optional<SourceConfigurationChangeOrder>
CachedSourceConfigurationService::updatePayload(const SourceConfigPayload& payload, const std::string& sourceUuid,
                                                const std::optional<std::string>& note) {
    auto stored = repository_->getPayload(sourceUuid);
    if (stored == payload) {
        cache_.store(payload, sourceUuid);
        return std::nullopt;
    }
    auto changed = payload.changedKeys(stored);
    repository_->savePayload(payload, sourceUuid);
    cache_.store(payload, sourceUuid);
    if (onlyTouchesSyncOrOrigin(changed))
        return std::nullopt;
    return recordChangeOrder(stored, payload, sourceUuid, note);
}

std::optional<SourceConfigurationChangeOrder>
CachedSourceConfigurationService::recordChangeOrder(const SourceConfigPayload& stored,
                                                    const SourceConfigPayload& target, const std::string& sourceUuid,
                                                    const std::optional<std::string>& note) {
    auto targetJSON = target.jsonString();
    auto pending = repository_->orders(sourceUuid, SourceConfigurationChangeOrder::Status::pending);
    if (!pending.empty()) {
        auto order = pending.front();
        order.targetPayload = targetJSON;
        if (note)
            order.note = note;
        repository_->updateOrder(order);
        return repository_->order(order.uuid);
    }
    SourceConfigurationChangeOrder order;
    order.uuid = Platform::UUID().uuidString();
    order.sourceUuid = sourceUuid;
    if (!stored.values().empty()) {
        try {
            order.previousPayload = stored.jsonString();
        } catch (const Shared::SourceConfigPayloadError&) {
            // An order without its previous payload is still worth recording.
        }
    }
    order.targetPayload = targetJSON;
    order.status = SourceConfigurationChangeOrder::Status::pending;
    order.note = note;
    order.createdAt = order.updatedAt = now_();
    return repository_->insertOrder(order);
}

SourceConfigPayload CachedSourceConfigurationService::defaultPayload() const {
    return SourceConfigPayload();
}

void CachedSourceConfigurationService::invalidate(const std::optional<std::string>& sourceUuid) {
    if (sourceUuid)
        cache_.remove(*sourceUuid);
    else
        cache_.removeAll();
}

void CachedSourceConfigurationService::prime(const SourceConfigPayload& payload, const std::string& sourceUuid) {
    cache_.store(payload, sourceUuid);
}

} // namespace Persistence
