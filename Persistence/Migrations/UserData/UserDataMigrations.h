#pragma once

// The migrations of the user-data database, in list order.

#include "CorePersistence/Migration/GRDBVersionMigration.h"

namespace Persistence {

class V1_UserData_Init : public CorePersistence::GRDBVersionMigration {
public:
    void migrate(CorePersistence::Database& db) override;
};

} // namespace Persistence
