/*
 * Forwards the video proxy getters to AppConfig, so the object's own locations_ and defaults_ play
 * no part in the answers.
 */
#include "Shared/Config/AppConfig.h"
#include "Shared/Config/AppConfigs/MediaConfigs.h"

namespace Shared {

std::optional<std::filesystem::path> MediaIOModuleAppConfig::videoProxyStorageFolderUrl() const {
    return AppConfig::videoProxyStorageFolderURL();
}

VideoProxySettings MediaIOModuleAppConfig::proxySettings() const {
    return AppConfig::videoProxySettings();
}

} // namespace Shared
