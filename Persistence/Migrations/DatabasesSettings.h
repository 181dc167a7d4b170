#pragma once

#include <memory>

#include "CorePersistence/Migration/GRDBVersionMigration.h"

namespace Persistence {

// The settings and ordered migration lists of the catalog, user-data and
// signature databases; each is built once, on first use.
struct DatabasesSettings {
    static std::shared_ptr<const CorePersistence::AppDatabaseSettings> app();
    static std::shared_ptr<const CorePersistence::AppDatabaseSettings> userData();
    static std::shared_ptr<const CorePersistence::AppDatabaseSettings> signature();

    // Fresh lists (for tests and tools that need their own objects).
    static std::shared_ptr<CorePersistence::AppDatabaseSettings> makeApp();
    static std::shared_ptr<CorePersistence::AppDatabaseSettings> makeUserData();
    static std::shared_ptr<CorePersistence::AppDatabaseSettings> makeSignature();
};

} // namespace Persistence
