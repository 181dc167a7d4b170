#include "CatalogKit/Catalogs/CatalogApp.h"

#include "CatalogKit/Catalogs/DaVinciResolveApp.h"

namespace CatalogKit {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, const CatalogApp*> apps{{"DaVinciResolveApp", &DaVinciResolveApp::shared()}};
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

const SemanticVersion& version18() {
    static const SemanticVersion version{18, 0, 0, std::nullopt, std::nullopt};
    return version;
}

void CatalogApps::registerApp(const std::string& typeName, const CatalogApp* app) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.apps[typeName] = app;
}

const CatalogApp* CatalogApps::app(const std::string& typeName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.apps.find(typeName);
    return it == r.apps.end() ? nullptr : it->second;
}

} // namespace CatalogKit
