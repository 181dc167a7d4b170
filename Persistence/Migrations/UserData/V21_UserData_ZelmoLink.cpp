#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V21_UserData_ZelmoLink::migrate(Database& db) {
    executeAll(
        db,
        {
            "CREATE TABLE IF NOT EXISTS \"zelmo_link\" (\"representation_uuid\" TEXT NOT NULL PRIMARY KEY, "
            "\"install_id\" TEXT NOT NULL, "
            "\"photo_id\" TEXT NOT NULL, \"link_quality\" TEXT NOT NULL, \"linked_at\" DATETIME NOT NULL, "
            "\"rev\" INTEGER, \"frame_basis\" TEXT, "
            "\"render_sig\" TEXT, \"render_sig_kind\" TEXT, \"analyzed_at\" DATETIME, \"source_of_truth\" "
            "TEXT NOT NULL)",
            "CREATE INDEX IF NOT EXISTS \"zelmo_link_on_install_id_photo_id\" ON "
            "\"zelmo_link\"(\"install_id\", \"photo_id\")",
            "CREATE TABLE IF NOT EXISTS \"zelmo_detection\" (\"representation_uuid\" TEXT NOT NULL, "
            "\"detection_id\" TEXT NOT NULL, "
            "\"status\" TEXT NOT NULL, \"bbox_x\" DOUBLE, \"bbox_y\" DOUBLE, \"bbox_w\" DOUBLE, \"bbox_h\" "
            "DOUBLE, \"det_conf\" DOUBLE, "
            "\"focus_label\" TEXT, \"focus_score\" DOUBLE, \"aesthetics\" DOUBLE, \"best_sci_name\" TEXT, "
            "\"best_conf\" DOUBLE, "
            "\"locked\" BOOLEAN NOT NULL DEFAULT 0, PRIMARY KEY (\"representation_uuid\", \"detection_id\"))",
            "CREATE INDEX IF NOT EXISTS \"zelmo_detection_on_best_sci_name\" ON "
            "\"zelmo_detection\"(\"best_sci_name\")",
            "CREATE TABLE IF NOT EXISTS \"zelmo_taxon\" (\"sci_name\" TEXT NOT NULL PRIMARY KEY, \"rank\" "
            "TEXT, \"node_id\" INTEGER, \"gbif\" TEXT, "
            "\"inat\" TEXT, \"ebird\" TEXT, \"wikidata\" TEXT, \"lineage\" TEXT, \"names\" TEXT, "
            "\"taxonomy_version\" TEXT)",
            "CREATE TABLE IF NOT EXISTS \"zelmo_source\" (\"quillo_source_uuid\" TEXT NOT NULL PRIMARY KEY, "
            "\"zelmo_catalog\" TEXT NOT NULL, "
            "\"zelmo_kind\" TEXT, \"linked_at\" DATETIME NOT NULL)",
            "CREATE TABLE IF NOT EXISTS \"zelmo_cursor\" (\"install_id\" TEXT NOT NULL PRIMARY KEY, "
            "\"last_seq\" INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS \"zelmo_link_blacklist\" (\"representation_uuid\" TEXT NOT NULL, "
            "\"install_id\" TEXT NOT NULL, "
            "\"photo_id\" TEXT NOT NULL, PRIMARY KEY (\"representation_uuid\", \"install_id\", "
            "\"photo_id\"))",
            "CREATE TABLE IF NOT EXISTS \"zelmo_outbox\" (\"representation_uuid\" TEXT NOT NULL PRIMARY KEY, "
            "\"run_id\" TEXT, \"state\" TEXT NOT NULL, "
            "\"attempts\" INTEGER NOT NULL DEFAULT 0, \"last_error\" TEXT, \"next_attempt_at\" DATETIME, "
            "\"enqueued_at\" DATETIME NOT NULL)",
            "CREATE INDEX IF NOT EXISTS \"zelmo_outbox_on_state_next_attempt_at\" ON "
            "\"zelmo_outbox\"(\"state\", \"next_attempt_at\")",
            "CREATE TABLE IF NOT EXISTS \"zelmo_expected_write\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
            "\"key_kind\" TEXT NOT NULL, "
            "\"key\" TEXT NOT NULL, \"mtime\" DATETIME, \"size\" INTEGER, \"written_at\" DATETIME NOT NULL, "
            "\"seq\" INTEGER, \"expires_at\" DATETIME NOT NULL)",
            "CREATE INDEX IF NOT EXISTS \"zelmo_expected_write_on_key_kind_key\" ON "
            "\"zelmo_expected_write\"(\"key_kind\", \"key\")",
        });
}

} // namespace Persistence
