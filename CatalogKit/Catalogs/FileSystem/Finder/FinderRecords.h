#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Utils/ImageType.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// The record of one image file of a folder catalog. A plain value.
struct FinderMasterDefinition {
    std::string uuid;
    std::string nodeUuid;
    std::filesystem::path url;
    Platform::Date lastEditedDate;
    std::optional<std::string> signature;
    std::optional<std::uint64_t> fileSize;
    bool isTrulyRaw = false;
    ImageType fileFormat = ImageType::Unknown;
    std::optional<double> cct;
    // The date the file's annotations last changed: its newest parsed sidecar's
    // content date, else the file's attribute-change date.
    Platform::Date lastMetadataSyncDate;
    // The number of sidecars listed for the file.
    std::int64_t changeTag = 0;
    std::vector<std::filesystem::path> sideCars;
};

// One folder of the tree, shown as an album. A plain value.
struct FinderOrganizationFolder {
    std::string uuid;
    std::string nodeUuid;
    std::string name;
    // Empty when the enclosing folder has no identity record.
    std::string parentUuid;
    std::optional<std::int64_t> orderNumber;
    std::filesystem::path url;
    std::set<std::string> versionsUuids;
};

} // namespace CatalogKit
