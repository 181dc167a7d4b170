#include "Persistence/Migrations/DatabasesSettings.h"

#include "Persistence/Migrations/App/AppMigrations.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

namespace Persistence {

using CorePersistence::AppDatabaseSettings;
using CorePersistence::makeMigration;

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeApp() {
    std::vector<std::shared_ptr<GRDBVersionMigration>> list{
        makeMigration<V1_App_Init>(1),
        makeMigration<V2_App_RepresentationThumbnailStatus>(2),
        makeMigration<V3_App_RepresentationDates>(3),
        makeMigration<V4_App_RepresentationAdjustmentStatus>(4),
        makeMigration<V5_App_UpdateRepresentationDefaultStatuses>(5),
        makeMigration<V6_App_AddGeoCode>(6),
        makeMigration<V7_App_VirtualTableKeyword>(7),
        makeMigration<V8_App_SourceInternalID>(8),
        makeMigration<V9_App_VirtualTableFaces>(9),
        makeMigration<V10_App_SourceUrlBookmark>(10),
        makeMigration<V11_App_FixLRDate>(11),
        makeMigration<V12_App_AlbumContentWithRepresentationInternalUuid>(12),
        makeMigration<V13_App_Add_OriginalName>(13),
        makeMigration<V14_App_UpdateThumbnailStatus>(14),
        makeMigration<V15_App_RecordStatus>(15),
        makeMigration<V16_App_RepresentationDatesFix>(16),
        makeMigration<V17_App_DemoSources>(17),
        makeMigration<V18_App_SmartAlbum>(18),
        makeMigration<V19_App_Orientation>(19),
        makeMigration<V20_App_ManagedSoftware>(20),
        makeMigration<V21_App_AlbumFolder>(21),
        makeMigration<V22_App_IndexExternalIds>(22),
        makeMigration<V23_App_CatalogUUIDs>(23),
        makeMigration<V24_App_FixBaseManagedSoftware>(25),
        makeMigration<V25_App_fixKeywordUUIDandManagedSoftwareBase>(25),
        makeMigration<V26_App_SocialMetadataPermalink>(26),
        makeMigration<V27_App_MetadataSyncDate>(26),
        makeMigration<V29_App_UpdateManagedWorkflow>(26),
        makeMigration<V30_App_KeepAlbumContent>(30),
        makeMigration<V31_App_SmartAlbumFileExtension>(31),
        makeMigration<V31_App_ManagedSoftwareDxOEnum>(31),
        makeMigration<V31_App_fixBadDxoPreview>(31),
        makeMigration<V31_App_upgradeIsHidden>(31),
        makeMigration<V32_App_ManagedSoftwareLuminarEnum>(32),
        makeMigration<V32_App_SourceVolume>(32),
        makeMigration<V33_App_AlbumCount>(33),
        makeMigration<V34_App_SmartAlbumFacesKeywords>(34),
        makeMigration<V35_App_Representation_Extensions>(35),
        makeMigration<V36_App_InstantPoster>(36),
        makeMigration<V36_App_FixSourceType>(36),
        makeMigration<V37_App_FixSourceTypeAgain>(37),
        makeMigration<V38_App_fixLRDates>(38),
        makeMigration<V39_App_RemoveUnsetColorTag>(39),
        makeMigration<V40_App_RemoveUnsetColorTagFixed>(40),
        makeMigration<V41_App_FixIPTCKeywords>(41),
        makeMigration<V42_App_VespiroManaged>(42),
        makeMigration<V43_App_FinderStructure>(43),
        makeMigration<V44_App_SmartAlbumKeywordName>(44),
        makeMigration<V45_App_FinderStructure>(45),
        makeMigration<V46_App_SourceExternalId>(46),
        makeMigration<V47_App_FixFinderSourceExternalId>(47),
        makeMigration<V48_App_ExifWithTrim>(48),
        makeMigration<V49_App_InitVideos>(49),
        makeMigration<V49_App_ColorProfile>(49),
        makeMigration<V50_App_UpdateExifVideo>(50),
        makeMigration<V51_AddJulianDateToRepresentationDate>(51),
        makeMigration<V52_AddJulianDateToRepresentationDate>(52),
        makeMigration<V53_App_JulianDateAsDouble>(53),
        makeMigration<V54_App_BetterFinder>(54),
        makeMigration<V55_App_ThumbnailFingerPrint>(55),
        makeMigration<V56_App_fixFsfolderId>(56),
        makeMigration<V57_App_FixVolumeId>(57),
        makeMigration<V58_App_VideoMetadata>(58),
        makeMigration<V59_App_VideoMetadata>(59),
        makeMigration<V60_App_AddSummaryMetadata>(60),
        makeMigration<V61_App_VideoMetadata>(61),
        makeMigration<V62_App_FixfsFolderIdConstraint>(62),
        makeMigration<V63_App_VideoMetadataHandlerName>(63),
        makeMigration<V63_App_FixdemorootDatabase>(63),
        makeMigration<V63_App_FixdemorootVolume>(63),
        makeMigration<V64_App_AddInstanceConfig>(64),
        makeMigration<V65_App_CustomSourceName>(65),
        makeMigration<V66_App_RawMetadata>(66),
        makeMigration<V66_App_FixVolumeInDOuble>(63),
        makeMigration<V67_App_SourceConfiguration>(67),
        makeMigration<V68_App_AnalysisPreset>(68),
        makeMigration<V69_App_InstantPosterIndex>(69),
        makeMigration<V70_App_AnnotationSyncFailure>(70),
        makeMigration<V71_App_RenderSignature>(71),
        makeMigration<V72_App_RepairRelinkedFolderNodesBounded>(71),
        makeMigration<V72_App_ExportPreset>(72),
        makeMigration<V72_App_JpegXLFileFormat>(72),
        makeMigration<V73_App_CaptureDateOffsets>(73),
        makeMigration<V74_App_InstantDeleteKeepsMasters>(74),
    };
    return std::make_shared<AppDatabaseSettings>(74, std::move(list));
}

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeUserData() {
    std::vector<std::shared_ptr<GRDBVersionMigration>> list{
        makeMigration<V1_UserData_Init>(1),
        makeMigration<V2_UserData_Faces>(2),
        makeMigration<V3_PanoramaAnnotation>(3),
        makeMigration<V4_UserData_RepresentationUuidInFaceTable>(4),
        makeMigration<V5_UserData_IsTrashed>(5),
        makeMigration<V6_UserData_Keywords>(6),
        makeMigration<V7_UserData_CustomKeywordName>(7),
        makeMigration<V8_UserData_SourceIdInFaceMatch>(8),
        makeMigration<V9_UserData_AddIndexes>(9),
        makeMigration<v10_UserData_AddTimeStampOnFaceAnnot>(10),
        makeMigration<V11_UserData_VideoSequence>(11),
        makeMigration<V11_UserData_BinOrder>(11),
        makeMigration<V12_UserData_GPSAnnotation>(12),
        makeMigration<V13_UserData_KeywordsDoublon>(13),
        makeMigration<V14_UserData_VideoSequenceType>(14),
        makeMigration<V15_UserData_FixVideos>(15),
        makeMigration<V16_UserData_UndetectedFace>(16),
        makeMigration<V17_UserData_AddMissingIndexes>(17),
        makeMigration<V18_UserData_VideoSequenceColorAndStableUuid>(18),
        makeMigration<V19_UserData_BinContentOwnCut>(19),
        makeMigration<V20_UserData_UniqueFaceMatch>(20),
        makeMigration<V21_UserData_ZelmoLink>(21),
        makeMigration<V22_UserData_AnnouncedWriteApplied>(22),
        makeMigration<V23_UserData_AnnotationRemoval>(23),
        makeMigration<V24_UserData_ZelmoFrameGeometry>(24),
        makeMigration<V25_UserData_UniqueAlbumInternalUuid>(25),
        makeMigration<V27_UserData_CaptureDateAnnotation>(27),
        makeMigration<V27_UserData_SmartAlbumCaptureDatesWallClock>(27),
    };
    return std::make_shared<AppDatabaseSettings>(27, std::move(list));
}

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeSignature() {
    return std::make_shared<AppDatabaseSettings>(
        2, std::vector<std::shared_ptr<GRDBVersionMigration>>{makeMigration<V1_Signature_Init>(1),
                                                              makeMigration<V2_Signature_AddIndex>(2)});
}

// Function-local statics are built once even under concurrent first use.
std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::app() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeApp();
    return settings;
}

std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::userData() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeUserData();
    return settings;
}

std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::signature() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeSignature();
    return settings;
}

} // namespace Persistence
