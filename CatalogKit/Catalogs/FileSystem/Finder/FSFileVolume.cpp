#include "CatalogKit/Catalogs/FileSystem/Finder/FSFileVolume.h"

namespace CatalogKit {

std::string FSFileVolume::description() const {
    return "FSFileVolume\nuuid:" + uuid_ + "\nisOnline:" + (isOnline_ ? "true" : "false") + "\nbaseURL:" +
           baseURL_.string();
}

std::optional<std::string> finderCaptureDateTimeZoneIdentifier(const std::optional<Platform::TimeZone>& timezone) {
    if (!timezone)
        return std::nullopt;
    auto identifier = timezone->identifier();
    if (identifier.rfind("UTC", 0) == 0 || identifier.rfind("GMT", 0) == 0)
        return std::nullopt;
    return identifier;
}

} // namespace CatalogKit
