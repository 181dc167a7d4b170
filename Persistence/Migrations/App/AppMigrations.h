#pragma once

// The migrations of the catalog database, in list order.

#include "CorePersistence/Migration/GRDBVersionMigration.h"

namespace Persistence {

using CorePersistence::Database;
using CorePersistence::GRDBVersionMigration;
using CorePersistence::HasDataMigration;

class V1_App_Init : public GRDBVersionMigration {
public:
    void migrate(Database& db) override;
};

} // namespace Persistence
