/*
 * Declares the steps that bring the user-data database forward, one class per step. The schema
 * part of a step is migrate; the four classes derived from HasDataMigration add updateData for
 * work on rows. Later steps build on the tables of earlier ones, so the order has to hold. Only
 * V27_UserData_SmartAlbumCaptureDatesWallClock keeps state of its own, the time zone function it
 * is built with.
 */
#pragma once

// The migrations of the user-data database, in list order.

#include <cstdint>
#include <optional>
#include <string>

#include "CorePersistence/Migration/GRDBVersionMigration.h"
#include "Persistence/Migrations/MigrationServices.h"

namespace Persistence {

using CorePersistence::Database;
using CorePersistence::GRDBVersionMigration;
using CorePersistence::HasDataMigration;

class V1_UserData_Init : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V2_UserData_Faces : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V3_PanoramaAnnotation : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V4_UserData_RepresentationUuidInFaceTable : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V5_UserData_IsTrashed : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V6_UserData_Keywords : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V7_UserData_CustomKeywordName : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V8_UserData_SourceIdInFaceMatch : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class V9_UserData_AddIndexes : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
};

class v10_UserData_AddTimeStampOnFaceAnnot : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

// Creates the sequence, marker, bin and album tables in migrate, then fills the album ones in
// updateData from what LegacyAlbumMigrationHelper returns.
class V11_UserData_VideoSequence : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
    // Albums only: independent of the face and keyword steps.
    std::optional<std::vector<std::string>> dataDependencies() const override {
        // An empty list rather than nullopt: the step states that it depends on no other data
        // step.
        return std::vector<std::string>{};
    }
};

// Must run after V11_UserData_VideoSequence, which creates the bin table this step alters; the
// shared number does not show that order.
class V11_UserData_BinOrder : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V12_UserData_GPSAnnotation : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

// All the work is in updateData, which merges keywords of equal name; migrate leaves the schema
// alone.
class V13_UserData_KeywordsDoublon : public HasDataMigration {
public:
    void migrate(Database& db) override;
    void updateData(Database& db) override;
    // Keywords only: independent of the face and album steps.
    std::optional<std::vector<std::string>> dataDependencies() const override {
        return std::vector<std::string>{};
    }
};

// Alters videoSequence, so V11_UserData_VideoSequence has to come first.
class V14_UserData_VideoSequenceType : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V15_UserData_FixVideos : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V16_UserData_UndetectedFace : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V17_UserData_AddMissingIndexes : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V18_UserData_VideoSequenceColorAndStableUuid : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V19_UserData_BinContentOwnCut : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V20_UserData_UniqueFaceMatch : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V21_UserData_ZelmoLink : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V22_UserData_AnnouncedWriteApplied : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V23_UserData_AnnotationRemoval : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V24_UserData_ZelmoFrameGeometry : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V25_UserData_UniqueAlbumInternalUuid : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V27_UserData_CaptureDateAnnotation : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

class V27_UserData_SmartAlbumCaptureDatesWallClock : public GRDBVersionMigration {
public:
    // The default argument is evaluated at each construction that omits it, giving the machine's
    // zone; passing a function that returns a fixed offset, such as 3600, makes the result
    // independent of the machine.
    explicit V27_UserData_SmartAlbumCaptureDatesWallClock(TimeZoneOffset timeZone = currentTimeZoneOffset())
        : timeZone_(std::move(timeZone)) {}
    void migrate(Database& db) override;
    // New query text with its capture-date bounds moved to wall-clock time, or nothing.
    std::optional<std::string> transform(const std::string& query) const;

private:
    // A function of the date rather than one number, because daylight saving gives the same zone
    // different offsets within a year.
    TimeZoneOffset timeZone_;
};

} // namespace Persistence
