#pragma once

// The migrations of the catalog database, in list order. Each is registered
// under its bare type name; see DatabasesSettings for the stored versions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "CorePersistence/Migration/GRDBVersionMigration.h"
#include "Persistence/Migrations/MigrationServices.h"

namespace Persistence {

using CorePersistence::Database;
using CorePersistence::GRDBVersionMigration;
using CorePersistence::HasDataMigration;

class V1_App_Init : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V2_App_RepresentationThumbnailStatus : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V3_App_RepresentationDates : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V4_App_RepresentationAdjustmentStatus : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V5_App_UpdateRepresentationDefaultStatuses : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V6_App_AddGeoCode : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V7_App_VirtualTableKeyword : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V8_App_SourceInternalID : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V9_App_VirtualTableFaces : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V10_App_SourceUrlBookmark : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V11_App_FixLRDate : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V12_App_AlbumContentWithRepresentationInternalUuid : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V13_App_Add_OriginalName : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V14_App_UpdateThumbnailStatus : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V15_App_RecordStatus : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V16_App_RepresentationDatesFix : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V17_App_DemoSources : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V18_App_SmartAlbum : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V19_App_Orientation : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V20_App_ManagedSoftware : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V21_App_AlbumFolder : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V22_App_IndexExternalIds : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V23_App_CatalogUUIDs : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V24_App_FixBaseManagedSoftware : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
    static const char* script();
};

class V25_App_fixKeywordUUIDandManagedSoftwareBase : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V26_App_SocialMetadataPermalink : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V27_App_MetadataSyncDate : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V29_App_UpdateManagedWorkflow : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V30_App_KeepAlbumContent : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V31_App_SmartAlbumFileExtension : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V31_App_ManagedSoftwareDxOEnum : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V31_App_fixBadDxoPreview : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V31_App_upgradeIsHidden : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V32_App_ManagedSoftwareLuminarEnum : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V32_App_SourceVolume : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V33_App_AlbumCount : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V34_App_SmartAlbumFacesKeywords : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V35_App_Representation_Extensions : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V36_App_InstantPoster : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V36_App_FixSourceType : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V37_App_FixSourceTypeAgain : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V38_App_fixLRDates : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V39_App_RemoveUnsetColorTag : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V40_App_RemoveUnsetColorTagFixed : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V41_App_FixIPTCKeywords : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V42_App_VespiroManaged : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V43_App_FinderStructure : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V44_App_SmartAlbumKeywordName : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V45_App_FinderStructure : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V46_App_SourceExternalId : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V47_App_FixFinderSourceExternalId : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V48_App_ExifWithTrim : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V49_App_InitVideos : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V49_App_ColorProfile : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V50_App_UpdateExifVideo : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V51_AddJulianDateToRepresentationDate : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V52_AddJulianDateToRepresentationDate : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V53_App_JulianDateAsDouble : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V54_App_BetterFinder : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
    class Errors : public Platform::QuilloError {
    public:
        explicit Errors(std::string forfolder);
        const std::string& forfolder() const { return forfolder_; }

    private:
        std::string forfolder_;
    };

private:
    std::int64_t insertFolder(Database& db, const std::string& name, std::optional<std::int64_t> parentId,
                              std::optional<std::int64_t> volumeId, bool hasMasters,
                              std::optional<std::string> nodeUuid, std::optional<std::string> parentNodeUuid,
                              std::int64_t sourceId);
    std::map<std::string, std::int64_t> folderByRelativePath_;
};

class V55_App_ThumbnailFingerPrint : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V56_App_fixFsfolderId : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
    // It links masters to the root folders that rebuild makes.
    std::optional<std::vector<std::string>> dataDependencies() const override {
        return std::vector<std::string>{"V54_App_BetterFinder"};
    }
};

class V57_App_FixVolumeId : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V58_App_VideoMetadata : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V59_App_VideoMetadata : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V60_App_AddSummaryMetadata : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V61_App_VideoMetadata : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V62_App_FixfsFolderIdConstraint : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V63_App_VideoMetadataHandlerName : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V63_App_FixdemorootDatabase : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V63_App_FixdemorootVolume : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V64_App_AddInstanceConfig : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V65_App_CustomSourceName : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V66_App_RawMetadata : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V66_App_FixVolumeInDOuble : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V67_App_SourceConfiguration : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V68_App_AnalysisPreset : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V69_App_InstantPosterIndex : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V70_App_AnnotationSyncFailure : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V71_App_RenderSignature : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V72_App_RepairRelinkedFolderNodesBounded : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
    void perform(Database& db);
    void repair(Database& db);
};

class V72_App_ExportPreset : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V72_App_JpegXLFileFormat : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V73_App_CaptureDateOffsets : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
    explicit V73_App_CaptureDateOffsets(TimeZoneOffset timeZone = currentTimeZoneOffset())
        : timeZone_(std::move(timeZone)) {}

private:
    TimeZoneOffset timeZone_;
};

class V74_App_InstantDeleteKeepsMasters : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

} // namespace Persistence
