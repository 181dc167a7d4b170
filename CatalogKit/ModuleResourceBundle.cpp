#include "CatalogKit/ModuleResourceBundle.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Folders/Folders.h"

namespace CatalogKit {

namespace {
void bundleFinderAnchor(BundleFinder) {}

std::filesystem::path resourceFolder(const std::filesystem::path& codeFile) {
    return codeFile.parent_path().parent_path() / "share" / "quillo";
}
} // namespace

std::vector<std::filesystem::path> moduleResourceBundleCandidates() {
    std::vector<std::filesystem::path> candidates;
    const auto program = Platform::runningExecutable();
    if (program)
        candidates.push_back(resourceFolder(*program));
    if (auto unit = Platform::codeUnitContaining(reinterpret_cast<const void*>(&bundleFinderAnchor)))
        candidates.push_back(resourceFolder(*unit));
    if (program)
        candidates.push_back(program->parent_path());
    return candidates;
}

std::optional<std::filesystem::path>
resolveModuleResourceBundle(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& place : candidates) {
        auto bundle = place / kModuleResourceBundleName;
        std::error_code ec;
        if (std::filesystem::is_directory(bundle, ec))
            return bundle;
    }
    return std::nullopt;
}

std::filesystem::path requireModuleResourceBundle(const std::vector<std::filesystem::path>& candidates) {
    if (auto bundle = resolveModuleResourceBundle(candidates))
        return *bundle;
    // The kit cannot show a single text without its resources.
    std::fputs("unable to find bundle named TavikCatalogKit_TavikCatalogKit\n", stderr);
    std::abort();
}

const std::filesystem::path& moduleResourceBundle() {
    static const std::filesystem::path bundle = requireModuleResourceBundle(moduleResourceBundleCandidates());
    return bundle;
}

} // namespace CatalogKit
