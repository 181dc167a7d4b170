#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Core {
class RecursiveFoldersScannerDelegate;
}

namespace CatalogKit {

// The sidecar kinds the plain-folder reader can filter on.
enum class SideCarType { noneOrUnmanaged = 0, xmp = 1, on1 = 2, dxo = 4, xmpNitro = 8 };
std::string toString(SideCarType type);
// "[xmp, dxo]": the text form of a list of sidecar kinds.
std::string toString(const std::vector<SideCarType>& types);

// One option under which a reader reads. Options compare by their text form.
class CatalogHelperConfigurationOption {
public:
    enum class Kind {
        sizeLimit,
        finderFilterOnSideCar,
        stopRecursionForFolders,
        skipReadMetadataFromDisk,
        restrictMetadataFromDiskToGeometry,
        skipReadRawDataFromDisk,
        skipProgressMonitoring,
        skipReadAdjustments,
        populateIPTCLocationFromGPS,
        processPhotoStreams,
        processAllPhotosInPairs,
        finderExcludeXmpVersion,
        finderExcludeVersionWithoutAppSpecificSideCar,
        useAppleAPIifPossible,
    };

    // A case without payload.
    CatalogHelperConfigurationOption(Kind kind); // NOLINT: cases read like values
    static CatalogHelperConfigurationOption sizeLimit(std::int64_t limit);
    static CatalogHelperConfigurationOption finderFilterOnSideCar(std::vector<SideCarType> types);
    static CatalogHelperConfigurationOption
    stopRecursionForFolders(std::shared_ptr<Core::RecursiveFoldersScannerDelegate> validator);

    Kind kind() const { return kind_; }
    std::int64_t limit() const { return limit_; }
    const std::vector<SideCarType>& sideCarTypes() const { return sideCarTypes_; }
    const std::shared_ptr<Core::RecursiveFoldersScannerDelegate>& validator() const { return validator_; }

    std::string description() const;
    friend bool operator==(const CatalogHelperConfigurationOption& a, const CatalogHelperConfigurationOption& b) {
        return a.description() == b.description();
    }

private:
    Kind kind_;
    std::int64_t limit_ = 0;
    std::vector<SideCarType> sideCarTypes_;
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> validator_;
};

// The ordered options of a reader, fixed when the reader is created.
class CatalogHelperConfiguration {
public:
    using Option = CatalogHelperConfigurationOption;

    CatalogHelperConfiguration() = default;
    CatalogHelperConfiguration(std::initializer_list<Option> options) : backingArray(options) {}

    bool contains(const Option& option) const;
    // Replaces the option of the same text form in place, else appends.
    void update(const Option& option);
    // Removes the first option of the same text form.
    void remove(const Option& option);

    std::size_t size() const { return backingArray.size(); }
    bool empty() const { return backingArray.empty(); }
    Option& operator[](std::size_t index) { return backingArray[index]; }
    const Option& operator[](std::size_t index) const { return backingArray[index]; }
    auto begin() const { return backingArray.begin(); }
    auto end() const { return backingArray.end(); }
    auto begin() { return backingArray.begin(); }
    auto end() { return backingArray.end(); }

    std::vector<Option> backingArray;
};

} // namespace CatalogKit
