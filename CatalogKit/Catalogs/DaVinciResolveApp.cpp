/*
 * Implements the version rules of the DaVinci Resolve app object, which exists once and is created
 * on first use. The checks compare major numbers alone, so versions sharing a major get the same
 * answer.
 */
#include "CatalogKit/Catalogs/DaVinciResolveApp.h"

namespace CatalogKit {

const DaVinciResolveApp& DaVinciResolveApp::shared() {
    static const DaVinciResolveApp app;
    return app;
}

SemanticVersion DaVinciResolveApp::minimumVersion() const {
    static const SemanticVersion minimum = version18();
    return minimum;
}

bool DaVinciResolveApp::isReferenceVersion(const std::optional<SemanticVersion>& version) const {
    return version && version->major == 19;
}

bool DaVinciResolveApp::isSupported(const std::optional<SemanticVersion>& version) const {
    return (version ? version->major : 0) >= minimumVersion().major;
}

} // namespace CatalogKit
