#pragma once

#include <memory>
#include <optional>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"

namespace CatalogKit {

// The master's own XMP sidecar, which application sidecars answer their
// master version's descriptive metadata from.
struct MasterXmp {
    std::shared_ptr<XmpSideCarDefinition> sideCar;
    Platform::Date modificationDate;
};

class HasMasterXmp {
public:
    virtual ~HasMasterXmp() = default;
    const std::optional<MasterXmp>& masterXmp() const { return masterXmp_; }
    void setMasterXmp(std::optional<MasterXmp> value) { masterXmp_ = std::move(value); }

protected:
    // The master XMP's first version when it answers `key` for `version`.
    template <typename Definition>
    std::optional<SideCarVersion> delegatedVersion(const Definition& self, const SideCarVersion& version,
                                                   SideCarMetadata key) const {
        if (!masterXmp_ || !masterXmp_->sideCar || !readsFromMasterXmp(key) || !self.isMasterVersion(version))
            return std::nullopt;
        auto versions = masterXmp_->sideCar->sideCarVersions();
        if (versions.empty())
            return std::nullopt;
        return versions.front();
    }

private:
    std::optional<MasterXmp> masterXmp_;
};

} // namespace CatalogKit
