#pragma once

// Which albums, masters and versions of one source the database already
// holds, for a change computation. Each set is read once, when first asked
// for; a failed read stays absent for the snapshot's life. Used by one task
// at a time; a fresh snapshot per computation.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CatalogKit/Catalogs/ChangeDetection.h"

namespace SourceIngestion {

class SourceSyncRepository;

class SourceSnapshot final : public CatalogKit::CatalogEntitiesSnapshot {
public:
    SourceSnapshot(std::string sourceUuid, std::shared_ptr<const SourceSyncRepository> sourceSyncRepository);

    std::optional<std::set<std::string>> albumIds() const override;
    std::optional<std::set<std::string>> masterIds() const override;
    std::optional<std::set<std::string>> versionIds() const override;

    void setAlbumIds(std::optional<std::set<std::string>> ids) { albumIds_ = Loaded{std::move(ids)}; }
    void setMasterIds(std::optional<std::set<std::string>> ids) { masterIds_ = Loaded{std::move(ids)}; }
    void setVersionIds(std::optional<std::set<std::string>> ids) { versionIds_ = Loaded{std::move(ids)}; }

    const std::string& sourceUuid() const { return sourceUuid_; }

private:
    struct Loaded {
        std::optional<std::set<std::string>> value;
    };
    template <typename Read>
    std::optional<std::set<std::string>> load(std::optional<Loaded>& slot, Read&& read) const;

    std::string sourceUuid_;
    std::shared_ptr<const SourceSyncRepository> repository_;
    mutable std::optional<Loaded> albumIds_;
    mutable std::optional<Loaded> masterIds_;
    mutable std::optional<Loaded> versionIds_;
};

} // namespace SourceIngestion
