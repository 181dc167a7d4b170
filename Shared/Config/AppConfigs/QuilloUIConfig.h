#pragma once

#include <functional>
#include <string>

#include "Platform/Defaults/UserDefaults.h"

namespace Shared {

// The interface kit's block: the SQL expression of the aesthetic score it
// sorts and shows by, fixed when the block is created.
class QuilloUIModuleAppConfig {
public:
    // sqlExpressionOfScoreType answers the expression of a score type code;
    // the code is the search panorama's (7 with the custom score, else 1).
    QuilloUIModuleAppConfig(const std::function<std::string(int)>& sqlExpressionOfScoreType,
                            Platform::UserDefaults defaults = Platform::UserDefaults::standard());
    explicit QuilloUIModuleAppConfig(std::string aestheticScoreToUseSqlEquation)
        : aestheticScoreToUseSqlEquation_(std::move(aestheticScoreToUseSqlEquation)) {}

    const std::string& aestheticScoreToUseSqlEquation() const { return aestheticScoreToUseSqlEquation_; }

private:
    std::string aestheticScoreToUseSqlEquation_;
};

} // namespace Shared
