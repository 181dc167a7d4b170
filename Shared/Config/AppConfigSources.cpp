/*
 * Decides which catalog types are offered and answers the questions about video proxies. The
 * catalog lists are built once and returned as copies, while the choice between them is made again
 * at each call. Proxy settings go through InstanceConfig, which is given a key together with a
 * default value, so a new setting needs both.
 */
#include <exception>

#include "Shared/Config/AppConfig.h"
#include "Shared/Config/InstanceConfig.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Config/RootFolder.h"
#include "Shared/Modules/SharedModule.h"

namespace Shared {
namespace {

const std::vector<CatalogType>& desktopCatalogTypes() {
    // Built at the first call, which C++ makes thread-safe, and not at program start, when static
    // objects of other source files might not exist yet.
    static const std::vector<CatalogType> list{
        CatalogType::aperture(),      CatalogType::migratedAperture(),  CatalogType::lightroom(),
        CatalogType::captureOne(),    CatalogType::captureOneSession(), CatalogType::luminar4(),
        CatalogType::luminarAI(),     CatalogType::luminarNeo(),        CatalogType::fileSystem(),
        CatalogType::googlePhotos(),  CatalogType::iViewMedia(),        CatalogType::mediaPro(),
        CatalogType::newApplePhotos()};
    return list;
}

const std::vector<CatalogType>& videoCatalogTypes() {
    static const std::vector<CatalogType> list{CatalogType::finalCutPro(), CatalogType::iMovie(),
                                               CatalogType::premierePro()};
    return list;
}

const std::vector<CatalogType>& allCatalogTypes() {
    static const std::vector<CatalogType> list = [] {
        // auto drops the reference, so this is a copy and the insert leaves the shared desktop
        // list alone. The 13 desktop types plus the 3 video types give 16, desktop types first.
        auto all = desktopCatalogTypes();
        all.insert(all.end(), videoCatalogTypes().begin(), videoCatalogTypes().end());
        return all;
    }();
    return list;
}

using K = InstancePrefKeys;

} // namespace

std::vector<CatalogType> AppConfig::supportedCatalogTypes() {
    // A beta build does not look at ActivateVideoSources; in other builds that key alone decides
    // between 16 and 13 types.
    if (SharedModule::ActiveCompilationConditions::isBeta)
        return allCatalogTypes();
    return K::ActivateVideoSources.get(defaults()) ? allCatalogTypes() : desktopCatalogTypes();
}

VideoProxySettings AppConfig::videoProxySettings() {
    VideoProxySettings s;
    s.videoPreset =
        InstanceConfig<ProxyVideoPreset>(K::VideoProxyVideoPreset, ProxyVideoPreset::h264).storedValue();
    s.audioPreset =
        InstanceConfig<ProxyAudioPreset>(K::VideoProxyAudioPreset, ProxyAudioPreset::aac).storedValue();
    s.longDimension = InstanceConfig<ProxyLongDimension>(K::VideoProxyLongDimension, ProxyLongDimension::w320)
                          .storedValue();
    return s;
}

bool AppConfig::videoProxyGenerationEnabled() {
    // With proxy computation switched off, the stored choice is not even read.
    if (!enableVideoProxyComputation())
        return false;
    return InstanceConfig<bool>(K::VideoProxyEnableGeneration, true).storedValue();
}

std::optional<std::filesystem::path> AppConfig::videoProxyStorageFolderURL() {
    std::optional<std::filesystem::path> fallback;
    try {
        // An empty optional and an exception both leave fallback empty. The path is only composed
        // here; no folder is created.
        if (auto root = DataLocations(defaults(), DataLocations::userPicturesFolder()).quilloRootFolderURL())
            fallback = *root / "Video Proxies";
    } catch (const std::exception&) {
        // No usable root folder: no default location.
    }
    return InstanceConfig<std::optional<std::filesystem::path>>(K::VideoProxyStorageFolderUrl, fallback)
        .storedValue();
}

} // namespace Shared
