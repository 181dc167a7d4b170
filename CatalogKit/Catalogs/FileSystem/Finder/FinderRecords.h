#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderPhotoMetadata.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Platform/Foundation/Date.h"
#include "TavikRawKit/CCT.h"

namespace CatalogKit {

struct FSMetadataView;

// The view the shared file-system defaults read of a metadata value.
std::optional<FSMetadataView> metadataView(const std::optional<FinderPhotoMetadata>& metadata);

// The record of one image file of a folder catalog. A plain value.
struct FinderMasterDefinition {
    std::string uuid;
    std::string nodeUuid;
    std::filesystem::path url;
    // The file's modification date once its properties are read; absent when
    // the file can no longer be examined.
    std::optional<Platform::Date> lastEditedDate;
    std::optional<std::string> signature;
    std::optional<std::uint64_t> fileSize;
    bool isTrulyRaw = false;
    ImageType fileFormat = ImageType::Unknown;
    std::optional<TavikRawKit::CCT> cct;
    std::optional<FinderPhotoMetadata> fsMetadata;
    // The date the file's annotations last changed: its newest parsed sidecar's
    // content date, else the file's attribute-change date.
    std::optional<Platform::Date> lastMetadataSyncDate;
    // The number of sidecars listed for the file.
    std::optional<std::int64_t> changeTag;
    std::vector<std::filesystem::path> sideCars;

    // Metadata, size and modification date of the file; the pixel size is
    // measured only when the metadata gives no height.
    void loadFileProperties();
    void computeCCT();
    // The kinds of the listed sidecars (case of the extension ignored).
    std::set<SideCarType> sideCarTypes() const;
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

// A master record as the catalog model sees it.
class FinderMasterItem : public HasMasterFileProperties, public HasPhotoFullMetadata {
public:
    explicit FinderMasterItem(FinderMasterDefinition record) : record_(std::move(record)) {}
    const FinderMasterDefinition& record() const { return record_; }

    std::string uuid() const override { return record_.uuid; }
    std::string description() const override { return "FinderMasterDefinition " + record_.url.filename().string(); }
    std::optional<std::string> masterPath() const override { return record_.url.string(); }
    std::string digest() const override;
    std::shared_ptr<const PhotoMetadata> metadata() const override;
    std::shared_ptr<const PhotoFullMetadata> fsMetadata() const override;
    std::optional<std::string> fileName() const override { return record_.url.filename().string(); }
    std::optional<std::string> projectName() const override { return fileName(); }
    std::optional<Platform::Date> captureDate() const override;
    std::optional<int> captureDateOffset() const override;
    std::optional<std::string> captureDateTimeZoneIdentifier() const override;
    std::optional<std::uint64_t> fileSize() const override { return record_.fileSize; }
    std::optional<double> fileWidth() const override;
    std::optional<double> fileHeight() const override;
    std::optional<double> orientedWidth() const override;
    std::optional<double> orientedHeight() const override;
    std::optional<double> aspectRatio() const override;
    std::optional<int> rotation() const override;
    EXIFOrientation orientation() const override;
    std::optional<std::string> previewPath() const override;
    bool isTrulyRaw() const override { return record_.isTrulyRaw; }
    ImageType fileFormat() const override { return record_.fileFormat; }
    std::optional<std::string> colorSpaceName() const override;
    std::optional<std::string> copyright() const override;
    std::optional<std::string> caption() const override;
    std::optional<TavikRawKit::CCT> cct() const override { return record_.cct; }
    std::optional<nlohmann::json> masterIOProperties() const override;
    void loadMasterFileProperties() override { record_.loadFileProperties(); }
    void loadCCT() override { record_.computeCCT(); }

private:
    FinderMasterDefinition record_;
};

// A folder record as the catalog model sees it.
class FinderOrganizationFolderItem : public OrganizationFolderWithVersions {
public:
    explicit FinderOrganizationFolderItem(FinderOrganizationFolder record) : record_(std::move(record)) {}
    const FinderOrganizationFolder& record() const { return record_; }
    std::string uuid() const override { return record_.uuid; }
    std::optional<std::string> parentUuid() const override;
    std::string name() const override { return record_.name; }
    std::optional<int> orderNumber() const override;
    std::set<std::string> versionsUuids() const override { return record_.versionsUuids; }

private:
    FinderOrganizationFolder record_;
};

} // namespace CatalogKit
