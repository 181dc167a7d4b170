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

void V27_UserData_CaptureDateAnnotation::migrate(Database& db) {
    if (CorePersistence::hasColumn(db, "captureDate", "annotation"))
        return;
    for (auto [column, type] : {std::pair{"captureDate", "DATETIME"},
                                {"captureDateOffset", "INTEGER"},
                                {"captureDateTimeZoneID", "TEXT"},
                                {"originalCaptureDate", "DATETIME"},
                                {"originalCaptureDateOffset", "INTEGER"},
                                {"originalCaptureDateTimeZoneID", "TEXT"}})
        addColumn(db, "annotation", column, type);
}

} // namespace Persistence
