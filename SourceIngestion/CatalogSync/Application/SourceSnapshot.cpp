/*
 * Answers the three id-set questions of a change computation from per-set slots, going to the
 * repository only when a slot is still empty. A set supplied through a setter fills its slot
 * beforehand and so prevents that read.
 */
#include "SourceIngestion/CatalogSync/Application/SourceSnapshot.h"

#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

namespace SourceIngestion {

SourceSnapshot::SourceSnapshot(std::string sourceUuid, std::shared_ptr<const SourceSyncRepository> sourceSyncRepository)
    : sourceUuid_(std::move(sourceUuid)), repository_(std::move(sourceSyncRepository)) {}

// An empty slot means not asked yet; a filled slot holding no value means the answer is known to
// be absent.
template <typename Read>
std::optional<std::set<std::string>> SourceSnapshot::load(std::optional<Loaded>& slot, Read&& read) const {
    if (!slot) {
        try {
            slot = Loaded{read()};
        } catch (...) {
            slot = Loaded{std::nullopt}; // not retried
        }
    }
    return slot->value;
}

std::optional<std::set<std::string>> SourceSnapshot::albumIds() const {
    return load(albumIds_, [&] { return repository_->albumExternalIds(sourceUuid_); });
}

std::optional<std::set<std::string>> SourceSnapshot::masterIds() const {
    return load(masterIds_, [&] { return repository_->masterExternalIds(sourceUuid_); });
}

std::optional<std::set<std::string>> SourceSnapshot::versionIds() const {
    return load(versionIds_, [&] { return repository_->representationExternalIds(sourceUuid_); });
}

} // namespace SourceIngestion
