#pragma once

// What the announced-write checks ask of a Lightroom Classic catalog helper
// and of a helper of current-generation Photos libraries: the items touched
// since a date, the catalog's fingerprint and the remaining need-sync test.
// A helper of either kind implements the matching interface; its calls block
// and may throw.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

struct LightroomTouchedVersion {
    std::string idGlobal;
    std::string masterIdGlobal;
    std::optional<Platform::Date> touchTime;
    bool hasDevelopHistoryStepSince = false;
};

struct PhotosChangedAsset {
    std::string localIdentifier;
    std::optional<Platform::Date> modificationDate;
};

class AnnouncedWriteLightroomHelper {
public:
    using Fingerprint = std::optional<CatalogKit::CatalogQuickFingerprint>;
    virtual ~AnnouncedWriteLightroomHelper() = default;
    virtual std::vector<LightroomTouchedVersion> touchedVersions(Platform::Date since,
                                                                 const Fingerprint& fingerprint) = 0;
    virtual Fingerprint fingerPrint() = 0;
    virtual bool sameFingerprint(const CatalogKit::CatalogQuickFingerprint& a,
                                 const CatalogKit::CatalogQuickFingerprint& b,
                                 const std::set<std::string>& ignoringCounters) = 0;
    // `explained`: touch time by version global id.
    virtual CatalogKit::NeedSyncResult needsSync(Platform::Date since, const Fingerprint& with,
                                                 const std::map<std::string, Platform::Date>& explained) = 0;
};

class AnnouncedWritePhotosHelper {
public:
    using Fingerprint = std::optional<CatalogKit::CatalogQuickFingerprint>;
    virtual ~AnnouncedWritePhotosHelper() = default;
    virtual std::vector<PhotosChangedAsset> changedAssets(Platform::Date since, const Fingerprint& fingerprint) = 0;
    // None when not known.
    virtual std::optional<std::set<std::string>> insertedAssetIds(Platform::Date since,
                                                                   const Fingerprint& fingerprint) = 0;
    virtual std::optional<std::set<std::string>> deletedAssetIds(Platform::Date since,
                                                                  const Fingerprint& fingerprint) = 0;
    virtual Fingerprint fingerPrint() = 0;
};

} // namespace SourceIngestion
