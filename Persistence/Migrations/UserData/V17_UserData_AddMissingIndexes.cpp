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

void V17_UserData_AddMissingIndexes::migrate(Database& db) {
    const char* indexes[][3] = {
        {"faceMatch_on_faceUuid_index", "faceMatch", "faceUuid"},
        {"binContent_on_binId_index", "binContent", "binId"},
        {"binContent_on_sequenceId_index", "binContent", "sequenceId"},
        {"binContent_on_order_index", "binContent", "order"},
        {"videoMarker_on_masterInternalUuid_index", "videoMarker", "masterInternalUuid"},
        {"videoMarker_on_title_index", "videoMarker", "title"},
        {"videoMarker_on_description_index", "videoMarker", "description"},
        {"videoSequence_on_masterInternalUuid_index", "videoSequence", "masterInternalUuid"},
        {"videoSequence_on_title_index", "videoSequence", "title"},
        {"videoSequence_on_description_index", "videoSequence", "description"}};
    for (const auto& i : indexes)
        db.execute(std::string("CREATE INDEX IF NOT EXISTS \"") + i[0] + "\" ON \"" + i[1] + "\"(\"" + i[2] +
                   "\")");
}

} // namespace Persistence
