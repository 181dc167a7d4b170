/*
 * Keeps the translation address a constant that no setting changes.
 */
#include "Shared/Config/AppConfigs/AIModuleConfig.h"

namespace Shared {

std::string AIModuleAppConfig::Aesthetics::translationServiceURL() const {
    return "https://libretranslate.com/";
}

} // namespace Shared
