#include "CatalogKit/Catalogs/FileSystem/Finder/PreviewApp.h"

#include <tuple>

namespace CatalogKit {

namespace {

// Below, equal or above 0.0.0 in semantic-version order.
int compareWithZero(const SemanticVersion& version) {
    const auto numbers = std::make_tuple(version.major, version.minor.value_or(0), version.patch.value_or(0));
    const auto zero = std::make_tuple(std::uint64_t(0), std::uint64_t(0), std::uint64_t(0));
    if (numbers != zero)
        return 1;
    return version.preRelease ? -1 : 0;
}

} // namespace

const PreviewApp& PreviewApp::shared() {
    static const PreviewApp app;
    return app;
}

bool PreviewApp::isReferenceVersion(const std::optional<SemanticVersion>& version) const {
    return version && compareWithZero(*version) == 0;
}

bool PreviewApp::isSupported(const std::optional<SemanticVersion>& version) const {
    return version && compareWithZero(*version) >= 0;
}

} // namespace CatalogKit
