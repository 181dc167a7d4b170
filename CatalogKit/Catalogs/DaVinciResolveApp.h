#pragma once

#include "CatalogKit/Catalogs/CatalogApp.h"

namespace CatalogKit {

class DaVinciResolveApp : public CatalogApp {
public:
    static const DaVinciResolveApp& shared();

    std::string name() const override { return "DaVinci Resolve"; }
    std::string bundleIdentifier() const override { return "com.blackmagic-design.DaVinciResolve"; }
    SemanticVersion minimumVersion() const override;
    // Major 19 only.
    bool isReferenceVersion(const std::optional<SemanticVersion>& version) const override;
    // Major at least that of the minimum version; none counts as major 0.
    bool isSupported(const std::optional<SemanticVersion>& version) const override;
};

} // namespace CatalogKit
