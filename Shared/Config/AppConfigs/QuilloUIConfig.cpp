/*
 * Builds the interface block by asking a temporary panorama block for its score type and passing
 * that code once to the given function.
 */
#include "Shared/Config/AppConfigs/QuilloUIConfig.h"

#include "Shared/Config/AppConfigs/ModuleConfigs.h"

namespace Shared {

QuilloUIModuleAppConfig::QuilloUIModuleAppConfig(
    const std::function<std::string(int)>& sqlExpressionOfScoreType, Platform::UserDefaults defaults)
    : aestheticScoreToUseSqlEquation_(
          sqlExpressionOfScoreType(SearchPanoramaAppConfig(std::move(defaults)).aestheticScoreType())) {}

} // namespace Shared
