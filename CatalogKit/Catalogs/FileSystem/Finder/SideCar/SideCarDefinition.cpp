#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

#include <algorithm>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

std::filesystem::path SideCarPreviewHelper::on1ExportCacheFilesURL() const {
    return TavikCatalogKitModule::on1ExportCacheFilesURL();
}

bool readsFromMasterXmp(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Flag:
    case K::CaptureDateUpdatedByUser:
    case K::Favorite:
    case K::LastEditDate:
    case K::Orientation:
    case K::CreatorTool: return false;
    default: return true;
    }
}

std::vector<std::string> statusFlagKeywords(PhotoStatusFlag flag, const std::optional<std::vector<std::string>>& keywords) {
    std::vector<std::string> out;
    for (const auto& keyword : keywords.value_or(std::vector<std::string>{}))
        if (keyword != "Rejected in Quillo" && keyword != "Picked in Quillo")
            out.push_back(keyword);
    if (flag == PhotoStatusFlag::rejected)
        out.emplace_back("Rejected in Quillo");
    else if (flag == PhotoStatusFlag::picked)
        out.emplace_back("Picked in Quillo");
    return out;
}

} // namespace CatalogKit
