#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/SemanticVersion.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

class CatalogHelperConfiguration;

// A description of a catalog's backup; no reader sets one.
class CatalogBackup {
public:
    virtual ~CatalogBackup() = default;
};

// "11.2", "7.0.1-beta+42".
std::string toString(const SemanticVersion& version);

// The summary of one catalog that a reader returns from getInfo().
struct CatalogInfo {
    CatalogInfo(CatalogType type, std::optional<std::filesystem::path> url);

    CatalogType type;
    std::optional<CatalogVolume> volume;
    std::optional<std::filesystem::path> url;
    std::optional<std::string> databaseVersion;
    std::optional<std::string> catalogUUID;
    std::optional<SemanticVersion> appVersion;
    std::optional<CatalogPhotoCount> photoCount;
    std::optional<CatalogCloudUsage> cloudUsage;
    std::optional<CatalogVideoCount> videoCount;
    std::int64_t albumCount = 0;
    std::int64_t faceCount = 0;
    std::int64_t faceDetectionCount = 0;
    std::optional<Platform::Date> lastImportDate;
    std::optional<Platform::Date> lastEditDate;
    std::optional<Platform::Date> startDate;
    std::optional<Platform::Date> endDate;
    std::optional<std::uint64_t> sizeOnDisk = 0;
    std::shared_ptr<const CatalogBackup> backup;
    bool hasActiveCloudSynchronization = false;

    // Photo masters that reading will give (RAW+JPEG pairs once).
    std::int64_t masterCount(const CatalogHelperConfiguration& configuration) const;
    std::int64_t versionCount(const CatalogHelperConfiguration& configuration) const;
    std::optional<std::string> toJSON() const;
    std::string path() const;
    std::string name() const;
    std::int64_t mediaCount() const;
};

} // namespace CatalogKit
