#pragma once

#include "CatalogKit/Catalogs/CatalogApp.h"

namespace CatalogKit {

// The application of file-system items: the system's picture viewer.
class PreviewApp : public CatalogApp {
public:
    static const PreviewApp& shared();

    std::string name() const override { return "Preview"; }
    std::string bundleIdentifier() const override { return "com.apple.Preview"; }
    SemanticVersion minimumVersion() const override { return SemanticVersion{0, 0, 0, std::nullopt, std::nullopt}; }
    // Exactly 0.0.0 (a missing minor or patch counts as 0, the build is not compared).
    bool isReferenceVersion(const std::optional<SemanticVersion>& version) const override;
    // Not below 0.0.0; a pre-release of 0.0.0 is below it.
    bool isSupported(const std::optional<SemanticVersion>& version) const override;
};

} // namespace CatalogKit
