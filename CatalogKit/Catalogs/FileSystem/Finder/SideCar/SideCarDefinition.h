#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Catalogs/SideCarMetadata.h"
#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "CatalogKit/Utils/EXIFGPS.h"
#include "CatalogKit/Utils/IPTC.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

class SideCarDefinition;
class ON1PreviewDatabases;

// One version of a media file as one sidecar describes it.
struct SideCarVersion {
    std::optional<std::string> uuid;
    std::shared_ptr<SideCarDefinition> sideCarDef;
};

// What the folder reader lends a definition to find its previews (ON1's index).
class SideCarPreviewHelper {
public:
    virtual ~SideCarPreviewHelper() = default;
    // The process's ON1 preview index, made on first use; none when it cannot be opened.
    virtual std::shared_ptr<ON1PreviewDatabases> on1PreviewDatabases() const { return nullptr; }
    // The ON1 editor's export-cache "Files" folder.
    virtual std::filesystem::path on1ExportCacheFilesURL() const;
};

// The common interface of a parsed sidecar. Reads never throw; the write side
// throws, and only XMP sidecars act on it.
class SideCarDefinition {
public:
    virtual ~SideCarDefinition() = default;

    virtual SideCarType sideCarType() const = 0;
    virtual std::string fullPath() const = 0;
    virtual std::vector<SideCarVersion> sideCarVersions() const = 0;
    virtual std::optional<std::string> value(const SideCarVersion& version, SideCarMetadata key) const = 0;
    virtual std::optional<std::vector<std::string>> values(const SideCarVersion& version, SideCarMetadata key) const = 0;
    virtual std::optional<Platform::Date> captureDate(const SideCarVersion& version) const = 0;
    virtual std::optional<int> captureDateOffset(const SideCarVersion& version) const = 0;
    virtual std::optional<Platform::Date> captureDateUTC(const SideCarVersion& version) const = 0;
    virtual std::optional<int> captureDateShift(const SideCarVersion& version) const = 0;
    virtual bool isApplicationSpecific() const = 0;
    virtual std::optional<Platform::Date> lastEditDate(const SideCarVersion& version) const = 0;
    virtual std::optional<PhotoStatusFlag> flag(const SideCarVersion& version) const = 0;
    virtual std::vector<VersionPreview> getPreviews(const SideCarVersion& version,
                                                    const SideCarPreviewHelper* helper) const = 0;
    virtual std::optional<std::vector<std::string>> keywords(const SideCarVersion& version) const = 0;
    virtual std::shared_ptr<ImageAdjustmentStack> imageAdjustmentStack(const SideCarVersion& version) const = 0;

    virtual bool updateKeywords(const SideCarVersion& version, const std::vector<std::string>& keywords) = 0;
    virtual void setPersonsInImage(const SideCarVersion& version, const std::vector<std::string>& names) = 0;
    virtual bool updateFlag(const SideCarVersion& version, PhotoStatusFlag flag) = 0;
    virtual void setValue(const SideCarVersion& version, SideCarMetadata key, const std::string& value) = 0;
    virtual void setValues(const SideCarVersion& version, SideCarMetadata key,
                           const std::vector<std::string>& values) = 0;
    virtual void save() = 0;
    virtual bool isMasterVersion(const SideCarVersion& version) const = 0;
};

// The IPTC group of a version, asked of its sidecar; never fails.
IPTC iptcFromSideCarVersion(const SideCarVersion& version);

// Sets the position from a text such as 48°51'24.12" N 2°21'3.45" E; unchanged when the text has none.
void setCoordinatesFromDMS(ExifGPS& gps, const std::string& text);

// The keys that application sidecars answer from the master's XMP sidecar.
bool readsFromMasterXmp(SideCarMetadata key);

// Removes both status keywords, then appends the one of the flag.
std::vector<std::string> statusFlagKeywords(PhotoStatusFlag flag, const std::optional<std::vector<std::string>>& keywords);

} // namespace CatalogKit
