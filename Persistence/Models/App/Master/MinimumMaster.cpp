#include "Persistence/Models/App/Master/MinimumMaster.h"

#include <filesystem>

#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Master/Instant.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

MinimumMaster::MinimumMaster()
    : externalId(Platform::UUID().uuidString()), internalUuid(Platform::UUID().uuidString()),
      instantId(Instant::defaultInstantId) {}

std::optional<std::string> MinimumMaster::fileName() const {
    if (!masterPath)
        return std::nullopt;
    return std::filesystem::path(*masterPath).filename().string();
}

std::optional<std::string> MinimumMaster::displayName() const {
    return originalName ? originalName : fileName();
}

void to_json(Platform::JSON& j, const MinimumMaster& m) {
    j = keyedJSON(m);
}

void from_json(const Platform::JSON& j, MinimumMaster& m) {
    m = fromKeyedJSON<MinimumMaster>(j);
}

} // namespace Persistence
