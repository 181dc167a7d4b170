#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"

#include <algorithm>

namespace CatalogKit {

std::string toString(SideCarType type) {
    switch (type) {
    case SideCarType::noneOrUnmanaged: return "noneOrUnmanaged";
    case SideCarType::xmp: return "xmp";
    case SideCarType::on1: return "on1";
    case SideCarType::dxo: return "dxo";
    case SideCarType::xmpNitro: return "xmpNitro";
    }
    return "noneOrUnmanaged";
}

std::string toString(const std::vector<SideCarType>& types) {
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i)
        text += (i ? ", " : "") + toString(types[i]);
    return text + "]";
}

CatalogHelperConfigurationOption::CatalogHelperConfigurationOption(Kind kind) : kind_(kind) {}

CatalogHelperConfigurationOption CatalogHelperConfigurationOption::sizeLimit(std::int64_t limit) {
    CatalogHelperConfigurationOption option(Kind::sizeLimit);
    option.limit_ = limit;
    return option;
}

CatalogHelperConfigurationOption CatalogHelperConfigurationOption::finderFilterOnSideCar(std::vector<SideCarType> types) {
    CatalogHelperConfigurationOption option(Kind::finderFilterOnSideCar);
    option.sideCarTypes_ = std::move(types);
    return option;
}

CatalogHelperConfigurationOption CatalogHelperConfigurationOption::stopRecursionForFolders(
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> validator) {
    CatalogHelperConfigurationOption option(Kind::stopRecursionForFolders);
    option.validator_ = std::move(validator);
    return option;
}

std::string CatalogHelperConfigurationOption::description() const {
    switch (kind_) {
    case Kind::sizeLimit: return "size limit = " + std::to_string(limit_);
    case Kind::finderFilterOnSideCar: return "finderFilterOnSideCar " + toString(sideCarTypes_);
    case Kind::stopRecursionForFolders: return "stopRecursionForFolders with a condition";
    case Kind::skipReadMetadataFromDisk: return "skipReadMetadataFromDisk";
    case Kind::restrictMetadataFromDiskToGeometry: return "restrictMetadataFromDiskToGeometry";
    case Kind::skipReadRawDataFromDisk: return "skipReadRawDataFromDisk";
    case Kind::skipProgressMonitoring: return "skipProgressMonitoring";
    case Kind::skipReadAdjustments: return "skipReadAdjustments";
    case Kind::populateIPTCLocationFromGPS: return "populateIPTCLocationFromGPS";
    case Kind::processPhotoStreams: return "processPhotoStreams";
    case Kind::processAllPhotosInPairs: return "processAllPhotosInPairs";
    case Kind::finderExcludeXmpVersion: return "finderExcludeXmpVersion";
    case Kind::finderExcludeVersionWithoutAppSpecificSideCar: return "finderExcludeVersionWithNoSideCar";
    case Kind::useAppleAPIifPossible: return "useAppleAPIifPossible";
    }
    return {};
}

bool CatalogHelperConfiguration::contains(const Option& option) const {
    return std::find(backingArray.begin(), backingArray.end(), option) != backingArray.end();
}

void CatalogHelperConfiguration::update(const Option& option) {
    auto it = std::find(backingArray.begin(), backingArray.end(), option);
    if (it != backingArray.end())
        *it = option;
    else
        backingArray.push_back(option);
}

void CatalogHelperConfiguration::remove(const Option& option) {
    auto it = std::find(backingArray.begin(), backingArray.end(), option);
    if (it != backingArray.end())
        backingArray.erase(it);
}

} // namespace CatalogKit
