/*
 * Declares two schema steps whose order matters: the first creates the masterSignature table that
 * the second one indexes.
 */
#pragma once

#include "CorePersistence/Migration/GRDBVersionMigration.h"

namespace Persistence {

class V1_Signature_Init : public CorePersistence::GRDBVersionMigration {
public:
    void migrate(CorePersistence::Database& db) override;
};

class V2_Signature_AddIndex : public CorePersistence::GRDBVersionMigration {
public:
    void migrate(CorePersistence::Database& db) override;
};

} // namespace Persistence
